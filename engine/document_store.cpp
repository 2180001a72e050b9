#include "engine/document_store.h"

#include <exception>
#include <utility>


namespace kitspan {
namespace {

// How many rebuilt documents share one wait for the journal's disk.
constexpr size_t kDocumentsPerJournalFlush = 50;

}  // namespace

bool DocumentStore::TakeForWriting() {
  const bool changed = workspace_.TakeForWriting();
  if (!writeHeldSince_) writeHeldSince_ = std::chrono::steady_clock::now();
  return changed;
}

Result<bool> DocumentStore::StoreRestored(const DocumentRow& document,
                                          const DocumentForm& current,
                                          RecordedPosting& restored) {
  if (recorder_) {
    const Status recorded = RecordRestored(document.number, current, restored.afterFingerprint);
    if (!recorded.ok()) return recorded;
  }
  // Every field of a recorded form is written: it vouches for no made line.
  return Update(*restored.posting, document, false);
}

Result<bool> DocumentStore::StoreRestored(const DocumentRow& document,
                                          const std::vector<std::string>& headerFields,
                                          const std::vector<std::string>& lineFields,
                                          FormText& current, RecordedPosting& restored) {
  if (recorder_) {
    const Status recorded = RecordRestored(document.number, headerFields, lineFields, current,
                                           restored.afterFingerprint);
    if (!recorded.ok()) return recorded;
  }
  return Update(*restored.posting, document, false);
}

Status DocumentStore::PutBack(PutBackForm form, const std::vector<std::string>& headerFields,
                              const std::vector<std::string>& lineFields, FormText& current,
                              PutBackOutcomes& outcomes) {
  const Result<bool> stored =
      StoreRestored(form.document, headerFields, lineFields, current, form.restored);
  if (!stored.ok()) return stored.status();
  outcomes.PutBack(form.document, *stored);
  return Status::Ok();
}

bool DocumentStore::CommitDue() const {
  return uncommitted_.size() >= kDocumentsPerCommit ||
         (writeHeldSince_ &&
          std::chrono::steady_clock::now() - *writeHeldSince_ >= kLongestWriteHold);
}

CommitResult DocumentStore::Commit() {
  const bool held = writeHeldSince_.has_value();
  writeHeldSince_.reset();
  if (uncommitted_.empty()) {
    // Nothing to store, but the company is let go for other writers.
    if (held) {
      try {
        workspace_.CommitUpdates();
      } catch (const std::exception&) {
        // Nothing of this run's was pending.
      }
    }
    return {};
  }
  std::vector<DocumentRow> stored = std::move(uncommitted_);
  uncommitted_.clear();
  CommitResult committed = BeforeCommit();
  if (committed.kind == CommitResult::kCommitted) {
    try {
      workspace_.CommitUpdates();
    } catch (const std::exception& error) {
      committed = {CommitResult::kNotCommitted, error.what(), {}};
    }
  }
  if (committed.kind != CommitResult::kCommitted) committed.notStored = std::move(stored);
  return committed;
}

bool DocumentStore::Update(SdoObject& posting, const DocumentRow& document, bool madeLines) {
  if (!posting.Update()) return false;
  // Pending from here, whatever the read-back below does: the next commit
  // writes its entry to the disk first. A library whose Updates wait for
  // the commit holds the company for writing from its first Update.
  uncommitted_.push_back(document);
  if (!writeHeldSince_) writeHeldSince_ = std::chrono::steady_clock::now();
  if (recorder_ && recorder_->WantsStoredForm()) {
    std::unique_ptr<SdoObject> header = workspace_.CreateObject(kind_.headerObject);
    // Found by the number the posting was stored under, as it holds it.
    header->SetField(kind_.numberField, posting.Header().Field(kind_.numberField));
    if (header->Find(false)) {
      std::unique_ptr<SdoObject> lines = header->Link();
      recorder_->Confirm(document.number, ReadDocumentForm(*header, *lines), madeLines);
    }
  }
  return true;
}

void DocumentStore::StoreNow(RebuiltForm& rebuilt, StoreOutcomes& outcomes) {
  const RebuiltDocument& document = rebuilt.document;
  if (Update(*rebuilt.posting, DocumentRow{document.rowType, document.number, rebuilt.lastRow},
             rebuilt.madeLines)) {
    outcomes.Stored(document, rebuilt.lastRow);
  } else {
    outcomes.Refused(document, rebuilt.lastRow);
  }
}

namespace {

// The rebuilt document's entry, staged or on the disk.
Status RecordRebuilt(DocumentRecorder& recorder, RebuiltForm& rebuilt, bool staged) {
  JournalCopyOfDocument& copy = *rebuilt.journal;
  return recorder.Record(rebuilt.document.number, *copy.headerFields, *copy.lineFields,
                         *copy.before, copy.afterFingerprint, staged);
}

// No journal: each document is stored as it is rebuilt.
class StoreAtOnce final : public DocumentStore {
 public:
  StoreAtOnce(SdoWorkspace& workspace, const DocumentKind& kind)
      : DocumentStore(workspace, kind, nullptr) {}
  Status Store(RebuiltForm& rebuilt, StoreOutcomes& outcomes) override {
    StoreNow(rebuilt, outcomes);
    return Status::Ok();
  }

