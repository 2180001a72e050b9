#include "cli/console_run_host.h"

#include <algorithm>
#include <ostream>
#include <random>
#include <utility>

#include "lib/text.h"

namespace kitspan {
namespace {

void PutText(std::ostream& out, const std::string& text) {
  const auto size = static_cast<uint32_t>(text.size());
  out.write(reinterpret_cast<const char*>(&size), sizeof size);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

bool GetText(std::istream& in, std::string& text) {
  uint32_t size = 0;
  if (!in.read(reinterpret_cast<char*>(&size), sizeof size)) return false;
  text.resize(size);
  return static_cast<bool>(in.read(text.data(), static_cast<std::streamsize>(size)));
}

}  // namespace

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

ConsoleRunHost::~ConsoleRunHost() {
  if (spool_.is_open()) spool_.close();
  if (!spoolPath_.empty()) {
    std::error_code ignored;
    std::filesystem::remove(spoolPath_, ignored);
  }
}

int ConsoleRunHost::AddResultRow(const ResultRow& row) {
  // The rows of one document come together; a row of another document
  // means the one before is done and its rows can change no more.
  if (!current_.empty() &&
      (current_.back().type != row.type || current_.back().number != row.number)) {
    SpoolCurrent();
  }
  widths_[0] = std::max(widths_[0], CharacterCount(row.type));
  widths_[1] = std::max(widths_[1], CharacterCount(row.number));
  widths_[2] = std::max(widths_[2], CharacterCount(row.code));
  current_.push_back(row);
  return static_cast<int>(rowCount() - 1);
}

void ConsoleRunHost::SetResultDescription(int row, const std::string& description) {
  // Only the document in hand has its rows changed.
  const int64_t at = row - spooled_;
  if (at >= 0 && at < static_cast<int64_t>(current_.size())) {
    current_[static_cast<size_t>(at)].description = description;
  }
}

void ConsoleRunHost::SpoolCurrent() {
  if (!spool_.is_open() && spoolPath_.empty() && unspooled_.empty()) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (!error) {
      std::random_device random;
      spoolPath_ = folder / ("kitspan-rows-" + std::to_string(random()) + "-" +
                             std::to_string(random()) + ".tmp");
      spool_.open(spoolPath_, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
      if (!spool_.is_open()) spoolPath_.clear();
    }
  }
  for (const ResultRow& row : current_) {
    if (spool_.is_open()) {
      PutText(spool_, row.type);
      PutText(spool_, row.number);
      PutText(spool_, row.code);
      PutText(spool_, row.description);
    } else {
      unspooled_.push_back(row);
    }
    ++spooled_;
  }
  current_.clear();
}

void ConsoleRunHost::ForEachRow(const std::function<void(const ResultRow&)>& each) {
  if (spool_.is_open()) {
    spool_.flush();
    spool_.seekg(0);
    ResultRow row;
    for (int64_t n = 0; n < spooled_ - static_cast<int64_t>(unspooled_.size()); ++n) {
      if (!GetText(spool_, row.type) || !GetText(spool_, row.number) ||
          !GetText(spool_, row.code) || !GetText(spool_, row.description)) {
        break;
      }
      each(row);
    }
    spool_.clear();
    spool_.seekp(0, std::ios::end);
  }
  for (const ResultRow& row : unspooled_) each(row);
  for (const ResultRow& row : current_) each(row);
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
  if (rowCount() == 0) return;
  const size_t* widths = widths_;
  out_ << PadRight("Type", widths[0]) << "  " << PadRight("Number", widths[1]) << "  "
       << PadRight("Code", widths[2]) << "  Description\n";
  ForEachRow([&](const ResultRow& row) {
    out_ << PadRight(row.type, widths[0]) << "  " << PadRight(row.number, widths[1]) << "  "
         << PadRight(row.code, widths[2]) << "  " << row.description << "\n";
  });
}

}  // namespace kitspan
