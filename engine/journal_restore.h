// A journal run's documents as recorded beside the same documents now, and
// putting them back: what `kitspan-cli journal show` and `journal restore`
// do, kept free of any console so that the window can offer them too.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "engine/journal_reader.h"
#include "engine/journal_recorder.h"
#include "lib/status.h"
#include "sage/document_kind.h"
#include "sage/sdo.h"

namespace kitspan {

// "Inv" or "Crd" for an invoice form by its INVOICE_TYPE_CODE; the kind's
// code for orders.
std::string RowTypeOf(const DocumentKind& kind, const DocumentForm& form);

// The journal file of the run named `run` in `folder`: its whole name, or
// the beginning of only one run's name (of the kind `kind` when given, so
// that a beginning shared by the runs of one request over every kind names
// one of them). Fails when there is no such run, or listing the runs
// (their names, kinds and start times) when more than one begins so.
Result<std::filesystem::path> FindJournalRun(const std::filesystem::path& folder,
                                             const std::string& run, std::string_view kind = {});
// The same, with the run's state as ListJournalRuns gives it; a run named in
// full costs the reading of its own file only, as much of it as `reading`
// says (a run named by a beginning is read as ListJournalRuns reads it).
Result<JournalRunSummary> FindJournalRunSummary(
    const std::filesystem::path& folder, const std::string& run, std::string_view kind = {},
    SummaryReading reading = SummaryReading::kEntries);

// One document of a run: as the run read it, and as it is stored now.
struct JournalDocument {
  std::string rowType;  // "Inv", "Crd", "SO", "PO"
  std::string number;
  DocumentForm before;
  std::optional<DocumentForm> now;  // none when the document is no longer there
  // The stored document is the one the run stored: nobody changed it since.
  bool unchangedSinceRun = false;
  // The stored document is as the run read it: the run did not store it
  // (Sage refused), or it was put back since.
  bool asBeforeRun = false;
  // The entry cannot be used: `before` and `now` are empty, and `number`
  // is what the damaged line seems to name ("" when nothing can be read).
  std::optional<JournalDamage> damage;
};

// Calls `each` with every document the run recorded (only `number` when
// given), in the run's order, reading the run's file one entry at a time;
// a damaged entry comes in its place with its damage (with `number`, when
// it names that document or none that can be read). Fails when the file
// cannot be read, its run line is damaged or its kind is unknown; throws
// SdoError from the data calls.
Status ForEachJournalDocument(SdoWorkspace& workspace, const std::filesystem::path& runFile,
                              const std::optional<std::string>& number,
                              const std::function<void(const JournalRunHeader&)>& header,
                              const std::function<void(const JournalDocument&)>& each);

enum class RestoreVerdict {
  kRestored,              // put back as the run read it
  kChangedSince,          // changed since the run: left alone
  kAsBefore,              // as the run read it already (put back since, or never stored)
  kRefused,               // the library refused to store it (a posted invoice, a locked one)
  kNotThere,              // no longer in the company
  kNotJournalled,         // its own journal entry could not be written: left alone
  kDamaged,               // its entry in the run's file cannot be used: left alone
  kChangedWhileRestoring,  // changed by someone else after the restore read it
  kNoEntry                // the run changed documents whose entries are not in its file
};

// The verdict a restore gives the documents of a damaged or missing entry.
RestoreVerdict VerdictOfDamage(const JournalDamage& damage);

// What the run's file says of documents it has no entry for: the damage
// of a file that ends before its end line (the run was stopped, is still
// running, or the file was cut short), whatever it changed after its last
// whole entry being unknown; none for a file that shows its run ended, or
// for an earlier version's, which never had an end line.
std::optional<JournalDamage> UnknownEndOf(const JournalFileState& state);

struct RestoredDocument {
  std::string rowType;
  std::string number;  // kDamaged: what the damaged line seems to name, or ""
  RestoreVerdict verdict = RestoreVerdict::kRestored;
  std::string reason;  // for kRefused, kNotJournalled and kDamaged: why
  uint64_t line = 0;   // kDamaged: the line of the run's file
};

struct RestoreCounts {
  int restored = 0;
  int changedSince = 0;  // kChangedWhileRestoring too
  int asBefore = 0;
  int refused = 0;
  int notThere = 0;
  int damaged = 0;
  int noEntry = 0;
  // The run stored none of its documents: none of its entries is used,
  // and no document is heard of. `failed`: how many it journalled.
  bool nothingStored = false;
  uint64_t failed = 0;
  // What the reading of the run's file found (its damage with it).
  JournalFileState read;
};

// The texts the restore's result rows carry for each verdict.
std::string RestoreVerdictText(const RestoredDocument& document);

// Puts back the documents of the run (only `number` when given) that nobody
// changed since the run stored them, each as the run read it, and leaves the
// others alone: a document is stored only while it is as the restore read
// it (the library refuses it otherwise), and a damaged entry is never
// applied; every document put back is journalled first, in a run of
// its own (mode "restore"). The whole run is accounted for: entries
// damaged or missing each come as such, and a file that ends before its
// end line ends with a kNoEntry for what followed. A run that stored
// nothing is not restored at all (nothingStored). `each` hears of every
// document, in the run's order: the documents are stored in groups as a run
// stores them, and each is told restored only once its group is stored. A
// journal that cannot be written ends the restore there, its group's
// documents told so; the restore then fails, as it does when the run's file
// cannot be read. `stop`, when given and true between documents, ends it
// early. Throws SdoError from the data calls, and when Sage cannot store a
// group, after telling its documents.
Result<RestoreCounts> RestoreJournalRun(SdoWorkspace& workspace, const JournalSettings& journal,
                                        const std::filesystem::path& runFile,
                                        const std::optional<std::string>& number,
                                        const std::function<void(const RestoredDocument&)>& each,
                                        const std::function<bool()>& stop = {});

}  // namespace kitspan
