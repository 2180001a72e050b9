// RunReport: what one `kitspan-cli explode` did, gathered document by
// document for its JSON document (--json). The console host hands it the
// result rows, the check findings and the previews as they come.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/preview_workspace.h"
#include "engine/run_host.h"
#include "lib/status.h"
#include "sage/document_kind.h"

namespace kitspan {

enum class RunMode { kRun, kCheck, kPreview };

class RunReport {
 public:
  // One document the run looked at.
  struct Document {
    std::string type;  // "Inv", "Crd", "SO", "PO"
    std::string number;
    bool failed = false;    // a row says it could not be read or saved
    bool notFound = false;  // named by --number, not there
    std::vector<ResultRow> rows;
    std::optional<DocumentCheck> check;
    std::optional<PreviewedDocument> preview;
  };

  RunReport(RunMode mode, bool unexplode) : mode_(mode), unexplode_(unexplode) {}

  // Rows in the order the host numbers them.
  void RowAdded(const ResultRow& row);
  // The engine replaces a row's description only to say that its document
  // was not saved or not rebuilt.
  void RowMarkedFailed(int row, const std::string& description);
  void Checked(const DocumentCheck& check);
  void Previewed(const PreviewedDocument& preview);
  void NotFound(const DocumentKind& kind, int32_t number);

  const std::vector<Document>& documents() const { return documents_; }

  // What the JSON document holds besides the documents.
  struct Ending {
    std::vector<DocumentKind> kinds;
    std::optional<int32_t> number;
    int changed = 0;  // documents exploded (or unexploded)
    bool stopped = false;
    std::string summary;
    int exitStatus = 0;
    std::vector<std::string> errors;
  };
  // The one JSON document of a run; its keys are described in the README.
  nlohmann::ordered_json Json(const Ending& ending) const;

 private:
  Document& DocumentOf(const std::string& type, const std::string& number);

  RunMode mode_;
  bool unexplode_;
  std::vector<Document> documents_;
  // The document of each row, by the row's index.
  std::vector<size_t> rowDocuments_;
};

}  // namespace kitspan
