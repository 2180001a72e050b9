// The engine's view of the program's Sage connection.
#pragma once

#include "engine/explode.h"
#include "sage/connection.h"

namespace kitspan {

class SageEngineConnection : public EngineConnection {
 public:
  explicit SageEngineConnection(SageConnection& connection) : connection_(connection) {}

  bool OpenSageConnection() override {
    const bool opened = connection_.OpenSageConnection(0, 0);
    if (!opened) ++failedOpens_;
    return opened;
  }
  void CloseSageConnection() override { connection_.CloseSageConnection(); }
  SdoWorkspace& Workspace() override { return connection_.Workspace(); }
  std::string DataVersion() const override { return connection_.DataVersion(); }

  // How many opens failed since the object was made.
  int failedOpens() const { return failedOpens_; }

 private:
  SageConnection& connection_;
  int failedOpens_ = 0;
};

}  // namespace kitspan
