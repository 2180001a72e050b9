/*
 * Hands out file-backed stores that all name one path inside a scratch folder owned by the
 * registry object, so saved values last no longer than that object.
 */
#include "settings/registry_store_file.h"
#include "lib/scratch_folder.h"
#include "settings/scratch_registry.h"

namespace kitspan::settings_test {

namespace {

class ScratchFileRegistry final : public ScratchRegistry {
 public:
  std::unique_ptr<RegistryStore> Open() override {
    return std::make_unique<FileRegistryStore>(folder_.path() / "registry");
  }

 private:
  ScratchFolder folder_;
};

}  // namespace

std::unique_ptr<ScratchRegistry> MakeScratchRegistry() {
  return std::make_unique<ScratchFileRegistry>();
}

}  // namespace kitspan::settings_test
