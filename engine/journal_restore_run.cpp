/*
 * Runs a journal restore through the window's host and turns its verdicts into rows, counts and
 * messages. The host is set busy first, then the journal and the connection are checked, and
 * RestoreJournalRun calls back once per document. That callback and the code after it share the
 * outcome, the damage counts and the stop flag. Whatever ends the restore, control reaches the
 * same closing steps, which clear the busy state before the last message is shown.
 */
#include "engine/journal_restore_run.h"

#include <algorithm>
#include <exception>

#include "engine/journal_restore.h"

namespace kitspan {
namespace {

constexpr const char* kErrorTitle = "Error Restoring Documents";

}  // namespace

std::string RestoredSummary(int count, bool stopped) {
  return std::to_string(count) + (count == 1 ? " Document" : " Documents") + " Restored" +
         (stopped ? " (stopped)" : "");
}

RunOutcome RestoreJournalRunInHost(EngineServices& services, const std::filesystem::path& runFile,
                                   const std::string& kindCode, int documents) {
  RunHost& host = services.host;
  RunOutcome outcome;
  const std::optional<DocumentKind> kind = DocumentKindOfCode(kindCode);
  const std::string name = kind ? std::string(kind->displayName) : kindCode;
  host.SetHourglass(true);
  host.SetBusy(true);
  host.SetStatusText("Restoring " + name + "s");
  // At least 1, so that a run with no entries still gives the progress bar a range.
  host.SetProgressMaximum(std::max(documents, 1));
  host.SetProgressValue(0);
  host.ProcessPendingEvents();
  bool stop = false;
  int damaged = 0;
  int missing = 0;  // rows of entries the run's file does not hold
  std::optional<uint64_t> nothingStored;  // the run stored none of so many
  // Records the failure and tells the user at once, but does not return: the closing steps below
  // still have to run.
  auto fail = [&](const std::string& text) {
    outcome.end = RunEnd::kFailed;
    outcome.error = text;
    host.Ui().ShowMessage(
        Message{text, kErrorTitle, MessageIcon::kCritical, MessageButtons::kOk, 1});
  };
  // Checked before the connection is opened, since the restore below dereferences the journal
  // settings.
  if (!services.journal) {
    fail("No journal is kept, so nothing can be restored");
  } else if (!services.connection.OpenSageConnection()) {
    outcome.end = RunEnd::kNotConnected;
  } else {
    host.RefreshStatus(false);
    try {
      const Result<RestoreCounts> counts = RestoreJournalRun(
          services.connection.Workspace(), *services.journal, runFile, std::nullopt,
          [&](const RestoredDocument& document) {
            ++outcome.examined;
            // Rows can outnumber `documents`, as a file without its end line adds a kNoEntry row:
            // with 2 documents the third row gives min(3, 2) = 2.
            host.SetProgressValue(std::min(outcome.examined, std::max(documents, 1)));
            host.SetStatusText("Restoring " + name + " " + document.number);
            host.AddResultRow(
                ResultRow{document.rowType, document.number, "", RestoreVerdictText(document)});
            if (document.verdict == RestoreVerdict::kRestored) ++outcome.exploded;
            if (document.verdict == RestoreVerdict::kRefused) ++outcome.saveFailures;
            if (document.verdict == RestoreVerdict::kDamaged) ++damaged;
            if (document.verdict == RestoreVerdict::kNoEntry) ++missing;
            // Stop is looked at only on rows 20, 40 and so on, so a restore of 15 documents runs
            // to its end. The flag set here is read by the last argument of RestoreJournalRun.
            if (outcome.examined % 20 == 0) {
              host.ProcessPendingEvents();
              // Between documents, never in the middle of one.
              if (host.StopRequested()) stop = true;
            }
          },
          [&] { return stop; });
      if (!counts.ok()) {
        fail(counts.message());
      } else if (counts->nothingStored) {
        nothingStored = counts->failed;
      }
    } catch (const std::exception& error) {
      fail(std::string("Sage ended the restore: ") + error.what());
    }
    // Reached after an exception too, because the catch above does not rethrow.
    services.connection.CloseSageConnection();
  }
  // A failure keeps its own end even when Stop was asked for before it.
  if (stop && outcome.end == RunEnd::kCompleted) outcome.end = RunEnd::kStopped;
  host.SetProgressValue(0);
  host.SetStatusText(RestoredSummary(outcome.exploded, outcome.end == RunEnd::kStopped));
  host.RefreshStatus(false);
  host.SetBusy(false);
  host.SetHourglass(false);
  // Set only when the restore succeeded, so this message never follows one from `fail`.
  if (nothingStored) {
    host.Ui().ShowMessage(Message{"The run stored none of its documents (nothing stored: " +
                                      std::to_string(*nothingStored) +
                                      " failed), so nothing of it was restored.",
                                  "Nothing to Restore", MessageIcon::kInformation,
                                  MessageButtons::kOk, 1});
  } else if ((damaged > 0 || missing > 0) && outcome.end != RunEnd::kFailed) {
    // As `kitspan-cli journal restore` reports it; the rows name each one.
    std::string text;
    if (damaged > 0) {
      const bool one = damaged == 1;
      text = std::to_string(damaged) + (one ? " entry" : " entries") + " of the run " +
             (one ? "is" : "are") + " damaged: " +
             (one ? "its document was" : "their documents were") + " not restored.";
    }
    if (missing > 0) {
      text += std::string(text.empty() ? "" : "\n\n") +
              "The run changed documents whose entries are not in its file (no readable entry): "
              "they were not restored.";
    }
    host.Ui().ShowMessage(
        Message{text, "Journal Damaged", MessageIcon::kExclamation, MessageButtons::kOk, 1});
  }
  return outcome;
}

}  // namespace kitspan
