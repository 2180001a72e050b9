#include "engine/document_store.h"

#include <exception>
#include <utility>

namespace kitspan {
namespace {

// How many rebuilt documents share one wait for the journal's disk.
constexpr size_t kDocumentsPerJournalFlush = 50;

// What every store does alike: store a posting object, writing the row of
// a refused one, and commit.
class StoreBase : public DocumentStore {
 public:
  StoreBase(SdoWorkspace& workspace, const DocumentKind& kind, RunHost& host,
            DocumentRecorder* recorder)
      : workspace_(workspace), kind_(kind), host_(host), recorder_(recorder) {}

  Result<bool> StoreRestored(const std::string& number, const DocumentForm& current,
                             RecordedPosting& restored) override {
    if (recorder_) {
      const Status recorded = RecordRestored(number, current, restored.afterFingerprint);
      if (!recorded.ok()) return recorded;
    }
    // Every field of a recorded form is written: it vouches for no made line.
    return UpdateDocument(workspace_, kind_, recorder_, *restored.posting, number, false);
  }

  CommitResult Commit(bool pending) override {
    if (!pending) {
      // Nothing to store, but the company is let go for other writers.
      try {
        workspace_.CommitUpdates();
      } catch (const std::exception&) {
        // Nothing of this run's was pending.
      }
      return {};
    }
    if (CommitResult before = BeforeCommit(); before.kind != CommitResult::kCommitted)
      return before;
    try {
      workspace_.CommitUpdates();
    } catch (const std::exception& error) {
      return {CommitResult::kNotCommitted, error.what()};
    }
    return {};
  }

 protected:
  // Records a restored form's entry as the store records a rebuilt one.
  virtual Status RecordRestored(const std::string& number, const DocumentForm& current,
                                const std::string& afterFingerprint) = 0;
  // What must be done before the documents stored since the last commit are.
  virtual CommitResult BeforeCommit() { return {}; }

  // Stores the rebuilt document: true when saved; false, with its last row
  // saying so, when the save was refused.
  bool Update(RebuiltForm& rebuilt) {
    if (UpdateDocument(workspace_, kind_, recorder_, *rebuilt.posting, rebuilt.document.number,
                       rebuilt.madeLines)) {
      return true;
    }
    const RebuiltDocument& document = rebuilt.document;
    rebuilt.lastRow =
        DescribeInLastRow(host_, rebuilt.lastRow, document.rowType, document.number, kUpdateFailed);
    return false;
  }
  StoreResult Stored(RebuiltForm& rebuilt) {
    return Update(rebuilt) ? StoreResult::kStored : StoreResult::kRefused;
  }
  // The rebuilt document's entry, staged or on the disk.
  Status Record(RebuiltForm& rebuilt, bool staged) {
    JournalCopyOfDocument& copy = *rebuilt.journal;
    return recorder_->Record(rebuilt.document.number, *copy.headerFields, *copy.lineFields,
                             *copy.before, copy.afterFingerprint, staged);
  }

  SdoWorkspace& workspace_;
  const DocumentKind& kind_;
  RunHost& host_;
  DocumentRecorder* const recorder_;
};

// No journal: each document is stored as it is rebuilt.
class StoreAtOnce final : public StoreBase {
 public:
  using StoreBase::StoreBase;
  Result<StoreResult> Store(RebuiltForm& rebuilt) override { return Stored(rebuilt); }

 private:
  Status RecordRestored(const std::string&, const DocumentForm&, const std::string&) override {
    return Status::Ok();
  }
};

// A journal over a library whose Updates wait for the commit (the stand-in):
// each document is stored as it is rebuilt, its entry staged, and the
// entries are on the disk before the commit that stores the documents.
class StoreStagedUntilCommit final : public StoreBase {
 public:
  using StoreBase::StoreBase;
  Result<StoreResult> Store(RebuiltForm& rebuilt) override {
    if (const Status recorded = Record(rebuilt, true); !recorded.ok()) return recorded;
    return Stored(rebuilt);
  }

 private:
  Status RecordRestored(const std::string& number, const DocumentForm& current,
                        const std::string& afterFingerprint) override {
    return recorder_->Stage(number, current, afterFingerprint);
  }
  CommitResult BeforeCommit() override {
    if (const Status flushed = recorder_->Flush(); !flushed.ok()) {
      workspace_.DiscardUpdates();
      return {CommitResult::kNotJournalled, flushed.message()};
    }
    return {};
  }
};

// A journal over a library whose every Update stores its document (the
// installed library): rebuilt documents are held, their entries written but
// not yet known to be on the disk, so that one wait for the disk serves a
// group of them; each is stored after it. While the journal reads stored
// documents back, each is stored at once after its entry reached the disk.
class StoreAfterJournalFlush final : public StoreBase {
 public:
  using StoreBase::StoreBase;
  Result<StoreResult> Store(RebuiltForm& rebuilt) override {
    const bool holds = !recorder_->WantsStoredForm();
    if (const Status recorded = Record(rebuilt, holds); !recorded.ok()) return recorded;
    if (!holds) return Stored(rebuilt);
    rebuilt.journal.reset();  // its copy serves the next rebuild
    held_.push_back(std::move(rebuilt));
    return StoreResult::kHeld;
  }
  bool FlushDue() const override { return held_.size() >= kDocumentsPerJournalFlush; }
  size_t Held() const override { return held_.size(); }
  void Drop() override { held_.clear(); }

  Status Flush(StoreOutcomes& outcomes) override {
    if (held_.empty()) return Status::Ok();
    if (const Status flushed = recorder_->Flush(); !flushed.ok()) {
      std::vector<RebuiltForm> batch = std::move(held_);
      held_.clear();
      for (const RebuiltForm& each : batch) outcomes.NotJournalled(each.document, each.lastRow);
      return flushed;
    }
    size_t done = 0;
    try {
      for (; done < held_.size(); ++done) {
        RebuiltForm& each = held_[done];
        if (Update(each)) {
          outcomes.Stored(each.document, each.lastRow);
        } else {
          outcomes.Refused(each.document);
        }
        // Let go of the posting object while its memory is still in the cache.
        each.posting.reset();
      }
    } catch (const std::exception&) {
      held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(done) + 1);
      throw;
    }
    held_.clear();
    return Status::Ok();
  }

 private:
  Status RecordRestored(const std::string& number, const DocumentForm& current,
                        const std::string& afterFingerprint) override {
    return recorder_->Record(number, current, afterFingerprint);
  }

  std::vector<RebuiltForm> held_;
};

}  // namespace

std::unique_ptr<DocumentStore> MakeDocumentStore(SdoWorkspace& workspace, const DocumentKind& kind,
                                                 RunHost& host, DocumentRecorder* recorder) {
  if (!recorder) return std::make_unique<StoreAtOnce>(workspace, kind, host, recorder);
  if (workspace.UpdatesWaitForCommit())
    return std::make_unique<StoreStagedUntilCommit>(workspace, kind, host, recorder);
  return std::make_unique<StoreAfterJournalFlush>(workspace, kind, host, recorder);
}

}  // namespace kitspan
