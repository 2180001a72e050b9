// The workspace of a preview run: everything is read from the company as
// usual, but a posting object stores nothing. Its Update writes the document
// as it is stored and as the run would store it, line by line, and reports
// success, so the run goes on exactly as it would have.
#pragma once

#include <iosfwd>
#include <memory>

#include "engine/explode.h"

namespace kitspan {

class PreviewConnection : public EngineConnection {
 public:
  PreviewConnection(EngineConnection& connection, std::ostream& out);
  ~PreviewConnection() override;

  bool OpenSageConnection() override;
  void CloseSageConnection() override;
  SdoWorkspace& Workspace() override;
  std::string DataVersion() const override { return connection_.DataVersion(); }

 private:
  class PreviewWorkspace;
  EngineConnection& connection_;
  std::ostream& out_;
  std::unique_ptr<PreviewWorkspace> workspace_;
};

}  // namespace kitspan
