// The workspace of a preview run: everything is read from the company as
// usual, but a posting object stores nothing. Its Update hands the document
// as it is stored and as the run would store it to the preview's sink, and
// reports success, so the run goes on exactly as it would have.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "engine/explode.h"

namespace kitspan {

// One line of a previewed document, in the fields that show what changed.
struct PreviewLine {
  std::string stockCode;
  std::string quantity;
  std::string jobReference;
  std::string description;
  std::string unitPrice;  // "" or "0" for a line without a price
  std::string netAmount;
};

struct PreviewedDocument {
  DocumentKind kind;
  std::string number;
  std::vector<PreviewLine> stored;     // as the company holds it
  std::vector<PreviewLine> rewritten;  // as the run would store it
};

// The preview as text: the document as stored, then as it would be stored.
void WritePreviewText(const PreviewedDocument& document, std::ostream& out);

class PreviewConnection : public EngineConnection {
 public:
  using Sink = std::function<void(const PreviewedDocument&)>;
  PreviewConnection(EngineConnection& connection, Sink sink);
  ~PreviewConnection() override;

  bool OpenSageConnection() override;
  void CloseSageConnection() override;
  SdoWorkspace& Workspace() override;
  std::string DataVersion() const override { return connection_.DataVersion(); }
  SdoLastError LastError() override { return connection_.LastError(); }

 private:
  class PreviewWorkspace;
  EngineConnection& connection_;
  Sink sink_;
  std::unique_ptr<PreviewWorkspace> workspace_;
};

}  // namespace kitspan
