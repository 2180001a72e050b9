// RunHost: what the engine needs of the window it runs in, and the values
// that go into an engine call (RunInputs) and come out of it (RunOutcome).
//
// The main window implements RunHost; so do kitspan-cli's console host
// (cli/console_run_host.h) and the recording host of tests
// (engine/testing/recording_run_host.h). Everything runs on the one thread
// that owns the window; the engine calls the host only from inside an engine
// call, and in the order the members below describe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/date.h"
#include "lib/message.h"

namespace kitspan {

// One row of the result list: "Type", "Number", "Code", "Description".
struct ResultRow {
  std::string type;  // "Inv", "Crd", "SO", "PO"
  std::string number;
  std::string code;
  std::string description;
  friend bool operator==(const ResultRow&, const ResultRow&) = default;
};

// What a check run (nothing written) learns about one selected document.
struct CheckedEntry {
  int lineNumber;
  std::string marker;  // "^^C", "^^A", "^^T1", "^^T2", "^^BL"
  std::string stockCode;
  std::string quantity;
  std::string text;
};
struct DocumentCheck {
  std::string type;
  std::string number;
  bool needsRewrite = false;
  bool oldExplosion = false;  // lines of an earlier explosion are left over
  std::vector<CheckedEntry> entries;
};

// Unexplode: documents of the call that hold an explosion the journal does
// not account for, while some of the kind's journal entries are damaged or
// some run of the kind is not known to have ended whole: any of them may
// have been exploded by a run whose entry for it is lost, so the Unexplode
// without the journal would be a guess.
struct UnaccountedDocuments {
  std::string kindName;  // "Invoice"
  int count = 0;
  std::string damage;  // the damaged lines or unfinished runs, for the user
  // Lines are damaged; false: runs are only unfinished (stopped, still
  // running, cut short at a line's end, or of an earlier version).
  bool damaged = true;
};

// The question the window asks with it.
Message UnexplodeWithoutJournalQuestion(const UnaccountedDocuments& documents);

class RunHost {
 public:
  virtual ~RunHost() = default;

  // --- The window's state during a call.

  // True at the start of every engine call, false at its end, whatever the
  // way out. While busy the window keeps disabled everything that could start
  // a command or change a run input: the command buttons, the number box, the
  // Unexplode box and the pop-up menu. The one control it may leave usable
  // is a Stop button (see StopRequested).
  virtual void SetBusy(bool busy) = 0;
  // The window brings its connection indicator up to date. afterTest is true
  // after a connection test of the window's own (start-up, the Data Path and
  // User Name commands): the test's result is then what to show. The engine
  // passes false, right after it has opened the connection and again at the
  // end of its call, when the connection is closed again; the window shows
  // what it holds as the state of the connection then, and nothing the
  // engine depends on.
  virtual void RefreshStatus(bool afterTest) = 0;
  // The hourglass mouse pointer while true, the default one otherwise.
  virtual void SetHourglass(bool hourglass) = 0;
  // Status bar panel 2: "Exploding Invoices", "Processing Invoice 1042", the
  // summary.
  virtual void SetStatusText(const std::string& text) = 0;
  // The progress bar; its minimum is always 0. A value above the maximum
  // never comes.
  virtual void SetProgressMaximum(int maximum) = 0;
  virtual void SetProgressValue(int value) = 0;

  // Lets pending window events run: repaints, and clicks on the controls
  // that SetBusy(true) left enabled. The engine calls it at the start of a
  // call and after every twentieth document it examines, never in the middle
  // of a document. Nothing that runs here may start a command, change the
  // run's inputs, close the connection or unload the window; the only effect
  // on the run that an event may have is to raise StopRequested.
  virtual void ProcessPendingEvents() = 0;
  // True once the user has asked the run request to stop (the window's Stop
  // button; Ctrl-C in kitspan-cli). The engine reads it right after each
  // ProcessPendingEvents in its scan; when it is true, the call ends after
  // the document in hand, stores the record pointer as if the scan had ended
  // there and says " (stopped)" after the summary; the run request makes no
  // further call. The window lowers it again when a run request begins.
  virtual bool StopRequested() = 0;

  // --- The run's inputs, read once per run request (ReadRunInputs).

