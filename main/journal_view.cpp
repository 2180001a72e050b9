/*
 * Turns a company's journal into rows for a window: first the runs, then the documents of one run
 * set beside the same documents as they are now. A run's row carries its file and whether it
 * stored nothing, and JournalDocumentsOf takes both from that row, so the row has to be handed
 * back unaltered. Nothing is kept between calls. Failures while reading documents come back as an
 * error Result, including those thrown as exceptions.
 */
#include "main/journal_view.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <exception>

#include "lib/date.h"
#include "lib/number.h"

namespace kitspan {
namespace {

// "2026-12-18T21:11:10Z" in local time, "18/12/2026 21:11"; the text as it
// is when it does not read so.
std::string LocalTimeOf(const std::string& utc, const std::string& separator) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // sscanf returns how many numbers it filled in, so anything below 6 means the text broke off or
  // did not match.
  if (std::sscanf(utc.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ", &year, &month, &day, &hour, &minute,
                  &second) != 6) {
    return utc;
  }
  // Day 25569 is 1 January 1970.
  const int64_t days = DayNumberOf(CivilDate{year, month, day}) - 25569;
  // For the example above, 20805 days give 1797552000 seconds and 21:11:10 adds 76270. `days` is
  // 64 bits wide, which keeps the product from overflowing an int for dates from 2038 on.
  const std::time_t seconds =
      static_cast<std::time_t>(days * 86400 + hour * 3600 + minute * 60 + second);
  const std::tm* local = std::localtime(&seconds);  // the window's thread only
  if (!local) return utc;
  char text[64];
  // tm_mon counts from 0 and tm_year from 1900, hence the additions.
  std::snprintf(text, sizeof text, "%02d%s%02d%s%04d %02d:%02d", local->tm_mday, separator.c_str(),
                local->tm_mon + 1, separator.c_str(), local->tm_year + 1900, local->tm_hour,
                local->tm_min);
  return text;
}

std::string ModeText(const std::string& mode) { return mode == "unexplode" ? "Unexplode" : mode; }

}  // namespace

std::vector<JournalRunRow> JournalRunsOf(const std::string& dataPath,
                                         const std::string& dateSeparator) {
  std::vector<JournalRunRow> rows;
  // No company is open, so there is no folder to look in.
  if (dataPath.empty()) return rows;
  for (const JournalRunSummary& run : ListJournalRuns(JournalFolder(dataPath))) {
    rows.push_back(JournalRunRow{run.header.run, LocalTimeOf(run.header.when, dateSeparator),
                                 run.header.user, run.header.kind, ModeText(run.header.mode),
                                 static_cast<int>(run.documents), run.state.StateText(), run.file,
                                 run.state.NothingStored()});
  }
  // The window wants the newest run first, the reverse of the order in which they were gathered.
  std::reverse(rows.begin(), rows.end());
  return rows;
}

Result<std::vector<JournalDocumentRow>> JournalDocumentsOf(SdoWorkspace& workspace,
                                                           const JournalRunRow& run) {
  std::vector<JournalDocumentRow> rows;
  try {
    const Status read = ForEachJournalDocument(
        workspace, run.file, std::nullopt, [](const JournalRunHeader&) {},
        [&](const JournalDocument& document) {
          JournalDocumentRow row{document.rowType, document.number, "", 0, 0, {}, {}, false};
          row.linesBefore = static_cast<int>(document.before.lines.size());
          row.totalBefore = FormLineTotal(document.before);
          // When the document is gone, linesNow and totalNow stay empty, which keeps it distinct
          // from a document that now has 0 lines.
          if (document.now) {
            row.linesNow = static_cast<int>(document.now->lines.size());
            row.totalNow = FormLineTotal(*document.now);
          }
          // The order of these cases matters. A damaged entry comes first because nothing can be
          // compared with it, then a run that stored nothing, then a missing document; only after
          // that do the comparisons with the present document count. Just one case sets
          // `restorable`.
          if (document.damage) {
            // In the restore's own words, as `journal show` and `restore` say it.
            RestoredDocument damaged{document.rowType, document.number,
                                     VerdictOfDamage(*document.damage), document.damage->why,
                                     document.damage->line};
            row.restore = RestoreVerdictText(damaged);
            row.damaged = true;
            if (row.number.empty()) row.number = "?";
          } else if (run.nothingStored) {
            row.restore = "never stored by the run";
          } else if (!document.now) {
            row.restore = "no longer there";
          } else if (document.unchangedSinceRun) {
            row.restore = "restore";
            row.restorable = true;
          } else if (document.asBeforeRun) {
            row.restore = "as before already";
          } else {
            row.restore = "changed since the run";
          }
          rows.push_back(std::move(row));
        });
    // The rows gathered before the failure are dropped, so a caller never gets part of a run as if
    // it were whole.
    if (!read.ok()) return read;
  } catch (const std::exception& error) {
    return Status::Error(std::string("Sage could not read the run's documents: ") + error.what());
  }
  return rows;
}

}  // namespace kitspan
