/*
 * Builds the window that lists a company's journal runs and shows what undoing the selected one
 * would do, then hands the confirmed choice back to its opener. The constructor reads the runs
 * once; ShowDocuments asks the source for the selected run's documents and counts those that can
 * be restored. That count drives the label, the Restore button and the question put by Restore. No
 * document is changed here: a Yes only records the run and closes the window.
 */
#include "main/frm_journal.h"

#include "lib/number.h"

namespace kitspan {
namespace {

constexpr const char* kTitle = "Undo a Run";
constexpr int kMargin = 120;
constexpr int kWidth = 9780;
// The lower list ends at 2550 + 2685 = 5235, and one 120 margin below it gives 5355; moving or
// resizing that list means changing this too.
constexpr int kButtonTop = 5355;
constexpr int kButtonHeight = 375;

// Only 1 takes the singular, so a count of 0 reads "0 documents".
std::string Documents(int count) {
  return std::to_string(count) + (count == 1 ? " document" : " documents");
}

}  // namespace

FrmJournal::FrmJournal(JournalSource& source, UiServices& ui)
    : Form("frmJournal", kWidth, kButtonTop + kButtonHeight + kMargin), source_(source), ui_(ui) {
  SetCaption("Kitspan - Undo a Run");
  showInTaskbar = false;
  centred = true;
  centredOnOwner = true;
  Control& runsLabel = Add(ControlKind::kLabel, "lblRuns", {kMargin, 120, 9540, 225});
  runsLabel.SetText("Runs that changed this company's documents, newest first:");
  Control& runs = Add(ControlKind::kListView, "lviRuns", {kMargin, 375, 9540, 1800});
  runs.SetColumns({{"When", 1500},
                   {"User", 1050},
                   {"Kind", 600},
                   {"Mode", 1050},
                   {"Documents", 1050},
                   {"State", 2400},
                   {"Run", 2700}});
  runs.SetTabIndex(0);
  Control& documentsLabel = Add(ControlKind::kLabel, "lblDocuments", {kMargin, 2295, 9540, 225});
  documentsLabel.SetText("Documents of the run:");
  Control& documents = Add(ControlKind::kListView, "lviDocuments", {kMargin, 2550, 9540, 2685});
  documents.SetColumns({{"Type", 600},
                        {"Number", 900},
                        {"Restore would", 2500},
                        {"Lines before", 1200},
                        {"Total before", 1200},
                        {"Lines now", 1050},
                        {"Total now", 1200}});
  documents.SetTabIndex(1);

  // Placed from the right edge: 9780 - 120 - 2 * 1215 - 150 = 7080, which leaves a gap of 150
  // before Close at 8445.
  Control& restore = Add(ControlKind::kButton, "cmdRestore",
                         {kWidth - kMargin - 2 * 1215 - 150, kButtonTop, 1215, kButtonHeight});
  restore.SetText("&Restore");
  restore.SetTooltip(
      "Click this button to put back the documents of the run chosen that nobody changed since, "
      "as they were before it.");
  restore.SetTabIndex(2);
  restore.onClick = [this] { Restore(); };
  Control& close = Add(ControlKind::kButton, "cmdClose",
                       {kWidth - kMargin - 1215, kButtonTop, 1215, kButtonHeight});
  close.SetText("Close");
  close.SetTooltip("Click this button to close this window without restoring anything.");
  close.SetTabIndex(3);
  close.onClick = [this] { Close(); };
  // Close takes both keyboard roles, so neither the default nor the cancel action starts a
  // restore.
  defaultButton = &close;
  cancelButton = &close;

  runs_ = source_.Runs();
  // Rows are added in the order of runs_, so a row's index in the list is also its index in runs_.
  // ShowDocuments and Restore rely on this; sorting one without the other would pick the wrong
  // run.
  for (const JournalRunRow& run : runs_) {
    runs.AddRow({run.when, run.user, run.kind, run.mode, std::to_string(run.documents), run.state,
                 run.run});
  }
  runs.onChange = [this] { ShowDocuments(); };
  if (!runs_.empty()) runs.SetValue(0);
  // With no runs nothing is selected above, and this call is what shows the empty-journal text and
  // disables Restore.
  ShowDocuments();
}

void FrmJournal::ShowDocuments() {
  Control& documents = lviDocuments();
  documents.ClearRows();
  // Cleared before the early returns, so that after a failed read Restore does not act on the
  // previous run's count.
  restorable_ = 0;
  const int chosen = lviRuns().Value();
  if (chosen < 0 || chosen >= static_cast<int>(runs_.size())) {
    lblDocuments().SetText(runs_.empty() ? "The journal holds no runs of this company."
                                         : "Documents of the run:");
    cmdRestore().SetEnabled(false);
    return;
  }
  const JournalRunRow& run = runs_[static_cast<size_t>(chosen)];
  const Result<std::vector<JournalDocumentRow>> rows = source_.Documents(run);
  if (!rows.ok()) {
    lblDocuments().SetText("Documents of the run of " + run.when + ":");
    cmdRestore().SetEnabled(false);
    ui_.Tell(rows.message(), kTitle, MessageIcon::kExclamation);
    return;
  }
  int damaged = 0;
  for (const JournalDocumentRow& row : *rows) {
    // A damaged entry leaves its "before" cells blank instead of showing figures, and a missing
    // "now" value is blank too, which keeps it distinct from a real zero.
    documents.AddRow({row.type, row.number, row.restore,
                      row.damaged ? "" : std::to_string(row.linesBefore),
                      row.damaged ? "" : AmountText(row.totalBefore),
                      row.linesNow ? std::to_string(*row.linesNow) : "",
                      row.totalNow ? AmountText(*row.totalNow) : ""});
    if (row.restorable) ++restorable_;
    if (row.damaged) ++damaged;
  }
  // With two restorable rows and one damaged, the text ends "2 documents to restore, 1 entry
  // damaged"; the damaged part is left out at zero.
  lblDocuments().SetText(
      "Documents of the run of " + run.when + ": " + Documents(restorable_) + " to restore" +
      (damaged == 0
           ? ""
           : ", " + std::to_string(damaged) + (damaged == 1 ? " entry" : " entries") + " damaged"));
  cmdRestore().SetEnabled(restorable_ > 0);
}

void FrmJournal::Restore() {
  const int chosen = lviRuns().Value();
  if (restorable_ == 0 || chosen < 0 || chosen >= static_cast<int>(runs_.size())) return;
  const JournalRunRow& run = runs_[static_cast<size_t>(chosen)];
  const Message question{"Put back " + Documents(restorable_) + " of the run of " + run.when +
                             " as they were before it? Documents changed since the run are left "
                             "as they are.",
                         kTitle, MessageIcon::kQuestion, MessageButtons::kYesNo, 2};
  if (ui_.ShowMessage(question) != MessageAnswer::kYes) return;
  // Stored as a copy before closing, because the opener reads it through chosen() after the window
  // has closed. Answering anything but Yes leaves it empty and the window open.
  chosen_ = run;
  Close();
}

}  // namespace kitspan
