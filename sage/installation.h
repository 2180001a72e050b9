// The Sage 50 installation on this machine, as the program sees it: the
// installed Sage version and build, its edition and region, the data-access
// libraries (SDO) installed, the data root with the demonstration and
// practice companies, and Sage's company list.
//
// These facts are kept in a description file of the program's own,
// kInstallationFileName, in the installation folder. It is JSON:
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
// noticed. A folder without the file means that no Sage is installed.
//
// On Windows the system adds what it can tell: the data-access libraries
// registered as "SDOEngine.NN" (AddRegisteredSdos). The description stays
// the override: libraries it lists in "sdo_versions" are taken as listed.
#pragma once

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

// One entry of Sage's company list.
struct SageCompanyEntry {
  std::string name;
  std::string path;
  int dataVersion = 0;  // the company's data version; 0 when the list does not say
  friend bool operator==(const SageCompanyEntry&, const SageCompanyEntry&) = default;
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
  std::vector<SageCompanyEntry> companies;
  // False when nothing told which companies Sage has (an installation known
  // only from its registered libraries): then there is no list to check.
  bool companiesKnown = true;

  // The major number of `version` (30); a read description always has one.
  int MajorVersion() const;
  friend bool operator==(const SageInstallation&, const SageInstallation&) = default;
};

// Where the installation is described, first found wins: the program's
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
// otherBitnessSdoVersions.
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

// SageInstallationFolder followed by ReadSageInstallation.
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
// file that starts with a UTF-8 byte order mark is read as UTF-8. Empty when the file has no such
// line; fails when it cannot be read.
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

// Text of SAGE.INI as UTF-8: Sage writes the file in the Windows ANSI code
// page; elsewhere the bytes are kept as they are.
std::string SageIniTextToUtf8(std::string_view bytes);

}  // namespace kitspan
