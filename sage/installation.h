// The Sage 50 installation on this machine, as the program sees it: the
// installed Sage versions and build, the edition and region, the data-access
// libraries (SDO) installed, the data root with the demonstration and
// practice companies, and Sage's company list.
//
// Sage keeps them where Sage lays them out (DiscoverSageInstallation): in
// the Sage accounts folder ("Sage\Accounts" below the common application
// data folder) each installed major version has a settings directory, named
// by the year up to v32 ("2024" for v30) and "V" + the version from v33
// ("V33"). A settings directory holds the company list, the file COMPANY
// (one company data directory a line, whose data path is its ACCDATA
// folder), and the demonstration and practice companies. The libraries
// registered as "SDOEngine.NN" join what the folders tell
// (AddRegisteredSdos). A company's name is not in the list: it is known once
// a login read it (or the quick access list holds it); until then the
// company shows its folder's name.
//
// A description file of the program's own, kInstallationFileName, in the
// Sage accounts folder overrides all of this, for tests and odd machines. It
// is JSON:
//
//   {
//     "sage_version": "30.0.170.0",            required: major.minor.build.revision
//     "edition": "Sage 50",                    "Sage 50" (default) or "Sage Instant"
//     "region": "UK",                          "UK" (default), "IE" for the Irish edition, ...
//     "sdo_versions": {"30": "30.0.170.0"},    data version -> the library's own version;
//                                              default: the installed Sage's own library
//     "data_root": "2024",                     default: the installation folder
//     "companies": [{"name": "Stand-in Ltd", "path": "Company.000/ACCDATA",
//                    "data_version": "30"}]      data_version: optional, see DataVersionOfCompany
//   }
//
// Relative paths ("data_root", company paths) are taken from the
// installation folder. Any other field is refused, so that a misspelt one is
// noticed. It is read only when it is there.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/status.h"
#include "sage/sdo_access.h"
#include "settings/registry_store.h"

namespace kitspan {

inline constexpr const char* kInstallationFileName = "kitspan-sage.json";
// The program's own setting (kProgramAppName, kProgramSection) naming the
// installation folder, and the environment variable consulted after it.
inline constexpr std::string_view kSageInstallationKey = "SageInstallation";
inline constexpr const char* kSageInstallationVariable = "KITSPAN_SAGE_INSTALLATION";
inline constexpr const char* kRegionUk = "UK";
inline constexpr const char* kRegionIreland = "IE";
// Sage's company list in a version's settings directory, and the folder of
// a company's data inside its data directory.
inline constexpr const char* kCompanyFileName = "COMPANY";
inline constexpr const char* kAccDataFolderName = "ACCDATA";
// The last version whose settings directory is named by its year.
inline constexpr int kLastYearNamedVersion = 32;

// One entry of Sage's company list.
struct SageCompanyEntry {
  std::string name;
  std::string path;     // the data path (a COMPANY line's ACCDATA folder)
  int dataVersion = 0;  // the company's data version; 0 when the list does not say
  // The line of the COMPANY file; empty for a company of a description.
  std::string dataDirectory{};
  // False while the name is only the data directory's folder name: no login
  // has read the company's own name yet.
  bool nameKnown = true;
  friend bool operator==(const SageCompanyEntry&, const SageCompanyEntry&) = default;
};

// One installed major version of Sage, found by its settings directory.
struct SageVersionFolder {
  int version = 0;                // 30
  std::string settingsDirectory;  // C:\ProgramData\Sage\Accounts\2024
  std::string companyFile;        // its COMPANY file
  bool companyFileRead = false;   // false: missing or unreadable, no companies
  // Why there are no companies of this version: the file is missing or
  // cannot be read. Empty when it was read.
  std::string note;
  friend bool operator==(const SageVersionFolder&, const SageVersionFolder&) = default;
};

struct SageInstallation {
  std::string version;  // the installed Sage, "30.0.170.0"
  std::string edition;  // kEditionSage50 or kEditionInstant
  std::string region;   // kRegionUk, kRegionIreland, ...
  // The data-access libraries installed, by the data version each serves,
  // with the library's own version.
  std::map<int, std::string> sdoVersions;
  // True when the description listed the libraries itself ("sdo_versions").
  bool sdoVersionsListed = false;
  // Libraries registered only for the other bitness than this program's
  // (a 64-bit SDO seen by the 32-bit program), with their own versions
  // (empty when unknown): found, but this program cannot load them.
  std::map<int, std::string> otherBitnessSdoVersions;
  std::string dataRoot;
  // Every company, of every version's list, newest version first (its
  // dataVersion the version of the list it is in).
  std::vector<SageCompanyEntry> companies;
  // False when nothing told which companies Sage has (an installation known
  // only from its registered libraries, or whose COMPANY files could not be
  // read): then there is no list to check.
  bool companiesKnown = true;
  // The settings directories found, newest first; empty when a description
  // told the installation.
  std::vector<SageVersionFolder> versionFolders;

