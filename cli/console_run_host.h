// ConsoleRunHost: the RunHost of kitspan-cli. Progress goes to the error
// stream as a bar when that stream is a terminal; result rows are kept and
// written to the output stream as a table (PrintResults), check reports as
// they come. A stop is asked for by Ctrl-C (InterruptAsStop, cli/console.h).
#pragma once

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
  const std::vector<ResultRow>& rows() const { return rows_; }
  // Writes the result rows as a table; nothing when there are none.
  void PrintResults();

 private:
  void DrawProgress();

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
  std::vector<ResultRow> rows_;
  std::function<bool()> stopRequested_;
};

}  // namespace kitspan