 private:
  Status RecordRestored(const std::string&, const DocumentForm&, const std::string&) override {
    return Status::Ok();
  }
  Status RecordRestored(const std::string&, const std::vector<std::string>&,
                        const std::vector<std::string>&, FormText&, const std::string&) override {
    return Status::Ok();
  }
};

// What a store that keeps a journal has: the room of the journal's copies.
class JournalledStore : public DocumentStore {
 public:
  JournalledStore(SdoWorkspace& workspace, const DocumentKind& kind, DocumentRecorder& recorder)
      : DocumentStore(workspace, kind, &recorder), journal_(recorder) {
    room_.print = recorder.PrintForm();
  }
  JournalScratch* JournalRoom() override { return &room_; }

 protected:
  DocumentRecorder& journal_;

 private:
  JournalScratch room_;
};

// A journal over a library whose Updates wait for the commit (the stand-in):
// each document is stored as it is rebuilt, its entry staged, and the
// entries are on the disk before the commit that stores the documents.
class StoreStagedUntilCommit final : public JournalledStore {
 public:
  using JournalledStore::JournalledStore;
  Status Store(RebuiltForm& rebuilt, StoreOutcomes& outcomes) override {
    if (const Status recorded = RecordRebuilt(journal_, rebuilt, true); !recorded.ok())
      return recorded;
    StoreNow(rebuilt, outcomes);
    return Status::Ok();
  }

