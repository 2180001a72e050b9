/*
 * Shows an update check from its start to its result and offers the page of the release found. The
 * constructor builds the window in its waiting state and starts the check in the background; the
 * result comes back through the message loop to Finished, which stores it and reveals the controls
 * that suit it. Outcome then sums up the stored result and the tick for the caller.
 */
#include "main/frm_get_rss.h"

#include <utility>

namespace kitspan {

FrmGetRss::FrmGetRss(UiServices& ui, BackgroundUpdateCheck::Check check, bool aboutAfterCheck)
    : Form("frmGetRss", 5700, 1980), ui_(ui) {
  SetCaption("Kitspan - Check for Updates");
  showInTaskbar = false;
  centred = true;
  Control& status = Add(ControlKind::kLabel, "lblStatus", {180, 180, 5340, 450});
  status.SetText("Checking for a newer version of Kitspan...");
  Control& release = Add(ControlKind::kLabel, "lblRelease", {180, 690, 5340, 450});
  release.SetVisible(false);
  Control& about = Add(ControlKind::kCheckBox, "chkAbout", {180, 1485, 2700, 285});
  about.SetText("Show the &About window next");
  about.SetValue(aboutAfterCheck ? 1 : 0);
  about.SetVisible(false);
  about.SetTabIndex(0);
  Control& install = Add(ControlKind::kButton, "cmdInstall", {3015, 1440, 1200, 375});
  install.SetText("&Install");
  install.SetTooltip(
      "Press this button to open the page of the new version, to download and install it.");
  install.SetVisible(false);
  install.SetTabIndex(1);
  install.onClick = [this] {
    // If the page cannot be opened, the window stays open and the choice is not recorded, so the
    // user can try again or close it.
    const Status opened = ui_.OpenDocument(result_.newest.link);
    if (!opened.ok()) {
      ui_.Tell(opened.message(), "Check for Updates", MessageIcon::kExclamation);
      return;
    }
    installChosen_ = true;
    Close();
  };
  Control& close = Add(ControlKind::kButton, "cmdClose", {4335, 1440, 1185, 375});
  close.SetText("Close");
  close.SetTooltip("Press this button to close this window.");
  close.SetTabIndex(2);
  close.onClick = [this] { Close(); };
  defaultButton = &close;
  cancelButton = &close;

  // Started last, because Finished looks up the controls and changes the default button, all of
  // which must exist by then.
  check_ = std::make_unique<BackgroundUpdateCheck>(ui_);
  check_->Start(std::move(check), [this](const UpdateCheckResult& result) { Finished(result); });
}

void FrmGetRss::Finished(const UpdateCheckResult& result) {
  result_ = result;
  finished_ = true;
  // The result is kept even when the user closed the window in the meantime, but its controls are
  // left alone.
  if (closed()) return;
  const std::string mine = ProgramVersion();
  if (!result.checked) {
    lblStatus().SetText("The check for updates could not be made. " + result.problem);
    return;
  }
  if (!result.updateAvailable) {
    lblStatus().SetText("You have the newest version of Kitspan (" + mine + ").");
    return;
  }
  lblStatus().SetText("Kitspan " + result.newest.version + " is available. You have version " +
                      mine + ".");
  std::string details = result.newest.title;
  if (!result.newest.description.empty()) details += ": " + result.newest.description;
  lblRelease().SetText(details);
  lblRelease().SetVisible(true);
  chkAbout().SetVisible(true);
  // A release without a link has no page to open, so Install stays hidden and Close remains the
  // default button.
  cmdInstall().SetVisible(!result.newest.link.empty());
  if (cmdInstall().Visible()) {
    defaultButton = &cmdInstall();
    SetFocus(cmdInstall());
  }
}

UpdateCheckOutcome FrmGetRss::Outcome() const {
  UpdateCheckOutcome outcome;
  outcome.updateAvailable = result_.updateAvailable;
  // The tick is hidden unless an update was found, so its value counts in that case alone.
  if (result_.updateAvailable) {
    outcome.version = result_.newest.version;
    outcome.aboutAfterCheck = chkAbout().Value() == 1;
  }
  return outcome;
}

}  // namespace kitspan
