// ExplodeDocuments: one engine call over the documents of one kind.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/journal_recorder.h"
#include "engine/run_host.h"
#include "lib/status.h"
#include "sage/document_kind.h"
#include "sage/sdo.h"
#include "settings/settings_table.h"

namespace kitspan {

// The Sage connection as the engine needs it: opened at the start of a call,
// closed at its end.
class EngineConnection {
 public:
  virtual ~EngineConnection() = default;
  // True when the connection is open; a failure has been reported already.
  virtual bool OpenSageConnection() = 0;
  virtual void CloseSageConnection() = 0;
  // REQUIRES: open.
  virtual SdoWorkspace& Workspace() = 0;
  // The company's data version as text ("30").
  virtual std::string DataVersion() const = 0;
  // The library's LastError: why its last call that returned false failed
  // (an Update refused). Nothing known: empty.
  virtual SdoLastError LastError() { return {}; }
};

struct EngineServices {
  RunHost& host;
  SettingsTable& settings;
  EngineConnection& connection;
  // Stores the settings table for the company; called at the end of a call,
  // after the record pointer was set. A failure is shown and makes the
  // call's outcome say so (optionsNotSaved); empty: nothing is stored.
  std::function<Status()> saveOptions;
  // A check run writes nothing, neither documents nor settings, and reports
  // each selected document through RunHost::ReportCheck instead.
  bool checkOnly = false;
  // When set, the call keeps a journal of every document it rewrites: old
  // runs past the retention are removed at its start, and a document is
  // stored only once its entry is on the disk. A journal that cannot be
  // written ends the call before the next document is touched.
  const JournalSettings* journal = nullptr;
};

// The one document a run by number looks up, as the front end read it from
// the number box (DocumentOfNumberBox).
struct DocumentByNumber {
  int32_t number = 0;
  // The box's text trimmed. The document is taken whatever its date only
  // when this is its number as Sage writes it ("42", not "042" or "42abc").
  std::string typed;
};

// The document a non-empty number box (trimmed of spaces) names: its number
// value to the nearest whole number. Fails, with a message naming the label
// and the text, when that is not a document number of 1 or more.
Result<DocumentByNumber> DocumentOfNumberBox(const std::string& trimmedBox,
                                             const std::string& label);

// The document a front end with no number box names by its number (1 or
// more), as if typed the way Sage writes it: taken whatever its date.
DocumentByNumber DocumentOfNumber(int32_t number);

// One engine call: a kind, where its scan starts, and what it reads of the
// window.
struct ExplodeCall {
  DocumentKind kind = kInvoiceKind;
  // Start at the kind's first document, whatever its record pointer says.
  bool fullRescan = false;
  RunInputs inputs;
  // Documents the run request exploded in its earlier calls: the summary
  // counts them with this call's.
  int explodedBefore = 0;
  // The document the number box named; empty: every recent document. The
  // engine never reads the box's text itself.
  std::optional<DocumentByNumber> byNumber;
  // Tell the user when byNumber is not there; false when the caller names
  // the missing documents of several calls at once.
  bool tellNotFound = true;
};

// Examines the documents of one kind: the one byNumber names, or, without
// it, every document from the kind's record pointer (from the first one when
// fullRescan) that is dated on or after the cut-off. Every path out of the
// call ends it the same way: the record pointer stored (unless byNumber named
// a document: a run by number leaves it as it was), the objects released, the
// connection closed, the summary shown and the window idle. An error from Sage ends the scan with a message; an error within one
// document is written into that document's row and the scan goes on.
// Returns what the call did.
RunOutcome ExplodeDocuments(EngineServices& services, const ExplodeCall& call);

// The cut-off day of an all-documents scan: today minus the look-back days,
// to the nearest whole day; a setting too large for a day number takes in
// every document.
int32_t CutOffDay(int32_t today, double lookBackDays);

// "1 Document Exploded", "N Documents Exploded"; with " (stopped)" after it
// when the run was stopped.
std::string ExplodedSummary(int count, bool stopped = false);

}  // namespace kitspan
