// Where a run's rebuilt documents go: one way of storing them per library,
// chosen once per run. The run hands each document to its store, asks it to
// store what it holds and to commit, and learns what became of each
// document; when the journal sees a document and when the library stores it
// is the store's alone.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/document_form.h"
#include "engine/journal_recorder.h"
#include "engine/rebuild.h"
#include "lib/status.h"
#include "sage/document_kind.h"
#include "sage/sdo.h"

namespace kitspan {

// What became of documents a store held until the journal's disk (Flush).
// Implemented by the run, which counts them and writes their rows.
class StoreOutcomes {
 public:
  virtual ~StoreOutcomes() = default;
  // Its Update returned true.
  virtual void Stored(const RebuiltDocument& document, int lastRow) = 0;
  // Its Update was refused; its last row says so already.
  virtual void Refused(const RebuiltDocument& document) = 0;
  // Not stored: its entry could not reach the disk.
  virtual void NotJournalled(const RebuiltDocument& document, int lastRow) = 0;
};

// What a store did with a document handed to it.
enum class StoreResult {
  kStored,   // its Update returned true
  kRefused,  // its Update was refused; its last row says so
  kHeld,     // held for the journal's disk; Flush tells what became of it
};

// What a commit of the documents stored since the last one came to.
struct CommitResult {
  enum Kind {
    kCommitted,      // stored, or nothing to store
    kNotJournalled,  // their entries could not reach the disk: none is stored
    kNotCommitted,   // the library could not store them: none is stored
  };
  Kind kind = kCommitted;
  std::string reason;  // why not, when not committed
};

class DocumentStore {
 public:
  virtual ~DocumentStore() = default;

  // A rebuilt document (RebuildDocument): journalled, when the run keeps a
  // journal, before it can be stored, then stored or held. Fails, with
  // nothing stored, when its entry could not be written; `rebuilt.lastRow`
  // is then its last row.
  virtual Result<StoreResult> Store(RebuiltForm& rebuilt) = 0;
  // A recorded form written back in place of document `number`, whose form
  // is `current` as read now (RecordedPosting): journalled as a rebuild is,
  // then stored at once. True when stored, false when refused; fails, with
  // nothing stored, when its entry could not be written.
  virtual Result<bool> StoreRestored(const std::string& number, const DocumentForm& current,
                                     RecordedPosting& restored) = 0;
  // True when enough documents are held that Flush is due.
  virtual bool FlushDue() const { return false; }
  // Stores the documents held for the journal's disk, once their entries
  // are on it, telling `outcomes` what became of each. When the entries
  // cannot be made so, none is stored and the error is returned. An error
  // from the library stops the stores; it is raised with the documents
  // after the one it hit held, and the one it hit let go.
  virtual Status Flush(StoreOutcomes& /*outcomes*/) { return Status::Ok(); }
  // How many documents are held.
  virtual size_t Held() const { return 0; }
  // Lets go of the held documents: none of them is stored.
  virtual void Drop() {}
  // Commits the documents whose Updates returned true since the last
  // commit (`pending`: there are some; else only the company is let go for
  // other writers).
  virtual CommitResult Commit(bool pending) = 0;
};

// The store of a run over `workspace`: with no `recorder`, each document
// is stored at once; with one, over a workspace whose Updates wait for its
// CommitUpdates (the stand-in), each is stored at once and its entry staged
// until the commit; otherwise (the installed library, whose Updates store)
// documents are held in groups that share one wait for the journal's disk.
std::unique_ptr<DocumentStore> MakeDocumentStore(SdoWorkspace& workspace, const DocumentKind& kind,
                                                 RunHost& host, DocumentRecorder* recorder);

}  // namespace kitspan
