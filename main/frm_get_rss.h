// frmGetRss, the update check window. At start-up the check runs without
// the window (BackgroundUpdateCheck); from the yellow bulb and the About
// window's "Check for Updates" the window shows the check as it runs and
// what it found, and offers the newest release's page.
#pragma once

#include <memory>
#include <string>

#include "main/secondary_windows.h"
#include "main/update_check.h"
#include "ui/form.h"
#include "ui/ui_services.h"

namespace kitspan {

class FrmGetRss : public Form {
 public:
  // Starts `check` at once on a thread of its own. `aboutAfterCheck` is
  // the first state of the "About" tick, shown only when an update is found.
  FrmGetRss(UiServices& ui, BackgroundUpdateCheck::Check check, bool aboutAfterCheck);

  // What the check found, once it has ended.
  bool finished() const { return finished_; }
  const UpdateCheckResult& result() const { return result_; }
  UpdateCheckOutcome Outcome() const;
  // True when the user chose to install the update (its page was opened).
  bool installChosen() const { return installChosen_; }

  Control& lblStatus() const { return *Find("lblStatus"); }
  Control& lblRelease() const { return *Find("lblRelease"); }
  Control& chkAbout() const { return *Find("chkAbout"); }
  Control& cmdInstall() const { return *Find("cmdInstall"); }
  Control& cmdClose() const { return *Find("cmdClose"); }

 private:
  void Finished(const UpdateCheckResult& result);

  UiServices& ui_;
  UpdateCheckResult result_;
  bool finished_ = false;
  bool installChosen_ = false;
  // Last: waits for the check's thread before anything else goes.
  std::unique_ptr<BackgroundUpdateCheck> check_;
};

}  // namespace kitspan
