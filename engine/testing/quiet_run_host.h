// A run host that shows nothing and keeps only counts, for benchmarks: the
// time and memory measured are the engine's. Its number box is empty (a run
// over every recent document) and its questions take their default buttons.
#pragma once

#include <string>

#include "engine/run_host.h"
#include "ui/scripted_ui_services.h"

namespace kitspan {

class QuietRunHost : public RunHost {
 public:
  bool unexplode = false;  // the Unexplode box
  int rows = 0;            // result rows added
  int checks = 0;          // documents a check run reported

  void SetBusy(bool) override {}
  void RefreshStatus(bool) override {}
  void SetHourglass(bool) override {}
  void SetStatusText(const std::string&) override {}
  void SetProgressMaximum(int) override {}
  void SetProgressValue(int) override {}
  void ProcessPendingEvents() override {}
  bool StopRequested() override { return false; }
  std::string NumberBoxText() override { return ""; }
  std::string NumberLabel() override { return "Invoice Number"; }
  bool UnexplodeTicked() override { return unexplode; }
  int AddResultRow(const ResultRow&) override { return rows++; }
  void SetResultDescription(int, const std::string&) override {}
  void ReportCheck(const DocumentCheck&) override { ++checks; }
  UiServices& Ui() override { return ui_; }

 private:
  ScriptedUiServices ui_;
};

}  // namespace kitspan
