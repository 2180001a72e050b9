#include "cli/console_run_host.h"

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <utility>

#include "cli/run_report.h"
#include "engine/explode.h"
#include "lib/text.h"

namespace kitspan {
namespace {

// "[" + 30 + "] " + "100% " + 40.
constexpr size_t kProgressLineWidth = 78;

// The engine's summary of a call: kitspan-cli writes its own at the end of
// the run, in the words of the run's mode.
bool IsSummary(const std::string& text) {
  const int count = std::atoi(text.c_str());
  return !text.empty() && text[0] >= '0' && text[0] <= '9' &&
         (text == ExplodedSummary(count) || text == ExplodedSummary(count, true));
}

}  // namespace

ConsoleRunHost::ConsoleRunHost(UiServices& ui, std::ostream& out, std::ostream& err,
                               bool progressBar, std::function<bool()> stopRequested)
    : ui_(ui),
      out_(out),
      err_(err),
      progressBar_(progressBar),
      stopRequested_(std::move(stopRequested)) {}

void ConsoleRunHost::SetStatusText(const std::string& text) {
  status_ = text;
  // Without a terminal only the texts that mark the stages of a run are
  // worth a line; the per-document ones would flood a log.
  if (progressBar_) {
    if (busy_) DrawProgress();
  } else if (!StartsWith(text, "Processing ") && !IsSummary(text)) {
    err_ << text << "\n";
  }
}

void ConsoleRunHost::SetProgressMaximum(int maximum) {
  progressMaximum_ = maximum;
  drawnPercent_ = -1;
}

void ConsoleRunHost::SetProgressValue(int value) {
  // The engine sets the bar back to 0 as a call ends; the bar shows the
  // call's end as 100% instead (ClearProgress).
  if (value == 0 && progressValue_ > 0) return;
  progressValue_ = value;
  if (!progressBar_) return;
  const int percent = progressMaximum_ > 0 ? std::clamp(value * 100 / progressMaximum_, 0, 100) : 0;
  if (percent != drawnPercent_) DrawProgress();
}

void ConsoleRunHost::SetBusy(bool busy) {
  busy_ = busy;
  if (!busy) ClearProgress();
}

// At the end of a call: the bar full for a moment, then its line cleared so
// that what follows starts on a clean line.
void ConsoleRunHost::ClearProgress() {
  if (barDrawn_) {
    progressValue_ = progressMaximum_;
    busy_ = true;
    DrawProgress();
    busy_ = false;
    WipeProgress();
  }
  progressMaximum_ = 0;
  progressValue_ = 0;
  drawnPercent_ = -1;
}

void ConsoleRunHost::WipeProgress() {
  err_ << "\r" << std::string(kProgressLineWidth, ' ') << "\r" << std::flush;
  barDrawn_ = false;
}

MessageAnswer ConsoleRunHost::Messages::ShowMessage(const Message& message) {
  const bool drawn = host_.barDrawn_;
  if (drawn) host_.WipeProgress();
  const MessageAnswer answer = host_.ui_.ShowMessage(message);
  if (drawn && host_.busy_) host_.DrawProgress();
  return answer;
}

void ConsoleRunHost::DrawProgress() {
  constexpr int kWidth = 30;
  const int percent =
      progressMaximum_ > 0 ? std::clamp(progressValue_ * 100 / progressMaximum_, 0, 100) : 0;
  barDrawn_ = true;
  drawnPercent_ = percent;
  const int filled = percent * kWidth / 100;
  err_ << "\r[" << std::string(filled, '#') << std::string(kWidth - filled, ' ') << "] " << percent
       << "% " << PadRight(LeftCharacters(status_, 40), 40) << std::flush;
}

int ConsoleRunHost::AddResultRow(const ResultRow& row) {
  if (report_) report_->RowAdded(row);
  rows_.push_back(row);
  return static_cast<int>(rows_.size()) - 1;
}

void ConsoleRunHost::SetResultDescription(int row, const std::string& description) {
  if (report_) report_->RowMarkedFailed(row, description);
  if (row >= 0 && row < static_cast<int>(rows_.size())) rows_[row].description = description;
}

void ConsoleRunHost::ReportCheck(const DocumentCheck& check) {
  if (report_) {
    report_->Checked(check);
    return;
  }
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
