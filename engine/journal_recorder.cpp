/*
 * Keeps one run's journal as its documents are stored, and decides how long old runs stay. Each
 * way of recording goes through StartWriter, which makes the file on first use and remembers the
 * fingerprint expected of the document. Confirm compares the document read back with that one
 * fingerprint, so it must come before the next document is recorded. The retention functions stand
 * apart: one reads the setting, the other deletes files by the start time in their names.
 */
#include "engine/journal_recorder.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "engine/fingerprint.h"
#include "engine/journal_codec.h"
#include "lib/file.h"
#include "lib/text.h"

namespace kitspan {

namespace fs = std::filesystem;
using std::chrono::system_clock;
using namespace journal_codec;

// The settings are kept by reference and must outlive the recorder. Nothing touches the disk yet.
JournalRecorder::JournalRecorder(const JournalSettings& settings, std::string_view kind,
                                 std::string_view mode)
    : settings_(settings),
      folder_(JournalFolder(settings.dataPath)),
      kind_(kind),
      mode_(mode),
      makesLines_(mode == kExplodeMode) {}

void JournalRecorder::RemoveOldRuns() {
  RemoveOldJournalRuns(folder_, settings_.now(), settings_.retentionDays);
}

Status JournalRecorder::Record(const std::string& number, const DocumentForm& before,
                               const std::string& afterFingerprint) {
  return Write(number, before, afterFingerprint, false);
}

Status JournalRecorder::Stage(const std::string& number, const DocumentForm& before,
                              const std::string& afterFingerprint) {
  return Write(number, before, afterFingerprint, true);
}

std::string JournalRecorder::RunName() const {
  return writer_ ? Utf8OfPath(writer_->file().stem()) : std::string();
}

// Without a writer nothing was staged, so there is nothing to wait for.
Status JournalRecorder::Flush() { return writer_ ? writer_->Flush() : Status::Ok(); }

Status JournalRecorder::StartWriter(const std::string& afterFingerprint) {
  if (!writer_) {
    JournalRunHeader header = MakeRunHeader(settings_.now(), settings_.user, kind_, mode_);
    header.print = settings_.print;
    Result<std::unique_ptr<JournalWriter>> started =
        JournalWriter::Start(folder_, header, settings_.openFile);
    // The writer stays unset after a failure, so the next document tries to start it again.
    if (!started.ok()) return started.status();
    writer_ = std::move(started).value();
  }
  lastAfter_ = afterFingerprint;
  // Refused before anything is written for the document: an entry without this fingerprint could
  // not be matched to the stored form later.
  if (lastAfter_.empty()) return Status::Error("the document's fingerprint could not be made");
  return Status::Ok();
}

Status JournalRecorder::Write(const std::string& number, const DocumentForm& before,
                              const std::string& afterFingerprint, bool staged) {
  if (Status started = StartWriter(afterFingerprint); !started.ok()) return started;
  return writer_->Record(number, before, lastAfter_, staged);
}

Status JournalRecorder::Record(const std::string& number,
                               const std::vector<std::string>& headerFields,
                               const std::vector<std::string>& lineFields, FormText& before,
                               const std::string& afterFingerprint, bool staged) {
  if (Status started = StartWriter(afterFingerprint); !started.ok()) return started;
  return writer_->Record(number, headerFields, lineFields, before, lastAfter_, staged);
}

void JournalRecorder::Confirm(const std::string& number, const DocumentForm& stored,
                              bool madeLines) {
  // Made in the same form as the expected fingerprint, which callers learn from PrintForm; two
  // different forms would not compare equal.
  const std::string print = FormFingerprint(stored, settings_.print);
  if (print == lastAfter_) {
    // In an explosion, a match on a document without made lines proves too little and reading back
    // goes on; the next match with made lines ends it. In other modes the first match is enough.
    if (!differed_ && (madeLines || !makesLines_)) readBack_ = false;
    return;
  }
  // Never reset: after one difference, later matches no longer end the reading back.
  differed_ = true;
  // A lost confirmation costs only the exact undo of this document.
  if (writer_ && !print.empty()) (void)writer_->Confirm(number, print);
}

JournalRetention ReadJournalRetention(RegistryStore& store) {
  JournalRetention retention;
  const Result<std::string> stored =
      store.GetRegistryValue(kProgramAppName, kProgramSection, kJournalRetentionKey);
  const std::string name = std::string(kProgramAppName) + "/" + std::string(kProgramSection) + "/" +
                           std::string(kJournalRetentionKey);
  if (!stored.ok()) {
    retention.problem = "The journal keeps runs for " +
                        std::to_string(kDefaultJournalRetentionDays) + " days: the setting " +
                        name + " could not be read (" + stored.message() + ")";
    return retention;
  }
  const std::string text = TrimSpaces(*stored);
  // Nothing stored, or only spaces, means the default with no problem to tell.
  if (text.empty()) return retention;
  int days = 0;
  const auto read = std::from_chars(text.data(), text.data() + text.size(), days);
  const bool digitsOnly = text.find_first_not_of("0123456789") == std::string::npos;
  // Each test stops something else: "-5" parses but is not digits only, "99999999999" overflows
  // the int, "0" is below the range and "36501" above it. " 30 " passes, trimmed, as 30.
  if (!digitsOnly || read.ec != std::errc() || read.ptr != text.data() + text.size() || days < 1 ||
      days > kMostJournalRetentionDays) {
    retention.problem =
        "The setting " + name + " is \"" + *stored +
        "\", which is not a number of days from 1 to " + std::to_string(kMostJournalRetentionDays) +
        ": the journal keeps runs for " + std::to_string(kDefaultJournalRetentionDays) + " days";
    return retention;
  }
  retention.days = days;
  return retention;
}

int RemoveOldJournalRuns(const fs::path& folder, system_clock::time_point now, int retentionDays) {
  // A negative retention counts as 0, since it would otherwise put the limit in the future. With
  // 90, a run started 91 days ago goes, and one started exactly at the limit stays.
  const system_clock::time_point oldest = now - std::chrono::days(std::max(retentionDays, 0));
  int removed = 0;
  std::error_code error;
  std::vector<fs::path> old;
  for (const fs::directory_entry& each : fs::directory_iterator(folder, error)) {
    if (!IsJournalFile(each.path())) continue;
    // The start time is used without a test for none, so the name check above has to come first.
    if (*StartOfRunName(Utf8OfPath(each.path().stem())) < oldest) old.push_back(each.path());
  }
  // Removal waits until the listing is done, so the folder does not change under its iterator. A
  // file that cannot be removed is not counted and does not stop the others.
  for (const fs::path& path : old) {
    if (fs::remove(path, error)) ++removed;
  }
  return removed;
}

}  // namespace kitspan
