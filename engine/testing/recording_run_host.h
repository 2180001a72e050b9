// RecordingRunHost: the RunHost of tests. It records what the engine showed
// (status texts, progress, rows, checks, busy changes) and answers messages
// through a ScriptedUiServices. Its number box, label and Unexplode box are
// plain fields; `stopAfterEvents` raises StopRequested at the given call of
// ProcessPendingEvents.
#pragma once

#include <string>
#include <vector>

#include "engine/run_host.h"
#include "ui/scripted_ui_services.h"

namespace kitspan {

class RecordingRunHost : public RunHost {
 public:
  std::string numberBox;
  std::string numberLabel = "Invoice Number";
  bool unexplode = false;
  // StopRequested turns true from this ProcessPendingEvents call on (1 for
  // the first); 0 never.
  int stopAfterEvents = 0;

  std::vector<bool> busyChanges;
  std::vector<std::string> statusTexts;
  std::vector<int> progressMaximums;
  int progressValue = 0;
  int pendingEventCalls = 0;
  bool hourglass = false;
  std::vector<ResultRow> rows;
  std::vector<DocumentCheck> checks;
  std::vector<std::string> notSaved;
  ScriptedUiServices ui;
  // UnexplodeWithoutJournal's answer, and what it was asked.
  bool withoutJournal = false;
  std::vector<UnaccountedDocuments> unaccounted;

  void SetBusy(bool busy) override { busyChanges.push_back(busy); }
  bool UnexplodeWithoutJournal(const UnaccountedDocuments& documents) override {
    unaccounted.push_back(documents);
    return withoutJournal;
  }
  void RefreshStatus(bool) override {}
  void SetHourglass(bool on) override { hourglass = on; }
  void SetStatusText(const std::string& text) override { statusTexts.push_back(text); }
  void SetProgressMaximum(int maximum) override { progressMaximums.push_back(maximum); }
  void SetProgressValue(int value) override { progressValue = value; }
  void ProcessPendingEvents() override { ++pendingEventCalls; }
  bool StopRequested() override {
    return stopAfterEvents > 0 && pendingEventCalls >= stopAfterEvents;
  }
  std::string NumberBoxText() override { return numberBox; }
  std::string NumberLabel() override { return numberLabel; }
  bool UnexplodeTicked() override { return unexplode; }
  int AddResultRow(const ResultRow& row) override {
    rows.push_back(row);
    return static_cast<int>(rows.size()) - 1;
  }
  void SetResultDescription(int row, const std::string& description) override {
    rows.at(static_cast<size_t>(row)).description = description;
  }
  void ReportCheck(const DocumentCheck& check) override { checks.push_back(check); }
  void ReportNotSaved(const std::string& reason) override { notSaved.push_back(reason); }
  UiServices& Ui() override { return ui; }

  const std::string& LastStatus() const { return statusTexts.back(); }
};

}  // namespace kitspan
