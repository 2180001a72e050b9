// ConsoleRunHost: the RunHost of kitspan-cli. Progress goes to the error
// stream as a bar when that stream is a terminal; result rows are written to
// the output stream as a table at the end (PrintResults), check reports as
// they come. A run over a large company makes hundreds of thousands of rows,
// so only the rows of the document in hand are kept in memory: the rows of
// documents done are spooled to a temporary file as they come, with the
// widths of the table's columns. A stop is asked for by Ctrl-C (InterruptAsStop, cli/console.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "engine/run_host.h"

namespace kitspan {

class ConsoleRunHost : public RunHost {
 public:
  // `errIsTerminal` turns the progress bar on; `stopRequested`, when given,
  // tells whether the user asked the run to stop.
  ConsoleRunHost(UiServices& ui, std::ostream& out, std::ostream& err, bool errIsTerminal,
                 std::function<bool()> stopRequested = {});

  void SetNumberBox(std::string text) { numberBox_ = std::move(text); }
  void SetNumberLabel(std::string text) { numberLabel_ = std::move(text); }
  void SetUnexplode(bool ticked) { unexplode_ = ticked; }

  void SetBusy(bool busy) override { busy_ = busy; }
  void RefreshStatus(bool) override {}
  void SetHourglass(bool) override {}
  void SetStatusText(const std::string& text) override;
  void SetProgressMaximum(int maximum) override;
  void SetProgressValue(int value) override;
  void ProcessPendingEvents() override {}
  bool StopRequested() override { return stopRequested_ && stopRequested_(); }
  std::string NumberBoxText() override { return numberBox_; }
  std::string NumberLabel() override { return numberLabel_; }
  bool UnexplodeTicked() override { return unexplode_; }
  int AddResultRow(const ResultRow& row) override;
  void SetResultDescription(int row, const std::string& description) override;
  void ReportCheck(const DocumentCheck& check) override;
  UiServices& Ui() override { return ui_; }

  bool busy() const { return busy_; }
  const std::string& statusText() const { return status_; }
  ~ConsoleRunHost() override;
  ConsoleRunHost(const ConsoleRunHost&) = delete;
  ConsoleRunHost& operator=(const ConsoleRunHost&) = delete;

  // The result rows so far, in order.
  int64_t rowCount() const { return spooled_ + static_cast<int64_t>(current_.size()); }
  void ForEachRow(const std::function<void(const ResultRow&)>& each);
  // Writes the result rows as a table; nothing when there are none.
  void PrintResults();

 private:
  void DrawProgress();
  // Moves the rows of the document in hand to the spool.
  void SpoolCurrent();

  UiServices& ui_;
  std::ostream& out_;
  std::ostream& err_;
  bool errIsTerminal_;
  std::string numberBox_;
  std::string numberLabel_ = "Document Number";
  bool unexplode_ = false;
  bool busy_ = false;
  std::string status_;
  int progressMaximum_ = 0;
  int progressValue_ = 0;
  int drawnPercent_ = -1;
  std::function<bool()> stopRequested_;
  // The rows of the document in hand: only these can still change.
  std::vector<ResultRow> current_;
  // The rows of the documents before it, in a temporary file (kept in
  // memory instead when none can be made).
  int64_t spooled_ = 0;
  std::filesystem::path spoolPath_;
  std::fstream spool_;
  std::vector<ResultRow> unspooled_;
  size_t widths_[3] = {4, 6, 4};
};

}  // namespace kitspan
