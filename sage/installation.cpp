/*
 * Works out which Sage installation the program deals with and answers questions about it.
 * FindSageInstallation picks a folder and reads the JSON description there through
 * DescriptionReader; without one, it scans the folder for settings directories and reads the
 * company file of each. The outcome of either route is a SageInstallation, which AddRegisteredSdos
 * then completes with the registered libraries; for a discovered installation it may also replace
 * the version and data root. InstallationOfRegisteredSdos builds one from the libraries alone. The
 * path and data version functions read the finished value, so for a discovered installation they
 * belong after AddRegisteredSdos.
 */
#include "sage/installation.h"

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include "lib/file.h"
#include "lib/platform.h"
#include "lib/text.h"
#include "sage/company.h"
#include "sage/company_path.h"
#include "sage/quick_access_list.h"
#include "sage/version_check.h"
#include "settings/text_lines.h"

namespace kitspan {
namespace {

using nlohmann::json;

// A description larger than this is not a description.
constexpr std::uintmax_t kLargestDescription = 16 * 1024 * 1024;
constexpr std::uintmax_t kLargestSageIni = 8 * 1024 * 1024;
constexpr std::uintmax_t kLargestCompanyFile = 8 * 1024 * 1024;
// The year of v0 in the names of the settings directories.
constexpr int kYearOfVersionZero = 1994;
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// The folder and the result are UTF-8, but each name enters the path as a plain narrow string,
// which Windows reads in its own code page. Keep the names ASCII.
std::string Join(const std::string& folder, std::initializer_list<const char*> names) {
  std::filesystem::path path = PathFromUtf8(folder);
  for (const char* name : names) path /= name;
  return Utf8OfPath(path);
}

// A path of the description, taken from the installation folder when relative.
std::string Resolve(const std::string& folder, const std::string& path) {
  // Joining with an absolute path drops the folder, so such a path stands on its own. The
  // normalising works on the text alone, without touching the disk: "/srv/sage" with
  // "2024/../2023" gives "/srv/sage/2023".
  return Utf8OfPath((PathFromUtf8(folder) / PathFromUtf8(path)).lexically_normal());
}

// Reads the parsed description; `damaged` words a failure.
class DescriptionReader {
 public:
  DescriptionReader(const std::string& folder, const std::string& fileName)
      : folder_(folder), fileName_(fileName) {}

  // Stops at the first thing wrong. Optional fields get their default before Text is called,
  // because Text leaves the value untouched when the field is absent.
  Result<SageInstallation> Read(const json& document) {
    if (!document.is_object()) return Damaged("it is not a JSON object");
    // A new field has to be added here as well as read below; otherwise every description that
    // uses it is refused.
    static constexpr const char* kFields[] = {"sage_version", "edition",   "region",
                                              "sdo_versions", "data_root", "companies"};
    for (const auto& [key, value] : document.items()) {
      if (std::find(std::begin(kFields), std::end(kFields), key) == std::end(kFields)) {
        return Damaged("the field \"" + key + "\" is not known");
      }
    }

    SageInstallation installation;
    // Text counts a missing field as success, so the one required field needs its own test.
    if (!document.contains("sage_version")) return Damaged("\"sage_version\" is missing");
    if (Status read = Text(document, "sage_version", installation.version); !read.ok()) return read;
    // Checked before SdoVersions runs, which files the default library under this major number; an
    // unchecked version could end up there under 0.
    const Result<int> major = kitspan::MajorVersion(installation.version);
    if (!major.ok()) return Damaged("\"sage_version\": " + major.message());

    installation.edition = kEditionSage50;
    if (Status read = Text(document, "edition", installation.edition); !read.ok()) return read;
    if (installation.edition != kEditionSage50 && installation.edition != kEditionInstant) {
      return Damaged("\"edition\" is \"" + installation.edition + "\", not \"" + kEditionSage50 +
                     "\" or \"" + kEditionInstant + "\"");
    }
    // Unlike the edition, the region may be any text. PracticeDataPath singles out kRegionIreland
    // and treats the others alike.
    installation.region = kRegionUk;
    if (Status read = Text(document, "region", installation.region); !read.ok()) return read;

    if (Status read = SdoVersions(document, installation); !read.ok()) return read;

    std::string dataRoot;
    if (Status read = Text(document, "data_root", dataRoot); !read.ok()) return read;
    // An empty "data_root" means the same as a missing one: the installation folder itself.
    installation.dataRoot = dataRoot.empty() ? folder_ : Resolve(folder_, dataRoot);

    if (Status read = Companies(document, installation); !read.ok()) return read;
    return installation;
  }

