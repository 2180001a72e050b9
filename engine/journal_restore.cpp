#include "engine/journal_restore.h"

#include <system_error>

#include "engine/rebuild.h"
#include "lib/number.h"
#include "lib/text.h"

namespace kitspan {
namespace {

namespace fs = std::filesystem;

// The document `number` of the kind as stored now; none when it is not there.
std::optional<DocumentForm> StoredForm(SdoWorkspace& workspace, const DocumentKind& kind,
                                       const std::string& number) {
  const Result<int32_t> key = ToInt32(NumberValue(number));
  if (!key.ok()) return std::nullopt;
  std::unique_ptr<SdoObject> header = workspace.CreateObject(kind.headerObject);
  header->SetField(kind.numberField, *key);
  if (!header->Find(false)) return std::nullopt;
  std::unique_ptr<SdoObject> lines = header->Link();
  return ReadDocumentForm(*header, *lines);
}

bool IsTheFormTheRunStored(const JournalEntry& entry, const DocumentForm& now) {
  const std::string print = FormFingerprint(now);
  return !print.empty() && (print == entry.afterFingerprint || print == entry.storedFingerprint);
}

}  // namespace

std::optional<DocumentKind> DocumentKindOfCode(std::string_view code) {
  for (const DocumentKind& kind : kDocumentKinds) {
    if (kind.code == code) return kind;
  }
  return std::nullopt;
}

std::string RowTypeOf(const DocumentKind& kind, const DocumentForm& form) {
  if (!kind.IsInvoice()) return std::string(kind.code);
  for (size_t i = 0; i < form.headerFields.size(); ++i) {
    if (form.headerFields[i] != "INVOICE_TYPE_CODE") continue;
    const double type = form.header[i].AsDouble();
    return type == 3 || type == 4 ? "Crd" : "Inv";
  }
  return "Inv";
}

Result<fs::path> FindJournalRun(const fs::path& folder, const std::string& run) {
  std::vector<JournalRunSummary> matching;
  for (JournalRunSummary& each : ListJournalRuns(folder)) {
    if (each.header.run == run) return each.file;
    if (!run.empty() && StartsWith(each.header.run, run)) matching.push_back(std::move(each));
  }
  if (matching.size() == 1) return matching.front().file;
  if (matching.empty()) {
    return Status::Error("There is no journal run " + run + " in " + Utf8OfPath(folder));
  }
  return Status::Error("More than one journal run begins with " + run + ": " +
                       matching[0].header.run + ", " + matching[1].header.run +
                       (matching.size() > 2 ? ", ..." : ""));
}

Status ForEachJournalDocument(SdoWorkspace& workspace, const fs::path& runFile,
                              const std::optional<std::string>& number,
                              const std::function<void(const JournalRunHeader&)>& header,
                              const std::function<void(const JournalDocument&)>& each) {
  std::optional<DocumentKind> kind;
  std::string unknownKind;
  const Status read = ForEachJournalEntry(
      runFile,
      [&](const JournalRunHeader& run) {
        kind = DocumentKindOfCode(run.kind);
        if (!kind) unknownKind = run.kind;
        header(run);
      },
      [&](JournalEntry& entry) {
        if (!kind) return false;
        if (number && entry.number != *number) return true;
        JournalDocument document;
        document.rowType = RowTypeOf(*kind, entry.before);
        document.number = entry.number;
        document.now = StoredForm(workspace, *kind, entry.number);
        document.unchangedSinceRun = document.now && IsTheFormTheRunStored(entry, *document.now);
        document.asBeforeRun = document.now && !document.unchangedSinceRun &&
                               FormFingerprint(*document.now) == FormFingerprint(entry.before);
        document.before = std::move(entry.before);
        each(document);
        return true;
      });
  if (!read.ok()) return read;
  if (!unknownKind.empty()) {
    return Status::Error(Utf8OfPath(runFile) + " is of an unknown kind of document, \"" +
                         unknownKind + "\"");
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
  }
  return "";
}

Result<RestoreCounts> RestoreJournalRun(SdoWorkspace& workspace, const JournalSettings& journal,
                                        const fs::path& runFile,
                                        const std::optional<std::string>& number,
                                        const std::function<void(const RestoredDocument&)>& each,
                                        const std::function<bool()>& stop) {
  RestoreCounts counts;
  std::optional<DocumentKind> kind;
  std::optional<JournalRecorder> recorder;
  std::optional<Status> failed;
  const Status read = ForEachJournalEntry(
      runFile,
      [&](const JournalRunHeader& run) {
        kind = DocumentKindOfCode(run.kind);
        if (kind) recorder.emplace(journal, kind->code, kRestoreMode);
      },
      [&](JournalEntry& entry) {
        if (!kind || failed) return false;
        if (number && entry.number != *number) return true;
        if (stop && stop()) return false;
        RestoredDocument result{RowTypeOf(*kind, entry.before), entry.number,
                                RestoreVerdict::kRestored, ""};
        const std::optional<DocumentForm> now = StoredForm(workspace, *kind, entry.number);
        if (!now) {
          result.verdict = RestoreVerdict::kNotThere;
          ++counts.notThere;
        } else if (!IsTheFormTheRunStored(entry, *now)) {
          if (FormFingerprint(*now) == FormFingerprint(entry.before)) {
            result.verdict = RestoreVerdict::kAsBefore;
            ++counts.asBefore;
          } else {
            result.verdict = RestoreVerdict::kChangedSince;
            ++counts.changedSince;
          }
        } else {
          const Result<bool> stored =
              StoreRecordedForm(workspace, *kind, &*recorder, false, entry.number, *now,
                                entry.before);
          if (!stored.ok()) {
            result.verdict = RestoreVerdict::kNotJournalled;
            result.reason = stored.message();
            failed = Status::Error(
                "The restore stopped before changing " + std::string(kind->displayName) + " " +
                entry.number +
                ", because its journal entry could not be written: " + stored.message());
          } else if (!*stored) {
            result.verdict = RestoreVerdict::kRefused;
            result.reason = "Sage refused to store it (posted, or open elsewhere)";
            ++counts.refused;
          } else {
            // Stored before it is reported as restored: the library may
            // hold saved documents until they are committed.
            workspace.CommitUpdates();
            ++counts.restored;
          }
        }
        each(result);
        return !failed;
      });
  if (!read.ok()) return read;
  if (!kind) return Status::Error(Utf8OfPath(runFile) + " is of an unknown kind of document");
  if (failed) return *failed;
  return counts;
}

}  // namespace kitspan
