#include "engine/journal_restore.h"

#include <algorithm>
#include <deque>
#include <fstream>
#include <system_error>

#include "engine/document_store.h"
#include "engine/fingerprint.h"
#include "engine/journal_codec.h"
#include "engine/rebuild.h"
#include "lib/file.h"
#include "lib/number.h"
#include "lib/text.h"

namespace kitspan {
namespace {

namespace fs = std::filesystem;

// The document `number` of the kind as stored now, read through a header
// record that stays on it: while it does, the library knows what was read
// and refuses to store over a document changed since, as it does for an
// explosion. `form` is none when the document is not there.
struct StoredDocument {
  std::unique_ptr<SdoObject> record;
  std::optional<DocumentForm> form;
};

// A number that does not fit 32 bits is treated like a document that is not there. The header
// record travels out with the result, while the record of the lines is released on return.
StoredDocument StoredForm(SdoWorkspace& workspace, const DocumentKind& kind,
                          const std::string& number) {
  StoredDocument stored;
  const Result<int32_t> key = ToInt32(NumberValue(number));
  if (!key.ok()) return stored;
  stored.record = workspace.CreateObject(kind.headerObject);
  stored.record->SetField(kind.numberField, *key);
  if (!stored.record->Find(false)) return stored;
  std::unique_ptr<SdoObject> lines = stored.record->Link();
  stored.form = ReadDocumentForm(*stored.record, *lines);
  return stored;
}

// The document as stored now, read once for the restore: through a header
// record that stays on it, as StoredForm reads it, into the journal's text
// (its form as read, for the restore's own entry) and into the bytes of its
// fingerprint, in the form of the run's file. The field names are read once
// for the restore.
class CurrentDocument {
 public:
  // False, with no record kept, when the document is not there. Throws
  // SdoError from the data calls.
  bool Read(SdoWorkspace& workspace, const DocumentKind& kind, const std::string& number,
            FingerprintForm form) {
    record.reset();
    text.Clear();
    header_.Clear();
    items_.Clear();
    lines_ = 0;
    const Result<int32_t> key = ToInt32(NumberValue(number));
    if (!key.ok()) return false;
    record = workspace.CreateObject(kind.headerObject);
    record->SetField(kind.numberField, *key);
    if (!record->Find(false)) {
      record.reset();
      return false;
    }
    if (!headerNames_) headerNames_ = record->FieldNames();
    for (const std::string& name : *headerNames_) {
      const Variant value = record->Field(name);
      text.HeaderValue(value);
      header_.Value(value);
    }
    std::unique_ptr<SdoObject> lines = record->Link();
    ForEachLine(*lines, [&](int32_t) {
      if (!lineNames_) lineNames_ = lines->FieldNames();
      ++lines_;
      text.BeginLine();
      items_.Count(lineNames_->size());
      for (const std::string& name : *lineNames_) {
        const Variant value = lines->Field(name);
        text.LineValue(value);
        items_.Value(value);
      }
      const std::string line = lines->Text();
      text.EndLine(line);
      items_.Bytes(line);
    });
    print = FingerprintInOrder(
        form, *headerNames_, headerNames_->size(),
        [&](FingerprintBuilder& hash) { hash.AddPart(header_); }, lineFields(), lines_,
        [&](FingerprintBuilder& hash) { hash.AddPart(items_); });
    return true;
  }

  const std::vector<std::string>& headerFields() const { return *headerNames_; }
  // Empty when it has no lines, as a DocumentForm's.
  const std::vector<std::string>& lineFields() const {
    static const std::vector<std::string> none;
    return lines_ > 0 ? *lineNames_ : none;
  }

  std::unique_ptr<SdoObject> record;  // on the document while it is there
  FormText text;
  std::string print;  // FormFingerprint of its form, in the form asked for

