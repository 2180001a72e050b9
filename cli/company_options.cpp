#include "cli/company_options.h"

#include <ostream>

#include "sage/local/company_folder.h"
#include "settings/options_file.h"
#include "settings/presets.h"

namespace kitspan {

Result<SettingsTable> LoadCompanyOptions(const std::string& dataPath, CliContext& context,
                                         bool store) {
  if (!HasSetupFile(dataPath)) return Status::Error("Invalid Data Path " + dataPath);
  if (store) {
    if (Status writable = CheckCompanyWritable(dataPath); !writable.ok()) return writable;
  }
  Result<std::optional<SettingsTable>> loaded = LoadOptions(dataPath);
  if (loaded.ok() && loaded->has_value()) return std::move(*std::move(loaded).value());
  // A damaged file has been kept aside: the company reads as never set up.
  if (!loaded.ok()) context.err << loaded.message() << "\n";
  SettingsTable table = PresetSettings();
  context.err << "The program options have not been set up for this company: using the presets"
              << (store ? ", now stored for it" : "") << ".\n";
  if (store) {
    if (Status saved = SaveOptions(dataPath, table); !saved.ok()) return saved;
  }
  return table;
}

}  // namespace kitspan
