// frmJournal, "Undo a Run": the company's journal runs, newest first, and
// the documents of the run chosen beside the same documents now, with what a
// restore would do to each. "Restore" asks first, naming how many documents
// it would put back, and then closes the window with the run chosen: the main
// window puts it back as a run of its own (progress, Stop, result rows).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lib/status.h"
#include "main/journal_view.h"
#include "ui/form.h"
#include "ui/ui_services.h"

namespace kitspan {

class FrmJournal : public Form {
 public:
  FrmJournal(JournalSource& source, UiServices& ui);

  // The run to restore, once the user confirmed; none after Close.
  const std::optional<JournalRunRow>& chosen() const { return chosen_; }

  Control& lviRuns() const { return *Find("lviRuns"); }
  Control& lviDocuments() const { return *Find("lviDocuments"); }
  Control& lblDocuments() const { return *Find("lblDocuments"); }
  Control& cmdRestore() const { return *Find("cmdRestore"); }
  Control& cmdClose() const { return *Find("cmdClose"); }

 private:
  void ShowDocuments();
  void Restore();

  JournalSource& source_;
  UiServices& ui_;
  std::vector<JournalRunRow> runs_;
  int restorable_ = 0;
  std::optional<JournalRunRow> chosen_;
};

}  // namespace kitspan