 private:
  std::optional<std::vector<std::string>> headerNames_;
  std::optional<std::vector<std::string>> lineNames_;
  FingerprintPart header_;
  FingerprintPart items_;
  uint64_t lines_ = 0;
};

// Whether the damage of a run's file concerns the document asked for: one
// it names, or one whose number cannot be read.
bool Concerns(const JournalDamage& damage, const std::optional<std::string>& number) {
  // When 115 is asked for, damage naming 115 or no document at all concerns it, but damage naming
  // 116 does not.
  return !number || damage.number.empty() || damage.number == *number;
}

// `form`: that of the fingerprints of the entry's file.
bool IsTheFormTheRunStored(const JournalEntry& entry, const DocumentForm& now,
                           FingerprintForm form) {
  const std::string print = FormFingerprint(now, form);
  return !print.empty() && (print == entry.afterFingerprint || print == entry.storedFingerprint);
}

// True when the file's last line is an end line that says the run stored
// some of its documents, or wrote none: read from the file's end alone, so
// that a run that stored (the run as its writer ends it) is read once. Any
// other end (none, torn, damaged, or nothing stored) is for the whole
// file's reading to judge. Only a second end line before the last, which
// no writer writes, would say otherwise.
bool EndsHavingStored(const fs::path& file) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff size = in.tellg();
  // An end line is some fifty bytes: a last line longer is no end line.
  const std::streamoff tail = std::min<std::streamoff>(size, 512);
  if (tail <= 0) return false;
  std::string text(static_cast<size_t>(tail), '\0');
  in.seekg(size - tail);
  in.read(text.data(), tail);
  if (!in || text.back() != '\n') return false;
  text.pop_back();
  const size_t newline = text.rfind('\n');
  if (newline == std::string::npos) return false;  // no line before it: no run line
  using journal_codec::json;
  const json value = json::parse(text.substr(newline + 1), nullptr, false);
  if (!value.is_object() || !value.contains("end") || !value.at("end").is_number_unsigned())
    return false;
  if (value.at("end").get<uint64_t>() == 0) return true;
  const auto saved = value.find("saved");
  return saved == value.end() || (saved->is_number_unsigned() && saved->get<uint64_t>() > 0);
}

}  // namespace

RestoreVerdict VerdictOfDamage(const JournalDamage& damage) {
  return damage.missing ? RestoreVerdict::kNoEntry : RestoreVerdict::kDamaged;
}

std::optional<JournalDamage> UnknownEndOf(const JournalFileState& state) {
  if (!state.header || state.ended || (!state.checked && !state.torn)) return std::nullopt;
  return JournalDamage{state.file, 0, "",
                       "the run's file ends before its end line (the run was stopped or is still "
                       "running, or the file was cut short), so what the run changed after its "
                       "last whole entry is not known",
                       true};
}

std::string RowTypeOf(const DocumentKind& kind, const DocumentForm& form) {
  if (!kind.IsInvoice()) return std::string(kind.code);
  for (size_t i = 0; i < form.headerFields.size(); ++i) {
    if (form.headerFields[i] != "INVOICE_TYPE_CODE") continue;
    return std::string(InvoiceRowType(form.header[i].AsDouble()));
  }
  return "Inv";
}

Result<fs::path> FindJournalRun(const fs::path& folder, const std::string& run,
                                std::string_view kind) {
  Result<JournalRunSummary> found = FindJournalRunSummary(folder, run, kind);
  if (!found.ok()) return found.status();
  return found->file;
}

Result<JournalRunSummary> FindJournalRunSummary(const fs::path& folder, const std::string& run,
                                                std::string_view kind, SummaryReading reading) {
  // A whole name is the file's: no other run need be read.
  if (const fs::path named = folder / PathFromUtf8(run + journal_codec::kExtension);
      !run.empty() && journal_codec::IsJournalFile(named)) {
    std::error_code error;
    if (fs::is_regular_file(named, error)) {
      JournalRunSummary summary = ReadJournalRunSummary(named, reading);
      if (summary.header.run == run) return summary;
    }
  }
  std::vector<JournalRunSummary> matching;
  for (JournalRunSummary& each : ListJournalRuns(folder)) {
    if (each.header.run == run) return each;
    if (run.empty() || !StartsWith(each.header.run, run)) continue;
    if (!kind.empty() && each.state.header && each.header.kind != kind) continue;
    matching.push_back(std::move(each));
  }
  if (matching.size() == 1) return std::move(matching.front());
  if (matching.empty()) {
    return Status::Error("There is no journal run " + run +
                         (kind.empty() ? "" : " of the kind " + std::string(kind)) + " in " +
                         Utf8OfPath(folder));
  }
  std::string text = "More than one journal run begins with " + run +
                     "; name one in full, or its kind with --kind:";
  for (const JournalRunSummary& each : matching) {
    text +=
        "\n  " + each.header.run + "  " +
        (each.state.header ? each.header.kind + "  " + each.header.mode + "  " + each.header.when
                           : std::string("(its run line is damaged)"));
  }
  return Status::Error(text);
}

