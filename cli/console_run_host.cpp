#include "cli/console_run_host.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <utility>

#include "cli/run_report.h"
#include "engine/explode.h"
#include "lib/text.h"

namespace kitspan {
namespace {

// "[" + 30 + "] " + "100% " + 40 at the widest.
constexpr size_t kWidestBar = 30;
constexpr size_t kWidestStatus = 40;
constexpr size_t kNarrowestBar = 10;
constexpr size_t kBarFrame = 8;  // "[", "] ", the percentage's four and a space
constexpr int kDefaultColumns = 80;

// The bar's line for a terminal `columns` wide. The last column stays
// empty: writing there makes some terminals, the Windows console among
// them, wrap to the next line. Narrower terminals get a shorter bar and
// status, then the percentage and status alone.
std::string ProgressLine(int percent, const std::string& status, int columns) {
  if (columns <= 0) columns = kDefaultColumns;
  const size_t usable = static_cast<size_t>(columns) - 1;
  std::string shown = std::to_string(percent) + "%";
  shown.insert(0, 4 - std::min<size_t>(shown.size(), 4), ' ');
  if (usable < kBarFrame + kNarrowestBar) {
    if (usable < shown.size()) return std::string();
    const size_t room = usable - shown.size();
    if (room < 2) return shown;
    return shown + " " + PadRight(LeftCharacters(status, room - 1), room - 1);
  }
  const size_t bar = std::clamp((usable - kBarFrame) * kWidestBar / (kWidestBar + kWidestStatus),
                                kNarrowestBar, kWidestBar);
  const size_t statusWidth = std::min(kWidestStatus, usable - kBarFrame - bar);
  const size_t filled = static_cast<size_t>(percent) * bar / 100;
  return "[" + std::string(filled, '#') + std::string(bar - filled, ' ') + "] " + shown + " " +
         PadRight(LeftCharacters(status, statusWidth), statusWidth);
}

// The engine's summary of a call: kitspan-cli writes its own at the end of
// the run, in the words of the run's mode.
bool IsSummary(const std::string& text) {
  const int count = std::atoi(text.c_str());
  return !text.empty() && text[0] >= '0' && text[0] <= '9' &&
         (text == ExplodedSummary(count) || text == ExplodedSummary(count, true));
}

// A row as a record of the spool: each of its four texts as its length
// (four bytes) and its bytes.
std::string RowRecord(const ResultRow& row) {
  std::string record;
  for (const std::string* text : {&row.type, &row.number, &row.code, &row.description}) {
    const auto length = static_cast<std::uint32_t>(text->size());
    char prefix[sizeof length];
    std::memcpy(prefix, &length, sizeof length);
    record.append(prefix, sizeof length).append(*text);
  }
  return record;
}

ResultRow RowOfRecord(std::string_view record) {
  ResultRow row;
  for (std::string* text : {&row.type, &row.number, &row.code, &row.description}) {
    std::uint32_t length = 0;
    if (record.size() < sizeof length) break;
    std::memcpy(&length, record.data(), sizeof length);
    record.remove_prefix(sizeof length);
    const size_t taken = std::min<size_t>(length, record.size());
    text->assign(record.substr(0, taken));
    record.remove_prefix(taken);
  }
  return row;
}

}  // namespace

ConsoleRunHost::ConsoleRunHost(MessageBoxes& ui, std::ostream& out, std::ostream& err,
                               bool progressBar, std::function<bool()> stopRequested,
                               size_t rowMemoryLimit)
    : ui_(ui),
      out_(out),
      err_(err),
      progressBar_(progressBar),
      columns_([] { return kDefaultColumns; }),
      now_([] { return std::chrono::steady_clock::now(); }),
      finalRows_(rowMemoryLimit),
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

// At the end of a call: the bar as the call left it for a moment, full
// unless the run was stopped, then its line cleared so that what follows
// starts on a clean line.
void ConsoleRunHost::ClearProgress() {
  if (barDrawn_) {
    if (!StopRequested()) progressValue_ = progressMaximum_;
    busy_ = true;
    DrawProgress(true);
    busy_ = false;
    WipeProgress();
  }
  progressMaximum_ = 0;
  progressValue_ = 0;
  drawnPercent_ = -1;
}

void ConsoleRunHost::WipeProgress() {
  err_ << "\r" << std::string(drawnWidth_, ' ') << "\r" << std::flush;
  barDrawn_ = false;
  drawnWidth_ = 0;
}

MessageAnswer ConsoleRunHost::Messages::ShowMessage(const Message& message) {
  const bool drawn = host_.barDrawn_;
  if (drawn) host_.WipeProgress();
  const MessageAnswer answer = host_.ui_.ShowMessage(message);
  if (drawn && host_.busy_) host_.DrawProgress(true);
  return answer;
}

void ConsoleRunHost::DrawProgress(bool now) {
  const auto time = now_();
  if (!now && lastDrawing_ && time - *lastDrawing_ < kRedrawInterval) return;
  lastDrawing_ = time;
  const int percent =
      progressMaximum_ > 0 ? std::clamp(progressValue_ * 100 / progressMaximum_, 0, 100) : 0;
  const int columns = columns_();
  const std::string line = ProgressLine(percent, status_, columns);
  drawnPercent_ = percent;
  // A line narrower than the one before leaves none of that one behind,
  // within the terminal's width.
  const size_t width = CharacterCount(line);
  const size_t usable = static_cast<size_t>(columns > 0 ? columns : kDefaultColumns) - 1;
  const size_t before = std::min(drawnWidth_, usable);
  const size_t left = before > width ? before - width : 0;
  err_ << "\r" << line << std::string(left, ' ') << std::flush;
  barDrawn_ = true;
  drawnWidth_ = width + left;
}

int ConsoleRunHost::AddResultRow(const ResultRow& row) {
  const int index = rowCount_++;
  if (report_) {
    report_->RowAdded(row);
    return index;
  }
  // A row of another document: those of the document before are final.
  if (!pendingRows_.empty() &&
      (pendingRows_.front().type != row.type || pendingRows_.front().number != row.number)) {
    for (const ResultRow& done : pendingRows_) finalRows_.Add(RowRecord(done));
    firstPending_ = index;
    pendingRows_.clear();
  }
  pendingRows_.push_back(row);
  widths_[0] = std::max(widths_[0], CharacterCount(row.type));
  widths_[1] = std::max(widths_[1], CharacterCount(row.number));
  widths_[2] = std::max(widths_[2], CharacterCount(row.code));
  return index;
}

void ConsoleRunHost::SetResultDescription(int row, const std::string& description) {
  if (report_) {
    report_->RowMarkedFailed(row, description);
  } else if (row >= firstPending_ && row - firstPending_ < static_cast<int>(pendingRows_.size())) {
    pendingRows_[static_cast<size_t>(row - firstPending_)].description = description;
  } else if (row >= 0 && row < firstPending_) {
    changedFinalRows_[row] = description;
  }
}

void ConsoleRunHost::ReportCheck(const DocumentCheck& check) {
  if (check.needsRewrite) ++rewritesFound_;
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

void ConsoleRunHost::ReportNotSaved(const std::string& reason) {
  ++notSavedCount_;
  if (notSaved_.size() < kMaxNotSavedKept) notSaved_.push_back(reason);
  const bool drawn = barDrawn_;
  if (drawn) WipeProgress();
  err_ << reason << "\n";
  if (drawn && busy_) DrawProgress();
}

Status ConsoleRunHost::PrintResults() {
  if (finalRows_.size() == 0 && pendingRows_.empty()) return Status::Ok();
  out_ << PadRight("Type", widths_[0]) << "  " << PadRight("Number", widths_[1]) << "  "
       << PadRight("Code", widths_[2]) << "  Description\n";
  const auto print = [&](const ResultRow& row) {
    out_ << PadRight(row.type, widths_[0]) << "  " << PadRight(row.number, widths_[1]) << "  "
         << PadRight(row.code, widths_[2]) << "  " << row.description << "\n";
  };
  int index = 0;
  const Status read = finalRows_.ForEach([&](std::string_view record) {
    ResultRow row = RowOfRecord(record);
    if (const auto changed = changedFinalRows_.find(index); changed != changedFinalRows_.end()) {
      row.description = changed->second;
    }
    print(row);
    ++index;
  });
  if (!read.ok()) {
    return Status::Error(
        "The result table could not be written whole: its rows could not be "
        "read back (" +
        read.message() + ")");
  }
  for (const ResultRow& row : pendingRows_) print(row);
  return Status::Ok();
}

}  // namespace kitspan
