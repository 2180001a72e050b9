// Test support: the stand-in storing as the installed library does. Each
// posting object's Update stores its document at once, so the workspace
// reports UpdatesWaitForCommit() false and has nothing left to commit or to
// give up: the engine takes the path it takes over the installed library.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "engine/explode.h"
#include "engine/testing/faulty_sdo.h"
#include "engine/testing/sdo_engine_connection.h"
#include "sage/sdo.h"

namespace kitspan {

// A workspace over the stand-in's whose Updates are committed as they return.
class ImmediateStoreWorkspace : public SdoWorkspaceWrapper {
 public:
  // `updates` counts the Updates that stored their document.
  ImmediateStoreWorkspace(SdoWorkspace& target, int& updates)
      : SdoWorkspaceWrapper(target), target_(target), updates_(updates) {}
  void CommitUpdates() override {}
  bool UpdatesWaitForCommit() const override { return false; }
  void DiscardUpdates() override {}

 protected:
  std::unique_ptr<SdoObject> Wrap(std::string_view name,
                                  std::unique_ptr<SdoObject> object) override;

 private:
  SdoWorkspace& target_;
  int& updates_;
};

// An engine whose workspaces are ImmediateStoreWorkspaces.
class ImmediateStoreEngine : public SdoEngineWrapper {
 public:
  ImmediateStoreEngine(std::unique_ptr<SdoEngine> target, int& updates)
      : SdoEngineWrapper(std::move(target)), updates_(updates) {}

 protected:
  std::unique_ptr<SdoWorkspace> Wrap(SdoWorkspace& workspace) override {
    return std::make_unique<ImmediateStoreWorkspace>(workspace, updates_);
  }

 private:
  int& updates_;
};

// The engine's connection to a stand-in company (MANAGER, "secret") through
// an ImmediateStoreEngine.
class ImmediateStoreConnection : public SdoEngineConnection {
 public:
  explicit ImmediateStoreConnection(std::string dataPath, std::string dataVersion = "30");

  int updates = 0;  // over every connection made
};

}  // namespace kitspan
