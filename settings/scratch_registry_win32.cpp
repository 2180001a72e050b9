/*
 * Gives each registry object a randomly named key below HKEY_CURRENT_USER, opens its stores on
 * that one key and deletes the key in the destructor, so finish with the stores before the object
 * goes.
 */
#include <windows.h>

#include <random>
#include <string>

#include "lib/utf16.h"
#include "settings/registry_store_win32.h"
#include "settings/scratch_registry.h"

namespace kitspan::settings_test {

namespace {

class ScratchWin32Registry final : public ScratchRegistry {
 public:
  ScratchWin32Registry() {
    std::random_device random;
    root_ = "Software\\Kitspan-Test-" + std::to_string(random()) + std::to_string(random());
  }
  ~ScratchWin32Registry() override {
    // The results are ignored, so a key that was never created does no harm.
    RegDeleteTreeW(HKEY_CURRENT_USER, WideFromUtf8(root_).c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, WideFromUtf8(root_).c_str());
  }

  std::unique_ptr<RegistryStore> Open() override {
    return std::make_unique<Win32RegistryStore>(root_);
  }

 private:
  std::string root_;
};

}  // namespace

std::unique_ptr<ScratchRegistry> MakeScratchRegistry() {
  return std::make_unique<ScratchWin32Registry>();
}

}  // namespace kitspan::settings_test
