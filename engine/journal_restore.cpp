#include "engine/journal_restore.h"

#include <system_error>

#include "engine/document_store.h"
#include "engine/rebuild.h"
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

// Whether the damage of a run's file concerns the document asked for: one
// it names, or one whose number cannot be read.
bool Concerns(const JournalDamage& damage, const std::optional<std::string>& number) {
  return !number || damage.number.empty() || damage.number == *number;
}

// `form`: that of the fingerprints of the entry's file.
bool IsTheFormTheRunStored(const JournalEntry& entry, const DocumentForm& now,
                           FingerprintForm form) {
  const std::string print = FormFingerprint(now, form);
  return !print.empty() && (print == entry.afterFingerprint || print == entry.storedFingerprint);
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
  std::vector<JournalRunSummary> matching;
  for (JournalRunSummary& each : ListJournalRuns(folder)) {
    if (each.header.run == run) return each.file;
    if (run.empty() || !StartsWith(each.header.run, run)) continue;
    if (!kind.empty() && each.state.header && each.header.kind != kind) continue;
    matching.push_back(std::move(each));
  }
  if (matching.size() == 1) return matching.front().file;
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

Result<RestoreCounts> RestoreJournalRun(SdoWorkspace& workspace, const JournalSettings& journal,
                                        const fs::path& runFile,
                                        const std::optional<std::string>& number,
                                        const std::function<void(const RestoredDocument&)>& each,
                                        const std::function<bool()>& stop) {
  RestoreCounts counts;
  // A run that stored nothing first: its entries describe forms Sage never
  // held, which another run may have stored since.
  {
    const Result<JournalFileState> state = ForEachJournalEntry(
        runFile, [](const JournalRunHeader&) {}, [](JournalEntry&) { return true; });
    if (!state.ok()) return state.status();
    if (state->NothingStored()) {
      counts.nothingStored = true;
      counts.failed = state->written;
      return counts;
    }
  }
  std::optional<DocumentKind> kind;
  std::optional<JournalRecorder> recorder;
  std::unique_ptr<DocumentStore> store;  // over the recorder
  std::optional<Status> failed;
  bool named = false;  // the document asked for has an entry
  FingerprintForm print = kNewestFingerprintForm;
  const Result<JournalFileState> read = ForEachJournalEntry(
      runFile,
      [&](const JournalRunHeader& run) {
        kind = DocumentKindOfCode(run.kind);
        print = run.print;
        if (!kind) return;
        recorder.emplace(journal, kind->code, kRestoreMode);
        store = MakeDocumentStore(workspace, *kind, &*recorder);
      },
      [&](JournalEntry& entry) {
        if (!kind || failed) return false;
        if (number && entry.number != *number) return true;
        named = true;
        if (stop && stop()) return false;
        RestoredDocument result{RowTypeOf(*kind, entry.before), entry.number,
                                RestoreVerdict::kRestored, "", 0};
        StoredDocument now = StoredForm(workspace, *kind, entry.number);
        if (!now.form) {
          result.verdict = RestoreVerdict::kNotThere;
          ++counts.notThere;
        } else if (!IsTheFormTheRunStored(entry, *now.form, print)) {
          if (FormFingerprint(*now.form) == FormFingerprint(entry.before)) {
            result.verdict = RestoreVerdict::kAsBefore;
            ++counts.asBefore;
          } else {
            result.verdict = RestoreVerdict::kChangedSince;
            ++counts.changedSince;
          }
        } else {
          const auto notJournalled = [&](const std::string& why) {
            result.verdict = RestoreVerdict::kNotJournalled;
            result.reason = why;
            failed = Status::Error(
                StoppedForTheJournal("restore", std::string(kind->displayName), entry.number, why));
          };
          RecordedPosting restored =
              MakeRecordedPosting(workspace, *kind, entry.before, recorder->PrintForm());
          const Result<bool> stored = store->StoreRestored(
              DocumentRow{result.rowType, entry.number, -1}, *now.form, restored);
          restored.posting.reset();
          now.record.reset();
          if (!stored.ok()) {
            notJournalled(stored.message());
          } else if (!*stored) {
            // Why: read again, the document tells whether someone else
            // stored it after the restore read it.
            const std::optional<DocumentForm> again =
                StoredForm(workspace, *kind, entry.number).form;
            if (again && FormFingerprint(*again) != FormFingerprint(*now.form)) {
              result.verdict = RestoreVerdict::kChangedWhileRestoring;
              ++counts.changedSince;
            } else {
              result.verdict = RestoreVerdict::kRefused;
              result.reason = "Sage refused to store it (posted, or open elsewhere)";
              ++counts.refused;
            }
          } else {
            // Stored before it is reported as restored: the library may
            // hold saved documents until they are committed.
            const CommitResult committed = store->Commit();
            if (committed.kind == CommitResult::kNotJournalled) {
              notJournalled(committed.reason);
            } else if (committed.kind == CommitResult::kNotCommitted) {
              throw SdoError(SdoErrorCode::kFailed, committed.reason);
            } else {
              ++counts.restored;
            }
          }
        }
        each(result);
        return !failed;
      },
      [&](const JournalDamage& damage) {
        if (!kind || failed || !Concerns(damage, number)) return;
        const RestoreVerdict verdict = VerdictOfDamage(damage);
        ++(verdict == RestoreVerdict::kNoEntry ? counts.noEntry : counts.damaged);
        each(RestoredDocument{std::string(kind->code), damage.number, verdict, damage.why,
                              damage.line});
      });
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
  return counts;
}

}  // namespace kitspan
