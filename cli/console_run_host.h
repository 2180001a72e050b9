// ConsoleRunHost: the RunHost of kitspan-cli. Progress goes to the error
// stream as a bar when that stream is a terminal that can show one: one line
// that fits the terminal's width, drawn again at most ten times a second
// (a terminal, the Windows console above all, is slow to write to), and
// cleared when the call ends; result rows are kept and written
// to the output stream as a table (PrintResults), check reports as they
// come, or, with a RunReport, to the report instead (--json). A stop is
// asked for by Ctrl-C (InterruptAsStop, cli/console.h).
//
// The table's columns are as wide as their widest cell, so it can only be
// written at the end. The rows of the document in hand stay in memory, where
// the engine may still change one; a row becomes final when a row of
// another document comes, and final rows wait in a RecordSpool, which keeps
// them in a temporary file beyond a few hundred kilobytes.
#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/record_spool.h"
#include "engine/run_host.h"
#include "lib/status.h"

namespace kitspan {

class RunReport;

class ConsoleRunHost : public RunHost {
 public:
  // `progressBar` turns the progress bar on; `stopRequested`, when given,
  // tells whether the user asked the run to stop.
  ConsoleRunHost(MessageBoxes& ui, std::ostream& out, std::ostream& err, bool progressBar,
                 std::function<bool()> stopRequested = {},
                 size_t rowMemoryLimit = RecordSpool::kDefaultMemoryLimit);

  // Rows and checks go to `report` instead; the table then has no rows.
  void SetReport(RunReport* report) { report_ = report; }

  // The terminal's width in columns, asked for at each drawing (a window
  // may be resized during a run); 80 unless set. 0 or less means unknown.
  void SetTerminalColumns(std::function<int()> columns) { columns_ = std::move(columns); }
  // The clock that spaces the drawings; the steady clock unless set.
  void SetClock(std::function<std::chrono::steady_clock::time_point()> now) {
    now_ = std::move(now);
  }
  // The least time between two drawings of the bar.
  static constexpr std::chrono::milliseconds kRedrawInterval{100};

  void SetNumberLabel(std::string text) { numberLabel_ = std::move(text); }
  void SetUnexplode(bool ticked) { unexplode_ = ticked; }
  // UnexplodeWithoutJournal's answer: the command line's --without-journal.
  void SetWithoutJournal(bool without) { withoutJournal_ = without; }

  void SetBusy(bool busy) override;
  void RefreshStatus(bool) override {}
  void SetHourglass(bool) override {}
  void SetStatusText(const std::string& text) override;
  void SetProgressMaximum(int maximum) override;
  void SetProgressValue(int value) override;
  void ProcessPendingEvents() override {}
  bool StopRequested() override { return stopRequested_ && stopRequested_(); }
  // The console has no number box: --number comes in the run request.
  std::string NumberBoxText() override { return ""; }
  std::string NumberLabel() override { return numberLabel_; }
  bool UnexplodeTicked() override { return unexplode_; }
  int AddResultRow(const ResultRow& row) override;
  void SetResultDescription(int row, const std::string& description) override;
  void ReportCheck(const DocumentCheck& check) override;
  // Each reason goes to the error stream as it comes, and is kept for the
  // JSON document's errors (the first kMaxNotSavedKept of them).
  void ReportNotSaved(const std::string& reason) override;
  // Messages of the run: a bar on the screen is wiped first, so that the
  // message starts a line of its own, and drawn again after it.
  MessageBoxes& Ui() override { return messages_; }
  bool UnexplodeWithoutJournal(const UnaccountedDocuments&) override { return withoutJournal_; }

  bool busy() const { return busy_; }
  // Documents a check run found in need of a rewrite.
  int rewritesFound() const { return rewritesFound_; }
  // Why documents were not saved: the first reasons, and how many there were.
  static constexpr size_t kMaxNotSavedKept = 100;
  const std::vector<std::string>& notSaved() const { return notSaved_; }
  int notSavedCount() const { return notSavedCount_; }
  // Writes the result rows as a table; nothing when there are none. Fails
  // when the rows kept in the temporary file cannot be read back (the table
  // then ends with the rows read).
  Status PrintResults();

 private:
  class Messages : public MessageBoxes {
   public:
    explicit Messages(ConsoleRunHost& host) : host_(host) {}
    MessageAnswer ShowMessage(const Message& message) override;

   private:
    ConsoleRunHost& host_;
  };

  // Draws the bar unless it was drawn less than kRedrawInterval ago; `now`
  // draws it whatever the time.
  void DrawProgress(bool now = false);
  void WipeProgress();
  void ClearProgress();

  MessageBoxes& ui_;
  Messages messages_{*this};
  std::ostream& out_;
  std::ostream& err_;
  bool progressBar_;
  bool barDrawn_ = false;
  size_t drawnWidth_ = 0;  // of the line last drawn
  std::optional<std::chrono::steady_clock::time_point> lastDrawing_;
  std::function<int()> columns_;
  std::function<std::chrono::steady_clock::time_point()> now_;
  RunReport* report_ = nullptr;
  std::string numberLabel_ = "Document Number";
  bool unexplode_ = false;
  bool withoutJournal_ = false;
  bool busy_ = false;
  std::string status_;
  int progressMaximum_ = 0;
  int progressValue_ = 0;
  int drawnPercent_ = -1;
  // Rows before `firstPending_` are final and in `finalRows_`; the rest,
  // of the document in hand, in `pendingRows_`.
  RecordSpool finalRows_;
  std::vector<ResultRow> pendingRows_;
  int firstPending_ = 0;
  int rowCount_ = 0;
  // New descriptions of final rows: those of documents whose commit failed
  // after later documents had come.
  std::map<int, std::string> changedFinalRows_;
  // The widest type, number and code so far, with the headings.
  size_t widths_[3] = {4, 6, 4};
  std::function<bool()> stopRequested_;
  int rewritesFound_ = 0;
  std::vector<std::string> notSaved_;
  int notSavedCount_ = 0;
};

}  // namespace kitspan
