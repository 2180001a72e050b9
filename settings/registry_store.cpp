/*
 * Holds what does not depend on the platform: the check of the three names, and global switches
 * read and saved as texts through whichever RegistryStore is passed in.
 */
#include "settings/registry_store.h"

namespace kitspan {

Status CheckRegistryNames(std::string_view appName, std::string_view section,
                          std::string_view key) {
  if (appName.empty()) return Status::Error("AppName may not be empty");
  if (section.empty()) return Status::Error("Section may not be empty");
  if (key.empty()) return Status::Error("Key may not be empty");
  return Status::Ok();
}

Result<bool> ReadGlobalSwitch(RegistryStore& store, std::string_view key) {
  Result<std::string> stored = store.GetRegistryValue(kSharedAppName, kGlobalSettingsSection, key);
  // A failed read is passed on, not taken for unticked; a switch never saved arrives as the empty
  // text and gives false.
  if (!stored.ok()) return stored.status();
  return IsSwitchOn(*stored);
}

Status SaveGlobalSwitch(RegistryStore& store, std::string_view key, bool ticked) {
  return store.SaveRegistryValue(kSharedAppName, kGlobalSettingsSection, key, SwitchText(ticked));
}

}  // namespace kitspan
