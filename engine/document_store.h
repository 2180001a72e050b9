// The one way a document reaches Sage, for an explosion, an Unexplode and a
// journal restore: one way of storing per library, chosen once per run. The
// run hands each document to its store and asks it to store what it holds
// and to commit; the store tells what became of each document. When the
// journal sees a document, when the library stores it, when the stored
// documents are committed and how long the company is held for writing are
// the store's alone.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/document_form.h"
#include "engine/journal_copy.h"
#include "engine/journal_recorder.h"
#include "engine/rebuild.h"
#include "lib/status.h"
#include "sage/document_kind.h"
#include "sage/sdo.h"

namespace kitspan {

// Documents the library may keep pending before the store commits them: few
// enough that a commit that fails loses little and holds other writers back
// briefly, enough that commits cost little per document.
inline constexpr size_t kDocumentsPerCommit = 64;
// The longest the store holds the company for writing before it commits:
// another run waits for the commit, and gives up after a few seconds.
inline constexpr std::chrono::milliseconds kLongestWriteHold{1000};

// A document as its result rows know it.
struct DocumentRow {
  std::string rowType;
  std::string number;
  int lastRow = -1;  // its last result row; -1 when it has none
};

// What became of the documents handed to a store (Store, Flush).
// Implemented by the run, which counts them and writes their rows.
class StoreOutcomes {
 public:
  virtual ~StoreOutcomes() = default;
  // Its Update returned true: stored once the next commit succeeds.
  virtual void Stored(const RebuiltDocument& document, int lastRow) = 0;
  // Its Update was refused: nothing of it is stored. The run makes its last
  // row say so (`lastRow` then that row).
  virtual void Refused(const RebuiltDocument& document, int& lastRow) = 0;
  // Not stored: its entry could not reach the disk.
  virtual void NotJournalled(const RebuiltDocument& document, int lastRow) = 0;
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
  // When not committed: the documents that are therefore not stored, in the
  // order they were stored.
  std::vector<DocumentRow> notStored;
};

// A recorded form written back in place of a document by a journal
// restore, with the header record that read the document: it stays on the
// document until the form is stored, so that the library refuses the store
// when someone else changed the document since.
struct PutBackForm {
  DocumentRow document;
  RecordedPosting restored;
  std::unique_ptr<SdoObject> read;
};

// What became of the forms handed to a store's PutBack, at once or once
// they were held (FlushPutBacks). Implemented by the restore.
class PutBackOutcomes {
 public:
  virtual ~PutBackOutcomes() = default;
  // Its Update returned true (`stored`: stored once the next commit
  // succeeds) or false (refused: nothing of it is stored).
  virtual void PutBack(const DocumentRow& document, bool stored) = 0;
  // Not stored: its entry could not reach the disk.
  virtual void NotJournalled(const DocumentRow& document) = 0;
};

class DocumentStore {
 public:
  virtual ~DocumentStore() = default;

  // Where the rebuild makes the journal's copy of each document
  // (RebuildDocument); null when the store keeps no journal.
  virtual JournalScratch* JournalRoom() { return nullptr; }

  // Takes the company for writing before a document is rebuilt, which waits
  // for another run to commit what it has pending; the hold lasts until the
  // next Commit. True when the company changed since the run last read it.
  // Raises SdoError when it cannot be taken.
  bool TakeForWriting();

  // A rebuilt document (RebuildDocument): journalled, when the store keeps a
  // journal, before it can be stored, then stored, telling `outcomes`, or
  // held (Flush). Fails, with nothing stored, when its entry could not be
  // written; `rebuilt.lastRow` is then its last row.
  virtual Status Store(RebuiltForm& rebuilt, StoreOutcomes& outcomes) = 0;
  // A recorded form written back in place of `document`, whose form is
  // `current` as read now (RecordedPosting): journalled as a rebuild is, then
  // stored at once. True when stored, false when refused; fails, with
  // nothing stored, when its entry could not be written.
  Result<bool> StoreRestored(const DocumentRow& document, const DocumentForm& current,
                             RecordedPosting& restored);
  // The same, with the current form read straight into the journal's text
  // (FormText), with its field names (lineFields empty when it has no
  // lines): a form read once for its look-up and its entry.
  Result<bool> StoreRestored(const DocumentRow& document,
                             const std::vector<std::string>& headerFields,
                             const std::vector<std::string>& lineFields, FormText& current,
                             RecordedPosting& restored);

