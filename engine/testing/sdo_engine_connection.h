// The engine's connection over a data-access library's engine, for tests and
// benchmarks: each open makes the engine afresh and logs its workspace
// "MainSpace" in to the company; each close logs out and drops the engine.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "engine/explode.h"
#include "sage/sdo.h"

namespace kitspan {

class SdoEngineConnection : public EngineConnection {
 public:
  // Makes the engine for one open; null when none can be made, and the open
  // fails.
  using EngineMaker = std::function<std::unique_ptr<SdoEngine>()>;

  SdoEngineConnection(std::string dataPath, std::string user, std::string password,
                      std::string dataVersion, EngineMaker makeEngine)
      : dataPath_(std::move(dataPath)),
        user_(std::move(user)),
        password_(std::move(password)),
        dataVersion_(std::move(dataVersion)),
        makeEngine_(std::move(makeEngine)) {}

  bool OpenSageConnection() override {
    engine_ = makeEngine_();
    open = engine_ && engine_->Workspace("MainSpace").Connect(dataPath_, user_, password_);
    opened += open ? 1 : 0;
    return open;
  }
  void CloseSageConnection() override {
    if (engine_) engine_->Workspace("MainSpace").Disconnect();
    engine_.reset();
    open = false;
  }
  SdoWorkspace& Workspace() override { return engine_->Workspace("MainSpace"); }
  std::string DataVersion() const override { return dataVersion_; }
  SdoLastError LastError() override { return engine_ ? engine_->LastError() : SdoLastError{}; }

  int opened = 0;     // the opens that logged in
  bool open = false;  // logged in now

 private:
  std::string dataPath_;
  std::string user_;
  std::string password_;
  std::string dataVersion_;
  EngineMaker makeEngine_;
  std::unique_ptr<SdoEngine> engine_;
};

}  // namespace kitspan
