// Tests only: registry stores of the platform's kind over scratch storage (a
// key of its own below HKEY_CURRENT_USER on Windows, a file in a scratch
// folder elsewhere), so that tests touch no real settings. The storage is
// removed when the object goes.
#pragma once

#include <memory>

#include "settings/registry_store.h"

namespace kitspan::settings_test {

class ScratchRegistry {
 public:
  virtual ~ScratchRegistry() = default;
  // A new store over the scratch storage; every store opened sees the
  // values the others saved.
  virtual std::unique_ptr<RegistryStore> Open() = 0;
};

std::unique_ptr<ScratchRegistry> MakeScratchRegistry();

}  // namespace kitspan::settings_test