Status ForEachJournalDocument(SdoWorkspace& workspace, const fs::path& runFile,
                              const std::optional<std::string>& number,
                              const std::function<void(const JournalRunHeader&)>& header,
                              const std::function<void(const JournalDocument&)>& each) {
  std::optional<DocumentKind> kind;
  std::string unknownKind;
  FingerprintForm print = kNewestFingerprintForm;
  const Result<JournalFileState> read = ForEachJournalEntry(
      runFile,
      [&](const JournalRunHeader& run) {
        kind = DocumentKindOfCode(run.kind);
        print = run.print;
        if (!kind) unknownKind = run.kind;
        header(run);
      },
      [&](JournalEntry& entry) {
        if (!kind) return false;
        if (number && entry.number != *number) return true;
        JournalDocument document;
        document.rowType = RowTypeOf(*kind, entry.before);
        document.number = entry.number;
        document.now = StoredForm(workspace, *kind, entry.number).form;
        document.unchangedSinceRun =
            document.now && IsTheFormTheRunStored(entry, *document.now, print);
        document.asBeforeRun = document.now && !document.unchangedSinceRun &&
                               FormFingerprint(*document.now) == FormFingerprint(entry.before);
        document.before = std::move(entry.before);
        each(document);
        return true;
      },
      [&](const JournalDamage& damage) {
        if (!kind || !Concerns(damage, number)) return;
        JournalDocument document;
        document.rowType = std::string(kind->code);
        document.number = damage.number;
        document.damage = damage;
        each(document);
      });
  if (!read.ok()) return read.status();
  if (!read->header) {
    return Status::Error(Utf8OfPath(runFile) +
                         " is damaged: its run line is missing or damaged, so the kind of its "
                         "documents is unknown");
  }
  if (!unknownKind.empty()) {
    return Status::Error(Utf8OfPath(runFile) + " is of an unknown kind of document, \"" +
                         unknownKind + "\"");
  }
  if (const std::optional<JournalDamage> end = UnknownEndOf(*read); end && kind) {
    JournalDocument document;
    document.rowType = std::string(kind->code);
    document.damage = *end;
    each(document);
  }
  return Status::Ok();
}

std::string RestoreVerdictText(const RestoredDocument& document) {
  switch (document.verdict) {
    case RestoreVerdict::kRestored: return "Restored";
    case RestoreVerdict::kChangedSince: return "changed since the run - not restored";
    case RestoreVerdict::kAsBefore: return "as it was before the run already - not restored";
    case RestoreVerdict::kRefused: return "ERROR - Not restored: " + document.reason;
    case RestoreVerdict::kNotThere: return "no longer there - not restored";
    case RestoreVerdict::kNotJournalled:
      return "ERROR - Not restored: the journal could not be written";
    case RestoreVerdict::kDamaged: return "entry damaged - not restored";
    case RestoreVerdict::kChangedWhileRestoring:
      return "changed by someone else after the restore read it - not restored";
    case RestoreVerdict::kNoEntry: return "no readable entry - not restored";
  }
  return "";
}

namespace {

// The verdicts of a restore, told in the run's order: a document stored is
// told only once the commit that stores it came back, and what follows it
// waits with it, so that nothing is told restored that is not stored.
class RestoreGroup {
 public:
  RestoreGroup(RestoreCounts& counts, const std::function<void(const RestoredDocument&)>& each)
      : counts_(counts), each_(each) {}

