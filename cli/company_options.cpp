#include "cli/company_options.h"

#include <ostream>
#include <sstream>

#include "sage/local/company_folder.h"
#include "settings/options_file.h"
#include "settings/presets.h"
#include "ui/console_ui_services.h"

namespace kitspan {

Result<SettingsTable> LoadCompanyOptions(const std::string& dataPath, CliContext& context,
                                         bool store) {
  if (!HasSetupFile(dataPath)) return Status::Error("Invalid Data Path " + dataPath);
  ConsoleUiServices ui(context.in, context.err, false);
  SettingsTable table;
  if (LoadOptions(dataPath, table, ui)) return table;
  table = PresetSettings();
  context.err << "The program options have not been set up for this company: using the presets"
              << (store ? ", now stored for it" : "") << ".\n";
  if (store) {
    if (Status saved = SaveCompanyOptions(dataPath, table); !saved.ok()) return saved;
  }
  return table;
}

Status SaveCompanyOptions(const std::string& dataPath, const SettingsTable& table) {
  std::ostringstream problems;
  std::istringstream none;
  ConsoleUiServices ui(none, problems, false);
  if (!SaveOptions(dataPath, table, ui)) {
    std::string problem = problems.str();
    while (!problem.empty() && problem.back() == '\n') problem.pop_back();
    return Status::Error(problem);
  }
  return Status::Ok();
}

}  // namespace kitspan
