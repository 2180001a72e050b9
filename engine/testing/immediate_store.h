// Test support: the stand-in storing as the installed library does. Each
// posting object's Update stores its document at once, so the workspace
// reports UpdatesWaitForCommit() false and has nothing left to commit or to
// give up: the engine takes the path it takes over the installed library.
#pragma once

#include <memory>
#include <string>

#include "engine/explode.h"
#include "engine/testing/faulty_sdo.h"
#include "sage/sdo.h"

namespace kitspan {

// A workspace over the stand-in's whose Updates are committed as they return.
class ImmediateStoreWorkspace : public SdoWorkspaceWrapper {
 public:
  explicit ImmediateStoreWorkspace(SdoWorkspace& target)
      : SdoWorkspaceWrapper(target), target_(target) {}
  void CommitUpdates() override {}
  bool UpdatesWaitForCommit() const override { return false; }
  void DiscardUpdates() override {}

  int updates = 0;  // Updates that stored their document

 protected:
  std::unique_ptr<SdoObject> Wrap(std::string_view name,
                                  std::unique_ptr<SdoObject> object) override;

 private:
  SdoWorkspace& target_;
};

// The engine's connection to a stand-in company (MANAGER, "secret") through
// an ImmediateStoreWorkspace.
class ImmediateStoreConnection : public EngineConnection {
 public:
  explicit ImmediateStoreConnection(std::string dataPath, std::string dataVersion = "30");
  bool OpenSageConnection() override;
  void CloseSageConnection() override;
  SdoWorkspace& Workspace() override { return *workspace_; }
  std::string DataVersion() const override { return dataVersion_; }

  int updates = 0;  // over every connection made

 private:
  std::string dataPath_;
  std::string dataVersion_;
  std::unique_ptr<SdoEngine> engine_;
  std::unique_ptr<ImmediateStoreWorkspace> workspace_;
};

}  // namespace kitspan
