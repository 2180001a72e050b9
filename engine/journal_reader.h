// Reading journal files back: each run's entries, checked line by line,
// and what was found damaged.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/journal_file_state.h"
#include "engine/journal_format.h"
#include "lib/status.h"

namespace kitspan {

// A journal file as read back.
struct JournalRun {
  JournalRunHeader header;
  std::vector<JournalEntry> entries;
  // The file ended in a part of an entry (the run was killed while writing
  // it); the entries before it are whole.
  bool torn = false;
  JournalFileState state;
};

// Reads the run's file. Fails, naming the file, when it cannot be read or
// its run line is missing or damaged.
Result<JournalRun> ReadJournalRun(const std::filesystem::path& file);

// Reads the run's file one entry at a time, so that a run of any size costs
// the memory of one entry: `header` receives the run line first, then
// `each` every sound entry in order (false from it ends the reading), and
// `damaged`, when given, each line that cannot be used, in the file's order
// with the entries; entries missing (numbers skipped) once the whole file
// is read, since a skipped entry may turn up later, out of its place. No entry that fails its check, does not parse, or
// records a number other than its own is handed on. A torn last line is left
// out. Fails, naming the file, only when it cannot be read.
Result<JournalFileState> ForEachJournalEntry(
    const std::filesystem::path& file, const std::function<void(const JournalRunHeader&)>& header,
    const std::function<bool(JournalEntry&)>& each,
    const std::function<void(const JournalDamage&)>& damaged = {});

// What reading the run's file as ForEachJournalEntry does finds, its lines
// checked but its entries' values not read: for what the file says of the
// run as a whole (its end line). An entry whose values cannot be read, do
// not fit its field names or hold another number than its own counts here
// as sound. Fails, naming
// the file, only when it cannot be read.
Result<JournalFileState> ReadJournalFileState(const std::filesystem::path& file);

// The state of every journal file of the folder, oldest first: damaged ones
// too. A missing folder has none.
struct JournalRunSummary {
  JournalRunHeader header;  // of a damaged run line: the file's name as its run
  size_t documents = 0;
  std::filesystem::path file;
  JournalFileState state;
};
std::vector<JournalRunSummary> ListJournalRuns(const std::filesystem::path& folder);
// How much of a run's file ReadJournalRunSummary reads: every entry's
// values (as ListJournalRuns), every line but no entry's values (as
// ReadJournalFileState, `documents` counting every entry whose line is
// sound), or its run line alone (the state then tells only the run line and
// its damage: `documents` is 0).
enum class SummaryReading { kEntries, kLines, kRunLine };
// The state of one journal file, as ListJournalRuns gives it unless told.
JournalRunSummary ReadJournalRunSummary(const std::filesystem::path& file,
                                        SummaryReading reading = SummaryReading::kEntries);

}  // namespace kitspan
