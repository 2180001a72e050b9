// The registry store kept in a file, for systems without a registry. It
// behaves as the registry does for the program: names are compared without
// regard to ASCII case, "(default)" is a key of its own, a value never saved
// reads as the empty text, and every text round-trips. Built only where there
// is no Windows registry.
//
// Saves are safe between processes: each one reads the file, changes one
// value and replaces the file atomically while holding a lock on
// "<file>.lock", so saves of different keys made at the same moment all
// keep their values. Reads take no lock.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "settings/registry_store.h"

namespace kitspan {

// The environment variable KITSPAN_REGISTRY_FILE when set and not empty,
// else $HOME/.kitspan/registry.
std::filesystem::path DefaultRegistryFilePath();

class FileRegistryStore final : public RegistryStore {
 public:
  // The file need not exist yet; the first save makes it and its folders.
  explicit FileRegistryStore(std::filesystem::path file);

  // A file that cannot be read or is damaged fails the call with the
  // registry store's message, followed by a line saying what went wrong; a
  // damaged file is left as it is.
  Result<std::string> GetRegistryValue(std::string_view appName, std::string_view section,
                                       std::string_view key) override;
  Status SaveRegistryValue(std::string_view appName, std::string_view section, std::string_view key,
                           std::string_view value) override;

 private:
  std::filesystem::path file_;
};

}  // namespace kitspan
