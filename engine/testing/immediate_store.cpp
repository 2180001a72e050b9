/*
 * Commits the target workspace from inside Update, so a posting object's document is stored by the
 * time Update returns. The connection's engine maker wraps the local engine, and one counter
 * reference runs from the connection through engine and workspace to each posting object.
 */
#include "engine/testing/immediate_store.h"

#include "sage/local/local_sdo.h"

namespace kitspan {
namespace {

// A posting object whose saved document is committed before Update returns.
class ImmediateStoreObject : public SdoObjectWrapper {
 public:
  ImmediateStoreObject(std::unique_ptr<SdoObject> target, SdoWorkspace& workspace, int& updates)
      : SdoObjectWrapper(std::move(target)), workspace_(workspace), updates_(updates) {}
  bool Update() override {
    // A failed Update returns before the commit and leaves the count as it was.
    if (!SdoObjectWrapper::Update()) return false;
    workspace_.CommitUpdates();
    ++updates_;
    return true;
  }

 private:
  SdoWorkspace& workspace_;
  int& updates_;
};

}  // namespace

std::unique_ptr<SdoObject> ImmediateStoreWorkspace::Wrap(std::string_view,
                                                         std::unique_ptr<SdoObject> object) {
  // The object gets target_, not this workspace, because CommitUpdates is an empty override here
  // and would store nothing.
  return std::make_unique<ImmediateStoreObject>(std::move(object), target_, updates_);
}

ImmediateStoreConnection::ImmediateStoreConnection(std::string dataPath, std::string dataVersion)
    : SdoEngineConnection(std::move(dataPath), "MANAGER", "secret", std::move(dataVersion), [this] {
        return std::make_unique<ImmediateStoreEngine>(CreateLocalSdoEngine(), updates);
      }) {}

}  // namespace kitspan