 private:
  Status Damaged(const std::string& why) const {
    return Status::Error("The Sage installation description " + fileName_ + " is damaged: " + why);
  }

  // A text field, when present.
  Status Text(const json& object, const char* name, std::string& value) const {
    const auto field = object.find(name);
    if (field == object.end()) return Status::Ok();
    if (!field->is_string()) return Damaged("\"" + std::string(name) + "\" is not a text");
    value = field->get<std::string>();
    return Status::Ok();
  }

  Status SdoVersions(const json& document, SageInstallation& installation) const {
    const auto field = document.find("sdo_versions");
    if (field == document.end()) {
      installation.sdoVersions[installation.MajorVersion()] = installation.version;
      return Status::Ok();
    }
    if (!field->is_object()) return Damaged("\"sdo_versions\" is not an object");
    // Set even when the object is empty: "sdo_versions": {} says that there are no libraries, and
    // registered ones of the program's bitness are then not added to sdoVersions.
    installation.sdoVersionsListed = true;
    for (const auto& [key, value] : field->items()) {
      const std::optional<int> dataVersion = DataVersionNumber(key);
      // The key must equal its number written back, so "030" can never stand beside "30" and
      // overwrite its entry.
      if (!dataVersion || key != std::to_string(*dataVersion)) {
        return Damaged("\"sdo_versions\": \"" + key + "\" is not a data version");
      }
      if (!value.is_string()) return Damaged("\"sdo_versions\": \"" + key + "\" is not a text");
      const std::string version = value.get<std::string>();
      // Tests the form of the version; its major number is not compared with the key.
      if (const Result<int> major = kitspan::MajorVersion(version); !major.ok()) {
        return Damaged("\"sdo_versions\": " + major.message());
      }
      installation.sdoVersions[*dataVersion] = version;
    }
    return Status::Ok();
  }

  Status Companies(const json& document, SageInstallation& installation) const {
    const auto field = document.find("companies");
    if (field == document.end()) return Status::Ok();
    if (!field->is_array()) return Damaged("\"companies\" is not a list");
    for (const json& entry : *field) {
      // Counts from 1 for the message. The size is the position because each earlier entry was
      // either added or ended the read.
      const std::string which = "company " + std::to_string(installation.companies.size() + 1);
      if (!entry.is_object()) return Damaged(which + " is not an object");
      SageCompanyEntry company;
      // Once this loop is through, every value in the entry is known to be a text. The get calls
      // below rely on that, since they throw on another kind.
      for (const auto& [key, value] : entry.items()) {
        if (key != "name" && key != "path" && key != "data_version") {
          return Damaged(which + ": the field \"" + key + "\" is not known");
        }
        if (!value.is_string()) return Damaged(which + ": \"" + key + "\" is not a text");
      }
      if (!entry.contains("name") || entry.at("name").get<std::string>().empty()) {
        return Damaged(which + " has no name");
      }
      company.name = entry.at("name").get<std::string>();
      // A missing or empty path leaves company.path empty, and the company is still listed.
      // Resolving an empty text would give the installation folder instead.
      if (entry.contains("path") && !entry.at("path").get<std::string>().empty()) {
        company.path = Resolve(folder_, entry.at("path").get<std::string>());
      }
      // Absent leaves dataVersion at 0, meaning not told. An empty text is refused, unlike an
      // empty path, because it cannot equal a number written back.
      if (entry.contains("data_version")) {
        const std::string text = entry.at("data_version").get<std::string>();
        const std::optional<int> dataVersion = DataVersionNumber(text);
        if (!dataVersion || text != std::to_string(*dataVersion)) {
          return Damaged(which + ": \"data_version\" \"" + text + "\" is not a data version");
        }
        company.dataVersion = *dataVersion;
      }
      installation.companies.push_back(std::move(company));
    }
    return Status::Ok();
  }

