#include "cli/console_run_host.h"

#include <algorithm>
#include <ostream>
#include <utility>

#include "lib/text.h"

namespace kitspan {

ConsoleRunHost::ConsoleRunHost(UiServices& ui, std::ostream& out, std::ostream& err,
                               bool errIsTerminal, std::function<bool()> stopRequested)
    : ui_(ui),
      out_(out),
      err_(err),
      errIsTerminal_(errIsTerminal),
      stopRequested_(std::move(stopRequested)) {}

void ConsoleRunHost::SetStatusText(const std::string& text) {
  status_ = text;
  // Without a terminal only the texts that mark the stages of a run are
  // worth a line; the per-document ones would flood a log.
  if (errIsTerminal_) {
    DrawProgress();
  } else if (!StartsWith(text, "Processing ")) {
    err_ << text << "\n";
  }
}

void ConsoleRunHost::SetProgressMaximum(int maximum) {
  progressMaximum_ = maximum;
  drawnPercent_ = -1;
}

void ConsoleRunHost::SetProgressValue(int value) {
  progressValue_ = value;
  if (!errIsTerminal_) return;
  const int percent = progressMaximum_ > 0 ? std::clamp(value * 100 / progressMaximum_, 0, 100) : 0;
  if (percent != drawnPercent_) DrawProgress();
}

void ConsoleRunHost::DrawProgress() {
  constexpr int kWidth = 30;
  const int percent =
      progressMaximum_ > 0 ? std::clamp(progressValue_ * 100 / progressMaximum_, 0, 100) : 0;
  drawnPercent_ = percent;
  const int filled = percent * kWidth / 100;
  err_ << "\r[" << std::string(filled, '#') << std::string(kWidth - filled, ' ') << "] " << percent
       << "% " << PadRight(LeftCharacters(status_, 40), 40);
  if (!busy_) err_ << "\n";
  err_ << std::flush;
}

int ConsoleRunHost::AddResultRow(const ResultRow& row) {
  rows_.push_back(row);
  return static_cast<int>(rows_.size()) - 1;
}

void ConsoleRunHost::SetResultDescription(int row, const std::string& description) {
  if (row >= 0 && row < static_cast<int>(rows_.size())) rows_[row].description = description;
}

void ConsoleRunHost::ReportCheck(const DocumentCheck& check) {
  out_ << check.type << " " << check.number << ": ";
  if (!check.needsRewrite) {
    out_ << "up to date";
  } else if (check.oldExplosion) {
    out_ << "needs a rewrite (earlier explosion left over)";
  } else {
    out_ << "needs a rewrite (new or changed explosion)";
  }
  out_ << ", " << check.entries.size() << (check.entries.size() == 1 ? " entry" : " entries")
       << "\n";
  for (const CheckedEntry& entry : check.entries) {
    out_ << "  line " << PadRight(std::to_string(entry.lineNumber), 4) << " "
         << PadRight(entry.marker, 5) << " " << PadRight(entry.stockCode, 20) << " "
         << PadRight(entry.quantity, 8) << " " << entry.text << "\n";
  }
}

void ConsoleRunHost::PrintResults() {
  if (rows_.empty()) return;
  size_t widths[3] = {4, 6, 4};
  for (const ResultRow& row : rows_) {
    widths[0] = std::max(widths[0], CharacterCount(row.type));
    widths[1] = std::max(widths[1], CharacterCount(row.number));
    widths[2] = std::max(widths[2], CharacterCount(row.code));
  }
  out_ << PadRight("Type", widths[0]) << "  " << PadRight("Number", widths[1]) << "  "
       << PadRight("Code", widths[2]) << "  Description\n";
  for (const ResultRow& row : rows_) {
    out_ << PadRight(row.type, widths[0]) << "  " << PadRight(row.number, widths[1]) << "  "
         << PadRight(row.code, widths[2]) << "  " << row.description << "\n";
  }
}

}  // namespace kitspan
