// RunReport: what one `kitspan-cli explode` did, gathered document by
// document for its JSON document (--json). The console host hands it the
// result rows, the check findings and the previews as they come.
//
// The engine reports each document whole before the next, so only the
// document in hand is kept as it is gathered; a document is final when
// something of another one comes, and final documents wait in a
// RecordSpool (a temporary file beyond a few hundred kilobytes) until
// WriteJson, which keeps memory flat however many documents a run has.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/preview_workspace.h"
#include "cli/record_spool.h"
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

  RunReport(RunMode mode, bool unexplode, size_t memoryLimit = RecordSpool::kDefaultMemoryLimit)
      : mode_(mode), unexplode_(unexplode), finalDocuments_(memoryLimit) {}

  // Rows in the order the host numbers them.
  void RowAdded(const ResultRow& row);
  // The engine replaces a row's description only to say that its document
  // was not saved or not rebuilt; the row may be of a document before the
  // one in hand (a commit of several documents that failed).
  void RowMarkedFailed(int row, const std::string& description);
  void Checked(const DocumentCheck& check);
  void Previewed(const PreviewedDocument& preview);
  void NotFound(const DocumentKind& kind, int32_t number);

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
  // Writes the one JSON document of a run, as nlohmann::json's dump with an
  // indent of two writes it (its keys are described in the README). When
  // the documents kept in the temporary file cannot be read back, the
  // document lists those read, its exit status is 1 and its errors say
  // why; the failure is returned.
  Status WriteJson(Ending ending, std::ostream& out) const;

 private:
  Document& DocumentOf(const std::string& type, const std::string& number);
  // The document in hand is final: into the spool.
  void Finish();

  RunMode mode_;
  bool unexplode_;
  // Each final document as its JSON entry in MessagePack, after the index
  // of its first row and its number of rows (four bytes each).
  RecordSpool finalDocuments_;
  std::optional<Document> current_;
  int rowCount_ = 0;
  int currentFirstRow_ = 0;  // the index of the first row of `current_`
  // Rows of final documents marked failed, by the row's index: the order
  // of the marking, and the description (documents whose commit failed
  // after later documents had come).
  std::map<int, std::pair<int, std::string>> failedFinalRows_;
};

}  // namespace kitspan