  // A verdict that needs no commit.
  void Tell(RestoredDocument document) {
    if (waiting_.empty()) {
      each_(document);
    } else {
      waiting_.push_back(std::move(document));
    }
  }
  // A document handed to the store to be put back, `print` the fingerprint
  // of its form as read: its verdict waits for the store's word (PutBack,
  // NotJournalled, Abandon), and those after it with it.
  void Handed(RestoredDocument document, std::string print) {
    handed_.push_back(Handed_{waiting_.size(), std::move(print)});
    waiting_.push_back(std::move(document));
  }
  // The store's word on the earliest document handed and not yet heard of.
  // `stored`: stored with the next commit; otherwise refused, and `readAgain`
  // tells whether by someone else's change since the restore read it.
  void PutBack(bool stored, const std::function<std::optional<std::string>(const std::string&)>&
                                readAgain) {
    if (handed_.empty()) return;
    const Handed_ handed = std::move(handed_.front());
    handed_.pop_front();
    RestoredDocument& document = waiting_[handed.at];
    if (stored) {
      stored_.push_back(handed.at);
      return;
    }
    // Why: read again, the document tells whether someone else stored it
    // after the restore read it.
    const std::optional<std::string> again = readAgain(document.number);
    if (again && *again != handed.print) {
      document.verdict = RestoreVerdict::kChangedWhileRestoring;
      ++counts_.changedSince;
    } else {
      document.verdict = RestoreVerdict::kRefused;
      document.reason = "Sage refused to store it (posted, or open elsewhere)";
      ++counts_.refused;
    }
  }
  // Not stored: the entries of the documents handed could not reach the
  // disk (`why`). `last`: only the last one handed; else every one not yet
  // heard of. Returns the message the restore ends with.
  std::string NotJournalled(const std::string& why, bool last, const DocumentKind& kind) {
    std::vector<size_t> which;
    if (last && !handed_.empty()) {
      which.push_back(handed_.back().at);
      handed_.pop_back();
    } else {
      for (const Handed_& each : handed_) which.push_back(each.at);
      handed_.clear();
    }
    for (const size_t at : which) {
      waiting_[at].verdict = RestoreVerdict::kNotJournalled;
      waiting_[at].reason = why;
    }
    if (which.size() == 1 && last) {
      return StoppedForTheJournal("restore", std::string(kind.displayName),
                                  waiting_[which[0]].number, why);
    }
    return "The restore stopped: the journal entries of " + Which(which, kind) +
           " could not be written, so those documents are as they were: " + why;
  }
  // The restore ends on an error from the library: the documents handed and
  // not yet heard of are not stored.
  void Abandon(const std::string& why) {
    for (const Handed_& each : handed_) {
      waiting_[each.at].verdict = RestoreVerdict::kRefused;
      waiting_[each.at].reason = "Sage ended the restore before it was stored: " + why;
      ++counts_.refused;
    }
    handed_.clear();
  }

  // Commits what the store holds, then tells every verdict waiting. When
  // the commit fails, none of the documents it held is stored: each is told
  // so, and the restore is to end (journalFailed, notCommitted).
  void Commit(DocumentStore& store, const DocumentKind& kind) {
    const CommitResult committed = store.Commit();
    for (const size_t at : stored_) {
      RestoredDocument& document = waiting_[at];
      switch (committed.kind) {
        case CommitResult::kCommitted:
          ++counts_.restored;
          break;
        case CommitResult::kNotJournalled:
          document.verdict = RestoreVerdict::kNotJournalled;
          document.reason = committed.reason;
          break;
        case CommitResult::kNotCommitted:
          document.verdict = RestoreVerdict::kRefused;
          document.reason = "Sage could not store it: " + committed.reason;
          ++counts_.refused;
          break;
      }
    }
    if (committed.kind != CommitResult::kCommitted && !stored_.empty()) {
      const std::string which = Which(stored_, kind);
      if (committed.kind == CommitResult::kNotJournalled) {
        journalFailed_ = "The restore stopped: the journal entries of " + which +
                         " could not be written, so those documents are as they were: " +
                         committed.reason;
      } else {
        notCommitted_ = "The restore stopped: the changes to " + which +
                        " could not be stored and those documents are as they were: " +
                        committed.reason;
      }
    }
    stored_.clear();
    std::vector<RestoredDocument> waiting = std::move(waiting_);
    waiting_.clear();
    for (const RestoredDocument& document : waiting) each_(document);
  }