  // A journal restore's form, the document's form as read now being
  // `current` in the journal's text with its field names (lineFields empty
  // when it has no lines): journalled, then stored, telling `outcomes`, as
  // StoreRestored does; or, over a library whose every Update stores (the
  // installed one) while the journal reads no stored document back, held
  // with its entry written but not yet known to be on the disk, so that a
  // group shares one wait for the disk (FlushPutBacks). Fails, with nothing
  // stored, when its entry could not be written.
  virtual Status PutBack(PutBackForm form, const std::vector<std::string>& headerFields,
                         const std::vector<std::string>& lineFields, FormText& current,
                         PutBackOutcomes& outcomes);
  // True when enough forms are held that FlushPutBacks is due.
  virtual bool PutBacksDue() const { return false; }
  // Stores the held forms once their entries are on the disk, telling
  // `outcomes` of each; when the entries cannot be made so, none is stored
  // (each NotJournalled) and the error is returned. An error from the
  // library is raised with the forms after the one it hit held.
  virtual Status FlushPutBacks(PutBackOutcomes& /*outcomes*/) { return Status::Ok(); }
  // Lets go of the held forms, none of them stored: their documents.
  virtual std::vector<DocumentRow> DropPutBacks() { return {}; }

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

  // True when enough documents were stored since the last commit, or the
  // company has been held for writing long enough, that Commit is due.
  bool CommitDue() const;
  // Commits the documents whose Updates returned true since the last
  // commit; with none, only lets go of a company taken for writing.
  CommitResult Commit();

 protected:
  DocumentStore(SdoWorkspace& workspace, const DocumentKind& kind, DocumentRecorder* recorder)
      : workspace_(workspace), kind_(kind), recorder_(recorder) {}

  // Stores a posting object: true when its Update returned true, noted
  // for the next commit. Once it is stored, hands the document as read
  // back to a recorder that asks for it (WantsStoredForm). `madeLines`: some
  // of its lines are component lines the rebuild made.
  bool Update(SdoObject& posting, const DocumentRow& document, bool madeLines);
  // Update of a rebuilt document, telling `outcomes`.
  void StoreNow(RebuiltForm& rebuilt, StoreOutcomes& outcomes);
  // Records a restored form's entry as the store records a rebuilt one.
  virtual Status RecordRestored(const std::string& number, const DocumentForm& current,
                                const std::string& afterFingerprint) = 0;
  virtual Status RecordRestored(const std::string& number,
                                const std::vector<std::string>& headerFields,
                                const std::vector<std::string>& lineFields, FormText& current,
                                const std::string& afterFingerprint) = 0;
  // What must be done before the documents stored since the last commit are.
  virtual CommitResult BeforeCommit() { return {}; }

  SdoWorkspace& workspace_;
  const DocumentKind& kind_;
  DocumentRecorder* const recorder_;

 private:
  // Documents whose Update returned true since the last commit.
  std::vector<DocumentRow> uncommitted_;
  // Since when the company has been taken for writing, until the next commit.
  std::optional<std::chrono::steady_clock::time_point> writeHeldSince_;
};

// The store of a run over `workspace`: with no `recorder`, each document
// is stored at once; with one, over a workspace whose Updates wait for its
// CommitUpdates (the stand-in), each is stored at once and its entry staged
// until the commit; otherwise (the installed library, whose Updates store)
// documents, a restore's forms too, are held in groups that share one wait
// for the journal's disk.
std::unique_ptr<DocumentStore> MakeDocumentStore(SdoWorkspace& workspace, const DocumentKind& kind,
                                                 DocumentRecorder* recorder);

}  // namespace kitspan
