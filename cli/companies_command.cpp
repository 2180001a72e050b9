// kitspan-cli companies [--json]
//
// What the program finds of the Sage installation on this machine, for an
// administrator and for scripts: the Sage versions with their settings
// directories, the data-access libraries registered, and every company of
// each version's COMPANY file with its data path, whether its folder can be
// reached now and, when a login or the quick access list knows it, its name. With the installation
// description (kitspan-sage.json) in the Sage accounts folder, what it describes. A stand-in
// company of a list is named by its own setup.dta.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>

#include "cli/command.h"
#include "frontend/program_sdo_access.h"
#include "lib/file.h"
#include "lib/text.h"
#include "sage/company.h"
#include "sage/company_library.h"
#include "sage/installation.h"
#include "settings/registry_store.h"

namespace kitspan {
namespace {

using nlohmann::ordered_json;

// The pointer size in bits: 8-byte pointers give 64, 4-byte pointers give 32. CompaniesCommand
// hands it to AddRegisteredSdos along with the registered libraries, each of which carries its own
// bits.
constexpr int kThisProgramBits = static_cast<int>(sizeof(void*) * 8);

struct CompaniesOptions {
  bool json = false;
};

// Whether a company's folder can be reached now (a server's share may not
// be connected).
bool Reachable(const std::string& path) {
  // The error_code overload reports trouble as false instead of throwing, so a missing path, a
  // plain file and a share that does not answer all read as not reachable, and one bad folder does
  // not end the listing.
  std::error_code error;
  return std::filesystem::is_directory(PathFromUtf8(path), error);
}

// Rows printed with each column as wide as its widest text.
void PrintTable(std::ostream& out, const std::vector<std::vector<std::string>>& rows) {
  // Two passes are needed: the padding of the first row depends on the widths of the last. The
  // header is simply the first row and counts towards the widths too.
  std::vector<size_t> widths;
  for (const auto& row : rows) {
    // Rows may differ in length: the list of widths only grows, and a new column starts at 0.
    widths.resize(std::max(widths.size(), row.size()), 0);
    for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], CharacterCount(row[c]));
  }
  for (const auto& row : rows) {
    std::string line;
    for (size_t c = 0; c < row.size(); ++c) {
      line += row[c];
      // The gap is the column's width less the cell's own, plus 2: "v30" under "Version" gets 7 -
      // 3 + 2 = 6 spaces. Both passes must measure with CharacterCount, or the unsigned
      // subtraction could wrap round. The last cell gets no padding, so lines have no trailing
      // spaces from it.
      if (c + 1 < row.size()) line += std::string(widths[c] - CharacterCount(row[c]) + 2, ' ');
    }
    out << line << "\n";
  }
}

