/*
 * Turns journal files back into entries, one line at a time. One scanning loop serves the public
 * readers, which differ in the callbacks they pass and so in whether entries are decoded, only
 * counted, or left unread after the run line. Field names met on the way stay in force for the
 * entries after them. Damage is gathered in the scan's state and passed on between entries, so a
 * bad line costs that line and the reading goes on. The scan itself fails only when the file
 * cannot be read.
 */
#include "engine/journal_reader.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <system_error>

#include "engine/journal_codec.h"
#include "lib/file.h"
#include "lib/text.h"

namespace kitspan {

using json = nlohmann::json;
namespace fs = std::filesystem;
using namespace journal_codec;

namespace {

// The reading of ForEachJournalEntry; without `each`, entries are checked
// and counted but their values are not read; with `runLineOnly`, the run
// line alone is read.
Result<JournalFileState> ScanJournalFile(
    const fs::path& file, const std::function<void(const JournalRunHeader&)>& header,
    const std::function<bool(JournalEntry&)>& each,
    const std::function<void(const JournalDamage&)>& damaged, bool runLineOnly = false) {
  LineSource in(file);
  if (!in.ok()) return Status::Error(Utf8OfPath(file) + " could not be read");
  FileScan scan(file);
  std::vector<std::string> headerFields;
  std::vector<std::string> lineFields;
  // An entry is handed on once the line after it is read: a "stored" line
  // that follows it belongs to it. Damage is handed on in its place.
  std::optional<JournalEntry> held;
  size_t reported = 0;
  bool more = true;
  const auto handOn = [&] {
    // Once `each` has returned false, `more` stays false: the held entry is dropped and waiting
    // damage is drained unreported, so neither callback runs after the caller asked to stop.
    if (held && more) more = each(*held);
    held.reset();
    JournalDamage damage;
    while (scan.TakeDamage(reported, damage)) {
      if (damaged && more) damaged(damage);
    }
  };
  std::string text;
  bool tooLong = false;
  bool torn = false;
  bool first = true;
  while (more && in.Next(text, tooLong, torn)) {
    // A last line without its newline was cut short by a killed run.
    if (torn) {
      scan.state.torn = true;
      // An entry still held is whole; the hand-on after the loop delivers it.
      break;
    }
    const uint64_t number = in.number();
    if (first) {
      first = false;
      if (!tooLong && scan.RunLine(text, number)) {
        if (header) header(*scan.state.header);
        if (runLineOnly) return scan.state;
        continue;
      }
      // A bad run line does not end a full reading: the lines after it are still scanned.
      if (tooLong) scan.Damage(number, "", "its run line is missing or damaged", false);
      handOn();
      if (runLineOnly) return scan.state;
      continue;
    }
    if (tooLong) {
      // The hand-on gives out the held entry before this damage, so the caller sees both in the
      // file's order.
      scan.Damage(number, "", "it is longer than any journal line may be", true);
      handOn();
      continue;
    }
    json value;
    const FileScan::Kind kind = scan.Line(text, number, in.after(), false, value);
    try {
      switch (kind) {
        case FileScan::Kind::kFields: {
          headerFields = value.at("fields").at("header").get<std::vector<std::string>>();
          const auto& names = value.at("fields").at("line");
          // An empty list leaves the earlier line names in force, while the header names are
          // replaced each time: after "a" and "b", a fields line with an empty list still decodes
          // document lines by "a" and "b".
          if (!names.empty()) lineFields = names.get<std::vector<std::string>>();
          break;
        }
        case FileScan::Kind::kStored:
          // Joined only to the entry directly before it and of the same number; with nothing held,
          // or another document held, the fingerprint is passed over.
          if (held && held->number == value.at("doc")) held->storedFingerprint = value.at("stored");
          break;
        case FileScan::Kind::kEntry: {
          if (!each) {
            handOn();
            continue;
          }
          // Read straight into the entry, as the index reads it; the parser
          // says why a line cannot be read.
          std::optional<JournalEntry> decoded = DecodeEntryLine(text, headerFields, lineFields);
          // The slower parse runs only for a line the direct decoder refused. It tells a line that
          // is no JSON, reported as damage here, from one whose values do not fit, which throws to
          // the outer handler and is refused there as an entry.
          if (!decoded) {
            try {
              value = json::parse(text);
            } catch (const json::exception&) {
              scan.Damage(number, NumberAtStart(text), "it is not a journal line (cut, or not UTF-8)",
                          true);
              break;
            }
            decoded = EntryOfJson(value, headerFields, lineFields);
          }
          JournalEntry entry = std::move(*decoded);
          if (const std::string problem = NumberProblem(entry, scan.numberField);
              !problem.empty()) {
            scan.Refuse(number, entry.number, problem);
            break;
          }
          // Delivers the entry before this one, then holds this one and skips the hand-on below
          // the switch. For the lines A, B, "stored" B: reading B delivers A, the stored line
          // joins the held B, and the end of the file delivers B with its fingerprint.
          handOn();
          held = std::move(entry);
          continue;
        }
        case FileScan::Kind::kEnd:
        case FileScan::Kind::kDamaged: break;
      }
    } catch (const json::exception&) {
      if (kind == FileScan::Kind::kEntry) {
        scan.Refuse(number, NumberAtStart(text), "its values do not match its field names");
      } else {
        scan.Damage(number, NumberAtStart(text), "it is not a journal line", true);
      }
    }
    // After a stored line the entry stays held, so damage found on that line waits for the next
    // hand-on.
    if (kind != FileScan::Kind::kStored) handOn();
  }
  // Entries may already have reached `each` by now; a caller that gets this error must not take
  // them for the whole run.
  if (in.failed()) return Status::Error(Utf8OfPath(file) + " could not be read");
  // Still set when no whole line was read, which includes a file holding nothing but a torn first
  // line.
  if (first) scan.Damage(0, "", "the file is empty: its run line is missing", false);
  handOn();
  // What only the whole file tells, once it was read to its end.
  if (more) {
    for (const JournalDamage& damage : scan.Finish()) {
      if (damaged) damaged(damage);
    }
  }
  return scan.state;
}

}  // namespace

Result<JournalFileState> ForEachJournalEntry(
    const fs::path& file, const std::function<void(const JournalRunHeader&)>& header,
    const std::function<bool(JournalEntry&)>& each,
    const std::function<void(const JournalDamage&)>& damaged) {
  return ScanJournalFile(file, header, each, damaged);
}

Result<JournalFileState> ReadJournalFileState(const fs::path& file) {
  return ScanJournalFile(file, {}, {}, {});
}

Result<JournalRun> ReadJournalRun(const fs::path& file) {
  JournalRun run;
  Result<JournalFileState> read = ForEachJournalEntry(
      file, [&](const JournalRunHeader& header) { run.header = header; },
      [&](JournalEntry& entry) {
        // Moving out is allowed: the scan drops its held entry as soon as this returns.
        run.entries.push_back(std::move(entry));
        return true;
      });
  if (!read.ok()) return read.status();
  if (!read->header) {
    // The run line's damage says why: missing, damaged, or of a later version.
    const std::string why = read->damaged.empty() || read->damaged.front().line != 1
                                ? "its run line is missing or damaged"
                                : read->damaged.front().why;
    return Status::Error(Utf8OfPath(file) + " cannot be read: " + why);
  }
  run.torn = read->torn;
  run.state = std::move(read).value();
  return run;
}

JournalRunSummary ReadJournalRunSummary(const fs::path& file, SummaryReading reading) {
  const bool readEntries = reading == SummaryReading::kEntries;
  // Counted one entry at a time: a run of many documents is never held whole.
  JournalRunSummary summary{{}, 0, file, {}};
  const auto header = [&](const JournalRunHeader& run) { summary.header = run; };
  Result<JournalFileState> read =
      readEntries ? ScanJournalFile(
                        file, header,
                        [&](JournalEntry&) {
                          ++summary.documents;
                          return true;
                        },
                        {})
                  : ScanJournalFile(file, header, {}, {}, reading == SummaryReading::kRunLine);
  // Here no callback counted, so the scan's own count is taken; it includes entries whose values
  // would not decode.
  if (read.ok() && !readEntries) summary.documents = read->entries;
  if (read.ok()) {
    summary.state = std::move(read).value();
  } else {
    summary.state.file = file;
    summary.state.damaged.push_back(JournalDamage{file, 0, "", read.message(), false});
  }
  if (!summary.state.header) summary.header.run = Utf8OfPath(file.stem());
  return summary;
}

std::vector<JournalRunSummary> ListJournalRuns(const fs::path& folder) {
  std::vector<JournalRunSummary> runs;
  std::error_code error;
  for (const fs::directory_entry& each : fs::directory_iterator(folder, error)) {
    if (IsJournalFile(each.path())) runs.push_back(ReadJournalRunSummary(each.path()));
  }
  // The directory gives its files in no set order. A run without a readable run line sorts by its
  // file's name, set as its run above.
  std::sort(runs.begin(), runs.end(), [](const JournalRunSummary& a, const JournalRunSummary& b) {
    return a.header.run < b.header.run;
  });
  return runs;
}

}  // namespace kitspan