  // The major number of `version` (30); a read description always has one.
  int MajorVersion() const;
  friend bool operator==(const SageInstallation&, const SageInstallation&) = default;
};

// Where the installation is described or discovered (the Sage accounts
// folder), first found wins: the program's
// setting kSageInstallationKey, the environment variable
// kSageInstallationVariable, then "Sage\Accounts" below the common
// application data folder. Empty values are passed over; a setting that
// cannot be read counts as empty. Fails only when the last is needed and the
// common application data folder is not known.
Result<std::string> SageInstallationFolder(RegistryStore& store);

// The description in `folder`: nothing (success) when the folder holds no
// description file. Fails, with a message naming the file and what is wrong,
// when it cannot be read, is not JSON, lacks "sage_version", has a field of
// the wrong kind or an unknown one, a version that is not "n.n.n.n", an
// unknown edition, or a company without a name.
Result<std::optional<SageInstallation>> ReadSageInstallation(const std::string& folder);

// Adds the registered libraries to the installation. Those of the program's
// bitness become sdoVersions, unless the description listed its own; a
// library registered only for the other bitness goes to
// otherBitnessSdoVersions. A discovered installation (whose version is
// only its newest settings directory's "NN.0.0.0") is the Sage of the newest
// version that has both a settings directory and a registered library (of
// either bitness), else of the newest library: its version that library's
// file version (or "MM.0.0.0" when the file names another), its data root
// that version's settings directory. Without any library it stays as found.
void AddRegisteredSdos(SageInstallation& installation, const std::vector<RegisteredSdo>& registered,
                       int programBits);

// What the registered libraries alone tell of a Sage installation, for a
// machine without a description: the newest registered library (of either
// bitness) stands for the installed Sage, its version for Sage's version
// ("NN.0.0.0" when its file has none); the edition Sage 50, the region UK,
// the libraries as AddRegisteredSdos adds them. Nothing when none is
// registered.
std::optional<SageInstallation> InstallationOfRegisteredSdos(
    const std::vector<RegisteredSdo>& registered, int programBits);

// The data version of the real Sage company at dataPath. Sources, first
// that knows wins: the company list entry with that path (its
// "data_version"), then the installed Sage's own major version, since Sage
// brings a company's data up to its own version when it opens it. Another
// source (reading the company's own files) goes in front of these.
int DataVersionOfCompany(const SageInstallation& installation, const std::string& dataPath);

// The name of the settings directory of a Sage version: its year up to
// kLastYearNamedVersion (v30 "2024"), "V" + the version after it ("V33").
std::string SettingsDirectoryName(int version);
// The version a settings directory's name stands for: a year from 1995 to
// 1994 + kLastYearNamedVersion, or "V" (either case) + a version after
// kLastYearNamedVersion; nothing for any other name.
std::optional<int> VersionOfSettingsDirectory(std::string_view name);

// The settings directories in the Sage accounts folder, newest version first.
// A folder that cannot be listed has none.
std::vector<SageVersionFolder> FindSageVersionFolders(const std::string& accountsFolder);

// The data directories a COMPANY file lists, as UTF-8: one a line, LF or CR
// LF, blanks at the ends and empty lines passed over, a trailing backslash
// (or slash) dropped unless the path is only a drive ("F:\"). A file that
// starts with a UTF-8 byte order mark is UTF-8; otherwise it is in the ANSI
// code page.
std::vector<std::string> ParseCompanyFile(std::string_view bytes);

// The data path of a company data directory: its ACCDATA folder, joined
// with the separator the directory uses; a directory that already ends in
// ACCDATA is the data path itself.
std::string DataPathOfDataDirectory(const std::string& dataDirectory);

// The companies of a version's COMPANY file, each named by `nameOf` (the
// name a login or the quick access list knows for the data path; empty when
// none), else by its data directory's folder name. A missing or unreadable
// file gives no companies and sets the folder's note; it never fails.
using CompanyNameLookup = std::function<std::string(const std::string& dataPath)>;
std::vector<SageCompanyEntry> ReadCompanyFile(SageVersionFolder& folder,
                                              const CompanyNameLookup& nameOf);

// The installation as Sage lays it out in the accounts folder: the settings
// directories, newest first, each with its COMPANY file. The newest stands
// for the installed Sage (version "NN.0.0.0") and gives the data root until
// the registered libraries tell which Sage is installed (AddRegisteredSdos); the edition is Sage
// 50, the region UK, with no libraries until registered ones are added. Nothing when the folder
// holds no settings directory.
std::optional<SageInstallation> DiscoverSageInstallation(const std::string& accountsFolder,
                                                         const CompanyNameLookup& nameOf);

// SageInstallationFolder followed by ReadSageInstallation and, without a
// description, DiscoverSageInstallation with the names known in `store`
// (KnownCompanyName, sage/quick_access_list.h).
Result<std::optional<SageInstallation>> FindSageInstallation(RegistryStore& store);

// Writes the description into `folder` (atomically), creating the folder
// when needed; paths are written as they are given.
Status WriteSageInstallation(const std::string& folder, const SageInstallation& installation);

// The demonstration company: the data root followed by "Demodata\Accdata".
std::string DemoDataPath(const SageInstallation& installation);
// The practice company: the data root followed by "Practice\Accdata", or by
// "IREPractice\Accdata" for the Irish edition.
std::string PracticeDataPath(const SageInstallation& installation);

// The company Sage itself opened last: the value after "lastdatapath=" (the
// key in any letter case) in SAGE.INI, with blanks at its ends removed; a
// file that starts with a UTF-8 byte order mark is read as UTF-8. A value
// naming a company's data directory (with ACCDATA\setup.dta below it, not
// setup.dta) gives its ACCDATA folder. Empty when the file has no such line;
// fails when it cannot be read.
Result<std::string> LastSageDataPath(const std::string& sageIniPath);
// The same for Sage's own SAGE.INI, "Sage\Accounts\SAGE.INI" below the
// common application data folder.
Result<std::string> LastSageDataPath();

// --- What differs by platform ---

// The number of Sage windows open on the desktop: visible top-level windows,
// other than tool windows, whose title begins "Sage 50" or "Sage Instant".
// Always 0 where there is no Windows desktop.
int CountOpenSageWindows();

// The value of the environment variable kSageInstallationVariable, as UTF-8;
// empty when it is not set.
std::string SageInstallationFromEnvironment();

// Text of SAGE.INI (or of a COMPANY file) as UTF-8: Sage writes the file in
// the Windows ANSI code page; elsewhere the bytes are kept as they are.
std::string SageIniTextToUtf8(std::string_view bytes);

}  // namespace kitspan