 private:
  Status RecordRestored(const std::string& number, const DocumentForm& current,
                        const std::string& afterFingerprint) override {
    return journal_.Stage(number, current, afterFingerprint);
  }
  Status RecordRestored(const std::string& number, const std::vector<std::string>& headerFields,
                        const std::vector<std::string>& lineFields, FormText& current,
                        const std::string& afterFingerprint) override {
    return journal_.Record(number, headerFields, lineFields, current, afterFingerprint, true);
  }
  CommitResult BeforeCommit() override {
    if (const Status flushed = journal_.Flush(); !flushed.ok()) {
      workspace_.DiscardUpdates();
      return {CommitResult::kNotJournalled, flushed.message(), {}};
    }
    return {};
  }
};

// A journal over a library whose every Update stores its document (the
// installed library): rebuilt documents are held, their entries written but
// not yet known to be on the disk, so that one wait for the disk serves a
// group of them; each is stored after it. While the journal reads stored
// documents back, each is stored at once after its entry reached the disk.
class StoreAfterJournalFlush final : public JournalledStore {
 public:
  using JournalledStore::JournalledStore;
  Status Store(RebuiltForm& rebuilt, StoreOutcomes& outcomes) override {
    const bool holds = !journal_.WantsStoredForm();
    if (const Status recorded = RecordRebuilt(journal_, rebuilt, holds); !recorded.ok())
      return recorded;
    if (!holds) {
      StoreNow(rebuilt, outcomes);
      return Status::Ok();
    }
    rebuilt.journal.reset();  // its copy's room serves the next rebuild
    held_.push_back(std::move(rebuilt));
    return Status::Ok();
  }
  Status PutBack(PutBackForm form, const std::vector<std::string>& headerFields,
                 const std::vector<std::string>& lineFields, FormText& current,
                 PutBackOutcomes& outcomes) override {
    if (journal_.WantsStoredForm())
      return DocumentStore::PutBack(std::move(form), headerFields, lineFields, current, outcomes);
    if (const Status recorded = journal_.Record(form.document.number, headerFields, lineFields,
                                                current, form.restored.afterFingerprint, true);
        !recorded.ok())
      return recorded;
    putBacks_.push_back(std::move(form));
    return Status::Ok();
  }
  bool PutBacksDue() const override { return putBacks_.size() >= kDocumentsPerJournalFlush; }
  Status FlushPutBacks(PutBackOutcomes& outcomes) override {
    if (putBacks_.empty()) return Status::Ok();
    if (const Status flushed = journal_.Flush(); !flushed.ok()) {
      std::vector<PutBackForm> batch = std::move(putBacks_);
      putBacks_.clear();
      for (const PutBackForm& each : batch) outcomes.NotJournalled(each.document);
      return flushed;
    }
    size_t done = 0;
    try {
      for (; done < putBacks_.size(); ++done) {
        PutBackForm& each = putBacks_[done];
        // Every field of a recorded form is written: it vouches for no made line.
        const bool stored = Update(*each.restored.posting, each.document, false);
        each.restored.posting.reset();
        each.read.reset();
        outcomes.PutBack(each.document, stored);
      }
    } catch (const std::exception&) {
      putBacks_.erase(putBacks_.begin(), putBacks_.begin() + static_cast<std::ptrdiff_t>(done) + 1);
      throw;
    }
    putBacks_.clear();
    return Status::Ok();
  }
  std::vector<DocumentRow> DropPutBacks() override {
    std::vector<DocumentRow> dropped;
    for (const PutBackForm& each : putBacks_) dropped.push_back(each.document);
    putBacks_.clear();
    return dropped;
  }

  bool FlushDue() const override { return held_.size() >= kDocumentsPerJournalFlush; }
  size_t Held() const override { return held_.size(); }
  void Drop() override { held_.clear(); }

  Status Flush(StoreOutcomes& outcomes) override {
    if (held_.empty()) return Status::Ok();
    if (const Status flushed = journal_.Flush(); !flushed.ok()) {
      std::vector<RebuiltForm> batch = std::move(held_);
      held_.clear();
      for (const RebuiltForm& each : batch) outcomes.NotJournalled(each.document, each.lastRow);
      return flushed;
    }
    size_t done = 0;
    try {
      for (; done < held_.size(); ++done) {
        RebuiltForm& each = held_[done];
        StoreNow(each, outcomes);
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
    return journal_.Record(number, current, afterFingerprint);
  }
  Status RecordRestored(const std::string& number, const std::vector<std::string>& headerFields,
                        const std::vector<std::string>& lineFields, FormText& current,
                        const std::string& afterFingerprint) override {
    return journal_.Record(number, headerFields, lineFields, current, afterFingerprint, false);
  }

  std::vector<RebuiltForm> held_;
  std::vector<PutBackForm> putBacks_;  // a restore's forms, held as `held_` is
};

}  // namespace

std::unique_ptr<DocumentStore> MakeDocumentStore(SdoWorkspace& workspace, const DocumentKind& kind,
                                                 DocumentRecorder* recorder) {
  if (!recorder) return std::make_unique<StoreAtOnce>(workspace, kind);
  if (workspace.UpdatesWaitForCommit())
    return std::make_unique<StoreStagedUntilCommit>(workspace, kind, *recorder);
  return std::make_unique<StoreAfterJournalFlush>(workspace, kind, *recorder);
}

}  // namespace kitspan
