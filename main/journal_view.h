// What the journal window (frmJournal) shows of the company's journal: its
// runs and a run's documents, as rows. The window reads the journal only
// through the two functions here, by way of a JournalSource.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/journal_restore.h"
#include "lib/status.h"
#include "sage/sdo.h"

namespace kitspan {

// One run of the journal.
struct JournalRunRow {
  std::string run;   // the run's name
  std::string when;  // its start in local time: "18/12/2026 21:11"
  std::string user;
  std::string kind;  // "Inv", "SO", "PO"
  std::string mode;  // "explode", "Unexplode", "restore"
  int documents = 0;
  // As `kitspan-cli journal list` says it: "complete", "stopped" or
  // "damaged: N entries unreadable".
  std::string state;
  std::filesystem::path file;
  // The run stored none of its documents ("nothing stored: N failed"):
  // none of them is to be restored.
  bool nothingStored = false;
  friend bool operator==(const JournalRunRow&, const JournalRunRow&) = default;
};

// The runs of the company at `dataPath`, newest first; none when it keeps
// no journal. `dateSeparator` is the locale's.
std::vector<JournalRunRow> JournalRunsOf(const std::string& dataPath,
                                         const std::string& dateSeparator);

// One document of a run, beside the same document now.
struct JournalDocumentRow {
  std::string type;  // "Inv", "Crd", "SO", "PO"
  std::string number;
  // What a restore would do: "restore", "changed since the run", "as before
  // already", "no longer there", "never stored by the run", "entry damaged -
  // not restored" or "no readable entry - not restored" (its number is then
  // what the damaged line seems to name, or "?").
  std::string restore;
  int linesBefore = 0;
  double totalBefore = 0;  // the lines' NET_AMOUNT, rounded
  // The document as it is now; none when it is no longer there.
  std::optional<int> linesNow;
  std::optional<double> totalNow;
  bool restorable = false;
  bool damaged = false;  // its entry cannot be used: nothing is known of it
  friend bool operator==(const JournalDocumentRow&, const JournalDocumentRow&) = default;
};

// The documents of the run, in its order. Fails when the run's file cannot
// be read or Sage reports an error.
Result<std::vector<JournalDocumentRow>> JournalDocumentsOf(SdoWorkspace& workspace,
                                                           const JournalRunRow& run);

// Where frmJournal finds the runs and their documents.
class JournalSource {
 public:
  virtual ~JournalSource() = default;
  virtual std::vector<JournalRunRow> Runs() = 0;
  // Reads the documents now (a login to Sage).
  virtual Result<std::vector<JournalDocumentRow>> Documents(const JournalRunRow& run) = 0;
};

}  // namespace kitspan