// Gathers the facts first, then builds the whole JSON report, and last writes either that report
// or the text tables. A lookup that fails returns its status before anything is written; finding
// nothing is not such a failure and is dealt with at the end.
Status CompaniesCommand(const CompaniesOptions& options, CliContext& context) {
  std::unique_ptr<RegistryStore> registry = OpenRegistryStore();
  const Result<std::string> folder = SageInstallationFolder(*registry);
  if (!folder.ok()) return folder.status();
  Result<std::optional<SageInstallation>> found = FindSageInstallation(*registry);
  if (!found.ok()) return found.status();
  // Looked up apart from the installation, so that libraries are still reported when no
  // installation is found.
  const std::vector<RegisteredSdo> registered = FindInstalledSdos();
  // A reference into `found`, not a copy: the libraries and names added below are seen by both the
  // JSON and the text output.
  std::optional<SageInstallation>& installation = found.value();
  if (installation) {
    AddRegisteredSdos(*installation, registered, kThisProgramBits);
    // A stand-in company names itself in its setup.dta.
    const SdoAccess access = ProgramSdoAccess();
    for (SageCompanyEntry& company : installation->companies) {
      if (company.nameKnown) continue;
      if (const std::optional<CompanySetup> setup = StandInSetupOf(access, company.path)) {
        company.name = setup->name;
        company.nameKnown = true;
      }
    }
  }
  std::error_code error;
  const std::string description = Utf8OfPath(PathFromUtf8(*folder) / kInstallationFileName);
  // False without an installation, even if the file is there; an error while checking for the file
  // also counts as not there.
  const bool described = installation && std::filesystem::exists(PathFromUtf8(description), error);

  ordered_json report;
  report["accounts_folder"] = *folder;
  // Both arms are wrapped in ordered_json because the conditional operator needs one common type;
  // a string and nullptr have none.
  report["description"] = described ? ordered_json(description) : ordered_json(nullptr);
  // Stays null when there is no installation, so the "sage" key is present in either case.
  ordered_json sage = nullptr;
  if (installation) {
    sage = {{"version", installation->version},    {"edition", installation->edition},
            {"region", installation->region},      {"data_root", installation->dataRoot},
            {"demo", DemoDataPath(*installation)}, {"practice", PracticeDataPath(*installation)}};
  }
  report["sage"] = sage;
  // Starts as an empty array, so a script reads [] and not null when there is nothing to list.
  ordered_json versions = ordered_json::array();
  if (installation) {
    for (const SageVersionFolder& version : installation->versionFolders) {
      versions.push_back(
          {{"version", version.version},
           {"settings_directory", version.settingsDirectory},
           {"company_file", version.companyFile},
           {"company_file_read", version.companyFileRead},
           {"note", version.note.empty() ? ordered_json(nullptr) : ordered_json(version.note)}});
    }
  }
  report["versions"] = versions;
  ordered_json libraries = ordered_json::array();
  for (const RegisteredSdo& library : registered) {
    libraries.push_back({{"prog_id", "SDOEngine." + std::to_string(library.dataVersion)},
                         {"data_version", library.dataVersion},
                         {"bits", library.bits},
                         {"version", library.version},
                         {"server", library.serverPath}});
  }
  report["libraries"] = libraries;
  ordered_json companies = ordered_json::array();
  if (installation) {
    // Until a name is known, company.name holds the folder's name. Exactly one of "name" and
    // "folder_name" is therefore filled and the other is null. A data version of 0 or less is
    // written as null.
    for (const SageCompanyEntry& company : installation->companies) {
      companies.push_back(
          {{"data_version",
            company.dataVersion > 0 ? ordered_json(company.dataVersion) : ordered_json(nullptr)},
           {"name", company.nameKnown ? ordered_json(company.name) : ordered_json(nullptr)},
           {"folder_name", company.nameKnown ? ordered_json(nullptr) : ordered_json(company.name)},
           {"data_directory", company.dataDirectory.empty() ? ordered_json(nullptr)
                                                            : ordered_json(company.dataDirectory)},
           {"data_path", company.path},
           {"reachable", Reachable(company.path)}});
    }
  }
  report["companies"] = companies;

  if (options.json) {
    // Strings in the report must be valid UTF-8: dump throws on any other by default.
    context.out << report.dump(2) << "\n";
  } else {
    std::ostream& out = context.out;
    out << "Sage accounts folder: " << *folder << "\n";
    if (!installation && registered.empty()) {
      out << "No Sage installation found: no settings directory (\"" << SettingsDirectoryName(30)
          << "\", \"" << SettingsDirectoryName(33) << "\", ...), no " << kInstallationFileName
          << " and no SDOEngine library registered.\n";
    }
    if (described) out << "Described by " << description << " (it overrides what Sage lays out)\n";
    if (installation) {
      out << "Installed Sage: " << installation->edition << " " << installation->version << " ("
          << installation->region << "), data root " << installation->dataRoot << "\n";
    }
    if (installation && !installation->versionFolders.empty()) {
      out << "\n";
      std::vector<std::vector<std::string>> rows = {{"Version", "Settings directory", "Companies"}};
      for (const SageVersionFolder& version : installation->versionFolders) {
        // Counts the companies whose data version equals this one: with companies of versions 30,
        // 30 and 33, v30 shows 2. When the company file was not read, the row says so instead of
        // showing a misleading 0.
        size_t count = 0;
        for (const SageCompanyEntry& company : installation->companies) {
          count += company.dataVersion == version.version ? 1 : 0;
        }
        rows.push_back({"v" + std::to_string(version.version), version.settingsDirectory,
                        version.companyFileRead ? std::to_string(count) : "no company list"});
      }
      PrintTable(out, rows);
    }
    out << "\n";
    if (registered.empty()) {
      out << "No SDOEngine library is registered.\n";
    } else {
      std::vector<std::vector<std::string>> rows = {{"Library", "Bits", "Version", "Server"}};
      for (const RegisteredSdo& library : registered) {
        rows.push_back({"SDOEngine." + std::to_string(library.dataVersion),
                        std::to_string(library.bits),
                        library.version.empty() ? "unknown" : library.version, library.serverPath});
      }
      PrintTable(out, rows);
    }
    if (installation) {
      out << "\n";
      if (installation->companies.empty()) {
        out << "No companies are listed.\n";
      } else {
        std::vector<std::vector<std::string>> rows = {
            {"Version", "Company", "Data path", "Reachable"}};
        for (const SageCompanyEntry& company : installation->companies) {
          // A company whose name is not known appears as its folder name in brackets, such as
          // "(COMPANY.001, never opened)"; without a data version the first cell is left blank.
          rows.push_back({company.dataVersion > 0 ? "v" + std::to_string(company.dataVersion) : "",
                          company.nameKnown ? company.name : "(" + company.name + ", never opened)",
                          company.path, Reachable(company.path) ? "yes" : "no"});
        }
        PrintTable(out, rows);
      }
      for (const SageVersionFolder& version : installation->versionFolders) {
        if (!version.note.empty()) out << "Note: " << version.note << "\n";
      }
    }
  }
  // Checked after the output, so a script gets the complete report as well as exit status 3.
  // Either an installation or one registered library is enough for success.
  if (!installation && registered.empty()) {
    return Fail(context, kExitNotFound, "no Sage installation was found");
  }
  return Status::Ok();
}

}  // namespace

void AddCompaniesCommand(CLI::App& app, CliContext& context) {
  // Shared because the parser writes the flag after this function has returned: the callback's
  // copy of the pointer keeps the options alive until then, and the copy in `run` until the
  // command is done.
  auto options = std::make_shared<CompaniesOptions>();
  CLI::App* command = app.add_subcommand(
      "companies",
      "The Sage installation found: versions, settings directories, libraries, companies");
  command->add_flag("--json", options->json, "Write one JSON document");
  command->footer(
      "The companies are those of each version's COMPANY file; a name shows once a login\n"
      "read it (or the quick access list holds it). Exit status 3 when no Sage is found.");
  command->callback([options, &context] {
    // `context` is captured by reference, so it must outlive both the parse and the call of `run`.
    context.run = [options, &context] { return CompaniesCommand(*options, context); };
  });
}

}  // namespace kitspan