  // Why the restore must end after a commit: its journal could not be
  // written (`journalFailed`), or the library could not store the
  // documents (`notCommitted`); "" while neither.
  const std::string& journalFailed() const { return journalFailed_; }
  const std::string& notCommitted() const { return notCommitted_; }

 private:
  struct Handed_ {
    size_t at;  // in `waiting_`
    std::string print;
  };
  // "Invoice 12", or "3 Invoices, 12 to 40," for the documents at `which`.
  std::string Which(const std::vector<size_t>& which, const DocumentKind& kind) const {
    const std::string name(kind.displayName);
    const RestoredDocument& first = waiting_[which.front()];
    const RestoredDocument& last = waiting_[which.back()];
    return which.size() == 1 ? name + " " + first.number
                             : std::to_string(which.size()) + " " + name + "s, " + first.number +
                                   " to " + last.number + ",";
  }

  RestoreCounts& counts_;
  const std::function<void(const RestoredDocument&)>& each_;
  std::vector<RestoredDocument> waiting_;
  std::deque<Handed_> handed_;  // handed to the store, its word not yet heard
  std::vector<size_t> stored_;  // where in `waiting_` the stored documents are
  std::string journalFailed_;
  std::string notCommitted_;
};

}  // namespace

Result<RestoreCounts> RestoreJournalRun(SdoWorkspace& workspace, const JournalSettings& journal,
                                        const fs::path& runFile,
                                        const std::optional<std::string>& number,
                                        const std::function<void(const RestoredDocument&)>& each,
                                        const std::function<bool()>& stop) {
  RestoreCounts counts;
  // A run that stored nothing first: its entries describe forms Sage never
  // held, which another run may have stored since.
  if (!EndsHavingStored(runFile)) {
    const Result<JournalFileState> state = ReadJournalFileState(runFile);
    if (!state.ok()) return state.status();
    if (state->NothingStored()) {
      counts.nothingStored = true;
      counts.failed = state->written;
      counts.read = *state;
      return counts;
    }
  }
  std::optional<DocumentKind> kind;
  std::optional<JournalRecorder> recorder;
  std::unique_ptr<DocumentStore> store;  // over the recorder
  RestoreGroup group(counts, each);
  CurrentDocument now;
  std::optional<Status> failed;
  bool named = false;  // the document asked for has an entry
  FingerprintForm print = kNewestFingerprintForm;  // of the run's file
  // What the store did with the forms handed to it, now or once it held them.
  class Outcomes final : public PutBackOutcomes {
   public:
    Outcomes(RestoreGroup& group, SdoWorkspace& workspace, std::optional<DocumentKind>& kind,
             const FingerprintForm& print)
        : group_(group), workspace_(workspace), kind_(kind), print_(print) {}
    void PutBack(const DocumentRow&, bool stored) override {
      group_.PutBack(stored, [&](const std::string& number) -> std::optional<std::string> {
        const std::optional<DocumentForm> again = StoredForm(workspace_, *kind_, number).form;
        if (!again) return std::nullopt;
        return FormFingerprint(*again, print_);
      });
    }
    void NotJournalled(const DocumentRow&) override {}  // told by the flush's failure

   private:
    RestoreGroup& group_;
    SdoWorkspace& workspace_;
    std::optional<DocumentKind>& kind_;
    const FingerprintForm& print_;
  } outcomes(group, workspace, kind, print);
  // Forms the store holds are stored once their entries are on the disk.
  const auto flushPutBacks = [&] {
    if (!store) return;
    if (const Status flushed = store->FlushPutBacks(outcomes); !flushed.ok() && !failed)
      failed = Status::Error(group.NotJournalled(flushed.message(), false, *kind));
  };
  // Stored documents are committed in groups, as a run commits them; what
  // is held when something fails is committed (or given up) and told first.
  const auto commit = [&] {
    if (!store) return;
    flushPutBacks();
    group.Commit(*store, *kind);
    if (!group.journalFailed().empty() && !failed) failed = Status::Error(group.journalFailed());
    recorder->SetStored(static_cast<uint64_t>(counts.restored));
  };
  const auto ending = [&] { return failed || !group.notCommitted().empty(); };
  Result<JournalFileState> read = Status::Ok();
  const auto abandon = [&](const std::string& why) {
    // What the library took before the error is committed once its entries
    // are on the disk, and told; forms still held are not stored.
    if (store) store->DropPutBacks();
    group.Abandon(why);
    commit();
  };
  try {
    read = ForEachJournalEntry(
        runFile,
        [&](const JournalRunHeader& run) {
          kind = DocumentKindOfCode(run.kind);
          print = run.print;
          if (!kind) return;
          recorder.emplace(journal, kind->code, kRestoreMode);
          store = MakeDocumentStore(workspace, *kind, &*recorder);
        },
        [&](JournalEntry& entry) {
          if (!kind || ending()) return false;
          if (number && entry.number != *number) return true;
          named = true;
          if (stop && stop()) return false;
          RestoredDocument result{RowTypeOf(*kind, entry.before), entry.number,
                                  RestoreVerdict::kRestored, "", 0};
          // Fingerprinted in the form of the run's file, as its entries are.
          const bool there = now.Read(workspace, *kind, entry.number, print);
          const std::string& current = now.print;
          if (!there) {
            result.verdict = RestoreVerdict::kNotThere;
            ++counts.notThere;
          } else if (current.empty() ||
                     (current != entry.afterFingerprint && current != entry.storedFingerprint)) {
            if (current == FormFingerprint(entry.before, print)) {
              result.verdict = RestoreVerdict::kAsBefore;
              ++counts.asBefore;
            } else {
              result.verdict = RestoreVerdict::kChangedSince;
              ++counts.changedSince;
            }
          } else {
            const DocumentRow row{result.rowType, entry.number, -1};
            group.Handed(std::move(result), current);
            PutBackForm form{
                row, MakeRecordedPosting(workspace, *kind, entry.before, recorder->PrintForm()),
                std::move(now.record)};
            if (const Status handed = store->PutBack(std::move(form), now.headerFields(),
                                                     now.lineFields(), now.text, outcomes);
                !handed.ok()) {
              failed = Status::Error(group.NotJournalled(handed.message(), true, *kind));
              commit();
              return false;
            }
            if (store->PutBacksDue()) flushPutBacks();
            if (failed || store->CommitDue()) commit();
            return !ending();
          }
          now.record.reset();
          group.Tell(std::move(result));
          if (store->CommitDue()) commit();
          return !ending();
        },
        [&](const JournalDamage& damage) {
          if (!kind || ending() || !Concerns(damage, number)) return;
          const RestoreVerdict verdict = VerdictOfDamage(damage);
          ++(verdict == RestoreVerdict::kNoEntry ? counts.noEntry : counts.damaged);
          group.Tell(RestoredDocument{std::string(kind->code), damage.number, verdict,
                                      damage.why, damage.line});
        });
    commit();
  } catch (const std::exception& error) {
    abandon(error.what());
    throw;
  } catch (...) {
    abandon("an unknown error");
    throw;
  }
  if (!group.notCommitted().empty()) throw SdoError(SdoErrorCode::kFailed, group.notCommitted());
  if (!read.ok()) return read.status();
  if (!read->header) {
    return Status::Error(Utf8OfPath(runFile) +
                         " is damaged: its run line is missing or damaged, so the kind of its "
                         "documents is unknown; nothing was restored");
  }
  if (!kind) return Status::Error(Utf8OfPath(runFile) + " is of an unknown kind of document");
  if (failed) return *failed;
  // A document asked for by number and found is accounted for whatever
  // followed it; otherwise the run's unknown end concerns it too.
  if (const std::optional<JournalDamage> end = UnknownEndOf(*read);
      end && !(number && named) && !(stop && stop())) {
    ++counts.noEntry;
    each(RestoredDocument{std::string(kind->code), "", RestoreVerdict::kNoEntry, end->why, 0});
  }
  counts.read = std::move(read).value();
  return counts;
}

}  // namespace kitspan
