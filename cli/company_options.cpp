#include "cli/company_options.h"

#include <memory>
#include <optional>
#include <ostream>

#include "frontend/program_sdo_access.h"
#include "sage/company.h"
#include "sage/company_library.h"
#include "settings/option_rules.h"
#include "settings/options_file.h"
#include "settings/presets.h"
#include "settings/registry_store.h"

namespace kitspan {

namespace {

std::optional<CompanyLibrary> LibraryOf(const std::string& dataPath) {
  std::unique_ptr<RegistryStore> registry = OpenRegistryStore();
  return FindLibraryOfCompany(ProgramSdoAccess(), *registry, dataPath);
}

}  // namespace

int CompanyDataVersion(const std::string& dataPath) {
  std::unique_ptr<RegistryStore> registry = OpenRegistryStore();
  return DataVersionOfLibrary(ProgramSdoAccess(), *registry, dataPath);
}

std::string WithOptionsRemedy(const std::string& dataPath, const std::string& message,
                              int wrongEntry) {
  std::string text = message + "\n";
  if (wrongEntry > 0) {
    const std::string n = std::to_string(wrongEntry);
    // For entry 5 of the folder co this gives: Set option 5 with "kitspan-cli options co 5 VALUE",
    // or start again from the presets with "kitspan-cli options co --reset".
    text += "Set option " + n + " with \"kitspan-cli options " + dataPath + " " + n +
            " VALUE\", or start again from the presets";
  } else {
    text += "Start again from the presets";
  }
  return text + " with \"kitspan-cli options " + dataPath + " --reset\".";
}

Result<SettingsTable> LoadCompanyOptions(const std::string& dataPath, CliContext& context,
                                         bool store) {
  if (!HasSetupFile(dataPath)) return Status::Error("Invalid Data Path " + dataPath);
  if (store) {
    if (Status writable = CheckCompanyWritable(dataPath); !writable.ok()) return writable;
  }
  const int dataVersion = CompanyDataVersion(dataPath);
  Result<std::optional<SettingsTable>> loaded = LoadOptions(dataPath, dataVersion);
  if (!loaded.ok()) {
    // Name the option to set when the file is whole and only a value is wrong.
    const Result<std::optional<SettingsTable>> whole = ReadOptionsFile(dataPath);
    std::optional<OptionProblem> problem;
    if (whole.ok() && whole->has_value()) problem = FirstOptionProblem(**whole, dataVersion);
    return Status::Error(
        WithOptionsRemedy(dataPath, loaded.message(), problem ? problem->entry : 0));
  }
  if (loaded->has_value()) return std::move(*std::move(loaded).value());
  SettingsTable table = PresetSettings();
  // Only Sage's library can tell whether a folder that looks like a Sage
  // company holds one: nothing goes into it before a login has opened it
  // (a run stores its options as it ends).
  const std::optional<CompanyLibrary> library = LibraryOf(dataPath);
  const bool storePresets = store && library && library->versionFacts.standIn;
  context.err << "The program options have not been set up for this company: using the presets"
              << (storePresets ? ", now stored for it" : "") << ".\n";
  if (storePresets) {
    if (Status saved = SaveOptions(dataPath, table); !saved.ok()) return saved;
  }
  return table;
}

}  // namespace kitspan