  // The number box (txtOne) as typed, and the caption of its label (lblOne).
  virtual std::string NumberBoxText() = 0;
  virtual std::string NumberLabel() = 0;
  // The Unexplode box (chkUnx) is ticked.
  virtual bool UnexplodeTicked() = 0;

  // --- Reports.

  // Result list: rows are only added, and a row's description may be
  // replaced later in the same call. AddResultRow returns the row's index
  // for SetResultDescription.
  virtual int AddResultRow(const ResultRow& row) = 0;
  virtual void SetResultDescription(int row, const std::string& description) = 0;
  // A check run reports every selected document here instead of writing it.
  virtual void ReportCheck(const DocumentCheck& check) = 0;
  // Why a document was not saved, in words and naming it ("Invoice 12 was
  // changed by another user after it was read"): told once for each document
  // the library refused to store, right after its row says "ERROR - Order
  // Update Failed". The row keeps that text; the window shows the reason in
  // the status bar after the run's summary, kitspan-cli on standard error.
  virtual void ReportNotSaved(const std::string& /*reason*/) {}

  // Message boxes.
  virtual MessageBoxes& Ui() = 0;

  // Asked at most once per engine call, after its scan: true has the
  // documents unexploded without the journal (only Kitspan's own lines
  // removed); false leaves each as it is, with a row that says so. Unless
  // overridden: false.
  virtual bool UnexplodeWithoutJournal(const UnaccountedDocuments& /*documents*/) { return false; }
};

// What an engine call reads of the window, read once before its first
// document and the same for every call of one run request. The number box is
// not among them: the run request reads it once, into the document each
// engine call looks up (ExplodeCall::byNumber).
struct RunInputs {
  // Names the number in messages: "Invoice Number 1042 not found".
  std::string numberLabel = "Document Number";
  bool unexplode = false;  // remove explosions instead of adding them
  int32_t today = 0;       // the day the look-back period counts back from
};

// Says `description` of a document in its last result row, `lastRow`, or in
// a row of its own when it has none yet (-1). Returns the row it is in.
int DescribeInLastRow(RunHost& host, int lastRow, const std::string& rowType,
                      const std::string& number, const std::string& description);

// "The run stopped before changing Invoice 12": how a message begins when
// `work` ("run", "restore") ends before a document it was about to change.
std::string StoppedBeforeChanging(const std::string& work, const std::string& kindName,
                                  const std::string& number);
// The same, when the document's journal entry could not be written.
std::string StoppedForTheJournal(const std::string& work, const std::string& kindName,
                                 const std::string& number, const std::string& reason);

// The host's inputs now (all but the number box), with today's date from the
// clock.
RunInputs ReadRunInputs(RunHost& host, const Clock& clock);

// How an engine call ended.
enum class RunEnd {
  kCompleted,     // the scan ran to its end
  kNotConnected,  // the connection could not be opened; nothing was examined
  kNotFound,      // the number box names no document of the kind (a message says so
                  // unless the kind has no documents at all)
  kStopped,       // ended early at the user's request, after a whole document
  kFailed,        // an error from Sage ended the scan (message shown; `error`)
};

// What one engine call did.
struct RunOutcome {
  RunEnd end = RunEnd::kCompleted;
  int examined = 0;  // documents looked at
  int exploded = 0;  // documents rewritten and saved
  // Documents that needed a rewrite but were not saved: the save was refused
  // ("ERROR - Order Update Failed") or an error came part way through the
  // rebuild; each has a row that says so.
  int saveFailures = 0;
  // Documents that could not be read or expanded, so were left as they were;
  // each has a row that says why.
  int documentErrors = 0;
  std::string error;  // kFailed: what Sage said
  // The settings table (with the record pointer) could not be stored at the
  // end of a call; the reason was shown.
  bool optionsNotSaved = false;
  // Unexplode: documents left as they were because the journal, damaged
  // or unfinished, could not account for them (UnexplodeWithoutJournal said
  // no); each has a row. `journalDamage` names the damaged lines or the
  // unfinished runs; `journalDamaged`: some lines are damaged.
  int journalRefusals = 0;
  std::string journalDamage;
  bool journalDamaged = false;
};

}  // namespace kitspan