  // References, not copies: the caller's two strings must outlive the reader, so never construct
  // it from temporaries.
  const std::string& folder_;
  const std::string& fileName_;
};

}  // namespace

int SageInstallation::MajorVersion() const {
  // The namespace is spelled out because inside this member the plain name would find the member
  // itself. A version that does not parse gives 0, the same value that means "not told" in
  // SageCompanyEntry.
  const Result<int> major = kitspan::MajorVersion(version);
  return major.ok() ? *major : 0;
}

Result<std::string> SageInstallationFolder(RegistryStore& store) {
  const Result<std::string> setting =
      store.GetRegistryValue(kProgramAppName, kProgramSection, kSageInstallationKey);
  if (setting.ok() && !setting->empty()) return *setting;
  if (std::string variable = SageInstallationFromEnvironment(); !variable.empty()) return variable;
  const Result<std::string> common = CommonAppDataFolder();
  if (!common.ok()) return common.status();
  return Join(*common, {"Sage", "Accounts"});
}

Result<std::optional<SageInstallation>> ReadSageInstallation(const std::string& folder) {
  const std::filesystem::path file = PathFromUtf8(folder) / kInstallationFileName;
  const std::string fileName = Utf8OfPath(file);
  std::error_code error;
  // This form of exists does not throw; a check that fails also returns false and counts as no
  // description.
  if (!std::filesystem::exists(file, error)) return std::optional<SageInstallation>();
  const Result<std::string> text = ReadWholeFile(file, kLargestDescription);
  if (!text.ok()) return text.status();
  // Without exceptions, bad JSON comes back as a discarded value. It is tested before Read, which
  // would otherwise report it as merely not being an object.
  const json document = json::parse(*text, nullptr, /*allow_exceptions=*/false);
  DescriptionReader reader(folder, fileName);
  if (document.is_discarded()) {
    return Status::Error("The Sage installation description " + fileName +
                         " is damaged: it is not JSON");
  }
  Result<SageInstallation> installation = reader.Read(document);
  if (!installation.ok()) return installation.status();
  return std::optional<SageInstallation>(std::move(installation).value());
}

std::string SageInstallationFromEnvironment() {
  return EnvironmentValue(kSageInstallationVariable).value_or(std::string());
}

// 30 + 1994 gives "2024" and 32 gives "2026"; 33 is past the last year-named version and gives
// "V33". VersionOfSettingsDirectory is the inverse, so change the two together.
std::string SettingsDirectoryName(int version) {
  if (version <= kLastYearNamedVersion) return std::to_string(version + kYearOfVersionZero);
  return "V" + std::to_string(version);
}

std::optional<int> VersionOfSettingsDirectory(std::string_view name) {
  const bool named = !name.empty() && (name.front() == 'V' || name.front() == 'v');
  const std::string_view digits = named ? name.substr(1) : name;
  // Digits alone, and at most four of them, mean that stoi below can neither throw nor overflow.
  if (digits.empty() || digits.size() > 4 ||
      digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  const int number = std::stoi(std::string(digits));
  if (named) {
    // "V33" gives 33. "V32" gives nothing, as that version is named by its year, and "V033" gives
    // nothing because of its leading zero.
    if (number > kLastYearNamedVersion && digits.front() != '0') return number;
    return std::nullopt;
  }
  // "2024" gives 30. "1994" gives 0 and "2027" gives 33, both outside the range, so neither is
  // taken for a version.
  const int version = number - kYearOfVersionZero;
  if (digits.size() == 4 && version >= 1 && version <= kLastYearNamedVersion) return version;
  return std::nullopt;
}

std::vector<SageVersionFolder> FindSageVersionFolders(const std::string& accountsFolder) {
  std::vector<SageVersionFolder> found;
  std::error_code error;
  std::filesystem::directory_iterator entries(PathFromUtf8(accountsFolder), error);
  if (error) return found;
  for (const std::filesystem::directory_entry& entry : entries) {
    std::error_code kindError;
    // An entry whose kind cannot be told counts as no directory and is passed over, without ending
    // the scan.
    if (!entry.is_directory(kindError)) continue;
    const std::optional<int> version =
        VersionOfSettingsDirectory(Utf8OfPath(entry.path().filename()));
    if (!version) continue;
    SageVersionFolder folder;
    folder.version = *version;
    folder.settingsDirectory = Utf8OfPath(entry.path());
    folder.companyFile = Utf8OfPath(entry.path() / kCompanyFileName);
    found.push_back(std::move(folder));
  }
  // Newest first; "V34" and "v34" (both accepted) in the order of their paths.
  std::sort(found.begin(), found.end(), [](const SageVersionFolder& a, const SageVersionFolder& b) {
    // Callers depend on this order: DiscoverSageInstallation takes the front as the newest, and
    // AddRegisteredSdos stops at its first match. The path decides ties, so the result does not
    // hang on the order in which the system lists the folder.
    return a.version != b.version ? a.version > b.version
                                  : a.settingsDirectory < b.settingsDirectory;
  });
  return found;
}

std::vector<std::string> ParseCompanyFile(std::string_view bytes) {
  // The mark decides the encoding of the whole file. It has to come off before splitting, or it
  // would become part of the first path.
  const bool utf8 = StartsWith(bytes, kUtf8ByteOrderMark);
  if (utf8) bytes.remove_prefix(kUtf8ByteOrderMark.size());
  std::vector<std::string> directories;
  for (std::string_view line : SplitLines(bytes)) {
    // A lone CR ends a line as well: split what SplitLines left whole.
    size_t start = 0;
    // A start equal to the size is still a valid, empty part; size + 1 ends the loop. For "AB",
    // CR, "C" (size 4), start goes 0, 3, 5.
    while (start <= line.size()) {
      const size_t cr = line.find('\r', start);
      std::string_view part =
          line.substr(start, cr == std::string_view::npos ? line.npos : cr - start);
      // Moved on before the empty-part test below, whose continue would otherwise repeat the same
      // part forever.
      start = cr == std::string_view::npos ? line.size() + 1 : cr + 1;
      while (!part.empty() && (part.front() == ' ' || part.front() == '\t')) part.remove_prefix(1);
      while (!part.empty() && (part.back() == ' ' || part.back() == '\t')) part.remove_suffix(1);
      // "F:\" stays a drive's root; "F:\Accounts\" loses its backslash.
      while (part.size() > 1 && (part.back() == '\\' || part.back() == '/') &&
             !(part.size() == 3 && part[1] == ':')) {
        part.remove_suffix(1);
      }
      if (part.empty()) continue;
      // Text that is already UTF-8 must not pass through the ANSI conversion. Order and duplicates
      // are kept as the file has them.
      directories.push_back(utf8 ? std::string(part) : SageIniTextToUtf8(part));
    }
  }
  return directories;
}

std::string DataPathOfDataDirectory(const std::string& dataDirectory) {
  const size_t last = dataDirectory.find_last_of("\\/");
  const std::string folder =
      last == std::string::npos ? dataDirectory : dataDirectory.substr(last + 1);
  // Compared without regard to ASCII case, and returned as spelled: "F:\Co\accdata" comes back
  // unchanged.
  if (ToLowerAscii(folder) == ToLowerAscii(kAccDataFolderName)) return dataDirectory;
  // The platform's separator serves only a directory that contains neither kind. A backslash wins
  // over a slash, so a Windows path keeps its style on other systems too.
  std::string separator(PathSeparator());
  if (dataDirectory.find('\\') != std::string::npos) {
    separator = "\\";
  } else if (dataDirectory.find('/') != std::string::npos) {
    separator = "/";
  }
  // Avoids a doubled separator after a drive's root: "F:\" gives "F:\ACCDATA".
  const bool endsInSeparator =
      !dataDirectory.empty() && (dataDirectory.back() == '\\' || dataDirectory.back() == '/');
  return dataDirectory + (endsInSeparator ? "" : separator) + kAccDataFolderName;
}

namespace {

// The last folder name of a data directory ("Company.000"), or the
// directory itself when it has none ("F:\").
std::string FolderNameOf(const std::string& dataDirectory) {
  const size_t last = dataDirectory.find_last_of("\\/");
  if (last == std::string::npos || last + 1 == dataDirectory.size()) return dataDirectory;
  return dataDirectory.substr(last + 1);
}

}  // namespace

std::vector<SageCompanyEntry> ReadCompanyFile(SageVersionFolder& folder,
                                              const CompanyNameLookup& nameOf) {
  std::vector<SageCompanyEntry> companies;
  // Both results are reset first, so reading the same folder again carries nothing over from the
  // last time.
  folder.companyFileRead = false;
  folder.note.clear();
  const std::filesystem::path file = PathFromUtf8(folder.companyFile);
  const std::string which =
      "Sage v" + std::to_string(folder.version) + "'s company list " + folder.companyFile;
  std::error_code error;
  if (!std::filesystem::exists(file, error)) {
    folder.note =
        which + " is missing: no companies of v" + std::to_string(folder.version) + " are listed";
    return companies;
  }
  const Result<std::string> bytes = ReadWholeFile(file, kLargestCompanyFile);
  if (!bytes.ok()) {
    folder.note = which + " cannot be read: " + bytes.message();
    return companies;
  }
  // Set by the successful read, not by what is in the file: an empty list is known to be empty,
  // which differs from a list nobody could read.
  folder.companyFileRead = true;
  for (const std::string& directory : ParseCompanyFile(*bytes)) {
    SageCompanyEntry company;
    company.dataDirectory = directory;
    company.path = DataPathOfDataDirectory(directory);
    company.dataVersion = folder.version;
    // An empty std::function throws when called, hence the test. The lookup is given the data
    // path, not the directory on the line.
    company.name = nameOf ? nameOf(company.path) : std::string();
    // Must be settled before the folder name is filled in, or every name would look known.
    company.nameKnown = !company.name.empty();
    if (!company.nameKnown) company.name = FolderNameOf(directory);
    companies.push_back(std::move(company));
  }
  return companies;
}

std::optional<SageInstallation> DiscoverSageInstallation(const std::string& accountsFolder,
                                                         const CompanyNameLookup& nameOf) {
  std::vector<SageVersionFolder> folders = FindSageVersionFolders(accountsFolder);
  if (folders.empty()) return std::nullopt;
  SageInstallation installation;
  // AddRegisteredSdos recognises a version still to be settled by exactly this ".0.0.0" form, so
  // change both places together.
  installation.version = std::to_string(folders.front().version) + ".0.0.0";
  installation.edition = kEditionSage50;
  installation.region = kRegionUk;
  installation.dataRoot = folders.front().settingsDirectory;
  installation.companiesKnown = false;
  for (SageVersionFolder& folder : folders) {
    std::vector<SageCompanyEntry> companies = ReadCompanyFile(folder, nameOf);
    // One readable list is enough. The notes in versionFolders still tell which others failed.
    installation.companiesKnown = installation.companiesKnown || folder.companyFileRead;
    for (SageCompanyEntry& company : companies) {
      installation.companies.push_back(std::move(company));
    }
  }
  // Moved only after the loop, because ReadCompanyFile writes companyFileRead and note into these
  // same elements.
  installation.versionFolders = std::move(folders);
  return installation;
}

Result<std::optional<SageInstallation>> FindSageInstallation(RegistryStore& store) {
  const Result<std::string> folder = SageInstallationFolder(store);
  if (!folder.ok()) return folder.status();
  Result<std::optional<SageInstallation>> described = ReadSageInstallation(*folder);
  // A damaged description is returned as the failure it is; discovery runs only when there is no
  // description, so a mistake in the file is not hidden.
  if (!described.ok() || described->has_value()) return described;
  return DiscoverSageInstallation(*folder, KnownCompanyNames(store));
}

void AddRegisteredSdos(SageInstallation& installation, const std::vector<RegisteredSdo>& registered,
                       int programBits) {
  std::map<int, std::string> own;
  std::map<int, std::string> other;
  // emplace keeps the first library met for a data version within each bitness; a later duplicate
  // changes nothing.
  for (const RegisteredSdo& library : registered) {
    (library.bits == programBits ? own : other).emplace(library.dataVersion, library.version);
  }
  // Without a list of its own, the description's default (the installed
  // Sage's library) gives way to what is registered.
  if (!installation.sdoVersionsListed && !own.empty()) installation.sdoVersions = own;
  // A discovered installation knows its Sage only from its libraries: a
  // settings directory stays behind when a version goes, and one may be
  // made before its version is installed. The installed Sage is the newest
  // version with both a settings directory and a registered library (of
  // either bitness), else the newest library; its build is that library's
  // and its settings directory the data root.
  const int major = installation.MajorVersion();
  // A described installation has no versionFolders, nor has one built from the libraries alone, so
  // both keep their version and data root.
  if (!installation.versionFolders.empty() &&
      installation.version == std::to_string(major) + ".0.0.0" &&
      (!own.empty() || !other.empty())) {
    // The fallback is the highest key of either map. With folders 31 and 30, an own library 30 and
    // another of 32, this starts at 32 and the loop settles on 30.
    int newest =
        std::max(own.empty() ? 0 : own.rbegin()->first, other.empty() ? 0 : other.rbegin()->first);
    for (const SageVersionFolder& folder : installation.versionFolders) {
      if (own.contains(folder.version) || other.contains(folder.version)) {
        newest = folder.version;  // the folders are newest first
        break;
      }
    }
    installation.version = std::to_string(newest) + ".0.0.0";
    // The program's own bitness comes first, so its build is preferred when both have the version.
    for (const auto* libraries : {&own, &other}) {
      const auto library = libraries->find(newest);
      if (library == libraries->end()) continue;
      // A library's file version may be malformed or name another major. The next map is tried
      // then, and failing that "NN.0.0.0" stands.
      const Result<int> libraryMajor = kitspan::MajorVersion(library->second);
      if (libraryMajor.ok() && *libraryMajor == newest) {
        installation.version = library->second;
        break;
      }
    }
    // When no folder has that version, the data root stays as discovery set it.
    for (const SageVersionFolder& folder : installation.versionFolders) {
      if (folder.version == newest) {
        installation.dataRoot = folder.settingsDirectory;
        break;
      }
    }
  }
  // Has to follow the assignment of own above. With own holding 30 and other holding 30 and 31,
  // just 31 is then reported as the other bitness.
  for (const auto& [dataVersion, version] : other) {
    if (!installation.sdoVersions.contains(dataVersion)) {
      installation.otherBitnessSdoVersions.emplace(dataVersion, version);
    }
  }
}

std::optional<SageInstallation> InstallationOfRegisteredSdos(
    const std::vector<RegisteredSdo>& registered, int programBits) {
  const RegisteredSdo* newest = nullptr;
  for (const RegisteredSdo& library : registered) {
    // The highest data version wins. On a tie the program's own bitness does, whichever of the two
    // is listed first.
    if (!newest || library.dataVersion > newest->dataVersion ||
        (library.dataVersion == newest->dataVersion && library.bits == programBits)) {
      newest = &library;
    }
  }
  if (!newest) return std::nullopt;
  SageInstallation installation;
  const Result<int> major = kitspan::MajorVersion(newest->version);
  installation.version = major.ok() && *major == newest->dataVersion
                             ? newest->version
                             : std::to_string(newest->dataVersion) + ".0.0.0";
  installation.edition = kEditionSage50;
  installation.region = kRegionUk;
  // No settings directory was looked at, so the company list and dataRoot stay empty; this flag
  // keeps the empty list from being read as "no companies".
  installation.companiesKnown = false;
  AddRegisteredSdos(installation, registered, programBits);
  return installation;
}

int DataVersionOfCompany(const SageInstallation& installation, const std::string& dataPath) {
  const std::string wanted = ComparableCompanyPath(dataPath);
  for (const SageCompanyEntry& company : installation.companies) {
    // An entry without a data version is passed over rather than ending the search, so a later one
    // with the same path can still answer. In a discovered list the first match comes from the
    // newest version.
    if (company.dataVersion > 0 && !wanted.empty() &&
        ComparableCompanyPath(company.path) == wanted) {
      return company.dataVersion;
    }
  }
  return installation.MajorVersion();
}

Status WriteSageInstallation(const std::string& folder, const SageInstallation& installation) {
  // Made an object explicitly, as the array is below: a plain json value would be written as null
  // when there is nothing to add, and the reader refuses that.
  json sdo = json::object();
  for (const auto& [dataVersion, version] : installation.sdoVersions) {
    sdo[std::to_string(dataVersion)] = version;
  }
  json companies = json::array();
  for (const SageCompanyEntry& company : installation.companies) {
    json entry = {{"name", company.name}, {"path", company.path}};
    // Left out when 0, which is what the reader gives for an absent field.
    if (company.dataVersion > 0) entry["data_version"] = std::to_string(company.dataVersion);
    companies.push_back(std::move(entry));
  }
  // These names must stay in step with kFields. As "sdo_versions" is always written, reading the
  // file back sets sdoVersionsListed, and the registered libraries no longer replace the list.
  // Fields not written here, such as versionFolders and nameKnown, come back with their defaults.
  const json document = {{"sage_version", installation.version}, {"edition", installation.edition},
                         {"region", installation.region},        {"sdo_versions", sdo},
                         {"data_root", installation.dataRoot},   {"companies", companies}};
  return WriteFileAtomically(PathFromUtf8(folder) / kInstallationFileName, document.dump(2) + "\n");
}

std::string DemoDataPath(const SageInstallation& installation) {
  return Join(installation.dataRoot, {"Demodata", "Accdata"});
}

std::string PracticeDataPath(const SageInstallation& installation) {
  const char* practice = installation.region == kRegionIreland ? "IREPractice" : "Practice";
  return Join(installation.dataRoot, {practice, "Accdata"});
}

Result<std::string> LastSageDataPath(const std::string& sageIniPath) {
  const Result<std::string> bytes = ReadWholeFile(PathFromUtf8(sageIniPath), kLargestSageIni);
  if (!bytes.ok()) return bytes.status();
  std::string_view contents = *bytes;
  const bool utf8 = StartsWith(contents, kUtf8ByteOrderMark);
  if (utf8) contents.remove_prefix(kUtf8ByteOrderMark.size());
  // Must be lower case, since only the file's side is lowered before comparing. With "=" included,
  // a longer key that merely starts the same does not match.
  constexpr std::string_view kKey = "lastdatapath=";
  for (std::string_view line : SplitLines(contents)) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.size() < kKey.size() || ToLowerAscii(line.substr(0, kKey.size())) != kKey) continue;
    const std::string value = TrimSpaces(line.substr(kKey.size()));
    std::string path = utf8 ? value : SageIniTextToUtf8(value);
    // A company's data directory, as Sage's company list names it, stands
    // for its ACCDATA folder.
    if (!HasSetupFile(path)) {
      // The ACCDATA folder is returned only if the setup file is really there; otherwise the value
      // goes back as the file has it. Either way the first matching line ends the search.
      const std::string dataPath = DataPathOfDataDirectory(path);
      if (HasSetupFile(dataPath)) return dataPath;
    }
    return path;
  }
  return std::string();
}

Result<std::string> LastSageDataPath() {
  // Goes straight to the common application data folder; the setting and the environment variable
  // that SageInstallationFolder consults play no part here.
  const Result<std::string> common = CommonAppDataFolder();
  if (!common.ok()) return common.status();
  return LastSageDataPath(Join(*common, {"Sage", "Accounts", "SAGE.INI"}));
}

}  // namespace kitspan
