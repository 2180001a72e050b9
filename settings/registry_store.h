// The registry store: texts kept for the user, addressed by application name,
// section and key. On Windows it is the registry (Win32RegistryStore); on
// other systems a file (FileRegistryStore).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "lib/status.h"

namespace kitspan {

// The application name the maker's add-ons share, with its section of
// machine-wide switches, and the keys of the five switches.
inline constexpr std::string_view kSharedAppName = "Shared";
inline constexpr std::string_view kGlobalSettingsSection = "GlobalSettings";
inline constexpr std::string_view kNoInternetKey = "NoInternet";
inline constexpr std::string_view kNoUpCheckKey = "NoUpCheck";
inline constexpr std::string_view kUseAppObjKey = "UseAppObj";
inline constexpr std::string_view kNoMultiWinKey = "NoMultiWin";
inline constexpr std::string_view kNoQuikListKey = "NoQuikList";

// The program's own remembered values.
inline constexpr std::string_view kProgramAppName = "Kitspan";
inline constexpr std::string_view kProgramSection = "Settings";
inline constexpr std::string_view kDataPathKey = "DataPath";
inline constexpr std::string_view kSageCoyPthKey = "SageCoyPth";
inline constexpr std::string_view kSageCoyNamKey = "SageCoyNam";
inline constexpr std::string_view kSageCoyMaxKey = "SageCoyMax";
inline constexpr std::string_view kLastVerCheckKey = "LastVerCheck";
inline constexpr std::string_view kFirstRunKey = "FirstRun";
inline constexpr std::string_view kEulaAgreeKey = "EulaAgree";
// "LastVerCheck" when no version check has been recorded.
inline constexpr std::string_view kNoVersionCheckDate = "0000-00-00";

// The key that addresses a section's default value.
inline constexpr std::string_view kDefaultValueKey = "(default)";

// How a global switch is written: "1" ticked, "0" unticked. Only "1" reads
// as ticked; a missing switch reads as unticked.
inline constexpr std::string_view kSwitchOn = "1";
inline constexpr std::string_view kSwitchOff = "0";
inline std::string_view SwitchText(bool ticked) { return ticked ? kSwitchOn : kSwitchOff; }
inline bool IsSwitchOn(std::string_view stored) { return stored == kSwitchOn; }

// Implemented by Win32RegistryStore (the registry) and FileRegistryStore (a
// file, for systems without a registry). Names are compared without regard to
// ASCII case, as the registry does.
class RegistryStore {
 public:
  virtual ~RegistryStore() = default;

  // The stored text. A section or key that was never saved reads as the
  // empty text (success). Fails with "AppName may not be empty", "Section may
  // not be empty" or "Key may not be empty" for an empty name, "Could not open
  // registry section" when the store cannot be read, and "Registry data not a
  // string" for a value that is not a text.
  virtual Result<std::string> GetRegistryValue(std::string_view appName, std::string_view section,
                                               std::string_view key) = 0;

  // Stores value under the key, making the section when needed. Fails with
  // the empty-name messages above, "Could not open/create registry section"
  // or "Could not set key value"; nothing is changed then.
  virtual Status SaveRegistryValue(std::string_view appName, std::string_view section,
                                   std::string_view key, std::string_view value) = 0;
};

// The empty-name failure for the first empty name of the three, in that
// order; success when none is empty. Every store checks its names here.
Status CheckRegistryNames(std::string_view appName, std::string_view section, std::string_view key);

// A global switch of the section "GlobalSettings" of the shared application
// name, read and written as SwitchText does.
Result<bool> ReadGlobalSwitch(RegistryStore& store, std::string_view key);
Status SaveGlobalSwitch(RegistryStore& store, std::string_view key, bool ticked);

// The platform's store: the registry below HKEY_CURRENT_USER\Software\Corvane
// on Windows; elsewhere the file FileRegistryStore's DefaultRegistryFilePath
// names.
std::unique_ptr<RegistryStore> OpenRegistryStore();

}  // namespace kitspan
