// RunHost: what the engine needs of the window it runs in. The main window
// implements it; so does kitspan-cli's console host (ConsoleRunHost), and
// tests use a recording one.
#pragma once

#include <string>
#include <vector>

#include "ui/ui_services.h"

namespace kitspan {

// One row of the result list: "Type", "Number", "Code", "Description".
struct ResultRow {
  std::string type;  // "Inv", "Crd", "SO", "PO"
  std::string number;
  std::string code;
  std::string description;
  friend bool operator==(const ResultRow&, const ResultRow&) = default;
};

// What a check run (nothing written) learns about one selected document.
struct CheckedEntry {
  int lineNumber;
  std::string marker;  // "^^C", "^^A", "^^T1", "^^T2", "^^BL"
  std::string stockCode;
  std::string quantity;
  std::string text;
};
struct DocumentCheck {
  std::string type;
  std::string number;
  bool needsRewrite = false;
  bool oldExplosion = false;  // lines of an earlier explosion are left over
  std::vector<CheckedEntry> entries;
};

class RunHost {
 public:
  virtual ~RunHost() = default;

  // Busy: the command buttons, the number box and the Unexplode box are
  // disabled while true.
  virtual void SetBusy(bool busy) = 0;
  virtual void RefreshStatus(bool afterTest) = 0;
  // The hourglass mouse pointer while true, the default one otherwise.
  virtual void SetHourglass(bool hourglass) = 0;
  // Status bar panel 2.
  virtual void SetStatusText(const std::string& text) = 0;
  virtual void SetProgressMaximum(int maximum) = 0;  // the minimum is always 0
  virtual void SetProgressValue(int value) = 0;
  // Lets pending window events run.
  virtual void ProcessPendingEvents() = 0;

  // The number box (txtOne) as typed, and the caption of its label (lblOne).
  virtual std::string NumberBoxText() = 0;
  virtual std::string NumberLabel() = 0;
  // The Unexplode box (chkUnx) is ticked.
  virtual bool UnexplodeTicked() = 0;

  // Result list: rows are only added, and the last one's description may be
  // replaced. AddResultRow returns the row's index.
  virtual int AddResultRow(const ResultRow& row) = 0;
  virtual void SetResultDescription(int row, const std::string& description) = 0;

  // A check run reports every selected document here instead of writing it.
  virtual void ReportCheck(const DocumentCheck& check) = 0;

  // Documents rewritten since the current run request began.
  virtual int ExplodedCount() const = 0;
  virtual void SetExplodedCount(int count) = 0;

  virtual UiServices& Ui() = 0;
};

}  // namespace kitspan
