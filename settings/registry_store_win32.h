// The registry store over the Windows registry: the value
// HKEY_CURRENT_USER\<root>\<appName>\<section> : <key>, held as REG_SZ. The
// key "(default)" is the section's default value. Built only for Windows.
#pragma once

#include <string>
#include <string_view>

#include "settings/registry_store.h"

namespace kitspan {

inline constexpr std::string_view kRegistryRoot = "Software\\Corvane";

class Win32RegistryStore final : public RegistryStore {
 public:
  // root is the key below HKEY_CURRENT_USER that holds the application
  // names; tests pass a scratch key of their own.
  // REQUIRES: !root.empty()
  explicit Win32RegistryStore(std::string root = std::string(kRegistryRoot));

  // A REG_EXPAND_SZ value reads as its text, unexpanded; any other type
  // than the two fails with "Registry data not a string".
  Result<std::string> GetRegistryValue(std::string_view appName, std::string_view section,
                                       std::string_view key) override;
  Status SaveRegistryValue(std::string_view appName, std::string_view section, std::string_view key,
                           std::string_view value) override;

 private:
  std::string root_;
};

}  // namespace kitspan
