// A journal run put back as a run of the window: through the RunHost, as
// an explosion runs (busy, the hourglass, progress, Stop, one result row per
// document, the summary "N Documents Restored").
#pragma once

#include <filesystem>
#include <string>

#include "engine/explode.h"
#include "engine/run_host.h"

namespace kitspan {

// "0 Documents Restored", "1 Document Restored", then " (stopped)" when the
// restore was stopped.
std::string RestoredSummary(int count, bool stopped = false);

// Puts back the documents of the journal run in `runFile` (of the kind
// `kindCode`, with `documents` entries) that nobody changed since it, each
// as the run read it (RestoreJournalRun), journalled in a run of its own
// (services.journal, which must be set). Each document gives one row; the
// pending events run after every twentieth, and a Stop then ends the restore
// after the document in hand. The outcome's `exploded` counts the documents
// put back, `saveFailures` those the library refused. Damaged entries are
// never applied: each has its row, and a message at the end counts them.
RunOutcome RestoreJournalRunInHost(EngineServices& services, const std::filesystem::path& runFile,
                                   const std::string& kindCode, int documents);

}  // namespace kitspan
