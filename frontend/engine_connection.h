// The engine's view of the program's Sage connection.
#pragma once

#include "engine/explode.h"
#include "sage/connection.h"

namespace kitspan {

// Adapts the program's SageConnection to the interface the engine calls, forwarding each call and
// keeping no state of its own. It holds a reference, so the connection must outlive it; LastError
// asks the connection's Engine() afresh each time.
class SageEngineConnection : public EngineConnection {
 public:
  explicit SageEngineConnection(SageConnection& connection) : connection_(connection) {}

  bool OpenSageConnection() override { return connection_.OpenSageConnection(); }
  void CloseSageConnection() override { connection_.CloseSageConnection(); }
  SdoWorkspace& Workspace() override { return connection_.Workspace(); }
  std::string DataVersion() const override { return connection_.DataVersion(); }
  SdoLastError LastError() override { return connection_.Engine().LastError(); }

 private:
  SageConnection& connection_;
};

}  // namespace kitspan
