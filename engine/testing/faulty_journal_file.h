// Test support: a journal file for tests of a disk that fills and of a run
// killed while it writes. What the files do is set in TheJournalFileFaults
// before a run opens one (JournalSettings::openFile takes a plain function).
#pragma once

#include <filesystem>
#include <memory>

#include "lib/file.h"
#include "lib/status.h"

namespace kitspan {

struct JournalFileFaults {
  int flushesThatWork = 1000;  // then every flush fails: the disk is full
  // The write cut halfway by killing the process (1: the first); 0: none.
  // Where processes have signals.
  int writesBeforeKill = 0;
  int flushes = 0;  // the flushes asked for, failed ones too
};

// What the files OpenFaultyJournalFile opens do; a test sets it first.
JournalFileFaults& TheJournalFileFaults();

Result<std::unique_ptr<AppendOnlyFile>> OpenFaultyJournalFile(const std::filesystem::path& file);

}  // namespace kitspan
