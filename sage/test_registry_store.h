// Tests only: a registry store held in memory, so that a test sees exactly
// the switches and settings it saved and touches no real settings.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <tuple>

#include "lib/text.h"
#include "settings/registry_store.h"

namespace kitspan::sage_test {

class MemoryRegistryStore : public RegistryStore {
 public:
  Result<std::string> GetRegistryValue(std::string_view appName, std::string_view section,
                                       std::string_view key) override {
    if (Status names = CheckRegistryNames(appName, section, key); !names.ok()) return names;
    const auto value = values_.find(Address(appName, section, key));
    return value == values_.end() ? std::string() : value->second;
  }

  Status SaveRegistryValue(std::string_view appName, std::string_view section, std::string_view key,
                           std::string_view value) override {
    if (Status names = CheckRegistryNames(appName, section, key); !names.ok()) return names;
    values_[Address(appName, section, key)] = std::string(value);
    return Status::Ok();
  }

 private:
  using Key = std::tuple<std::string, std::string, std::string>;
  static Key Address(std::string_view appName, std::string_view section, std::string_view key) {
    return {ToLowerAscii(appName), ToLowerAscii(section), ToLowerAscii(key)};
  }
  std::map<Key, std::string> values_;
};

}  // namespace kitspan::sage_test
