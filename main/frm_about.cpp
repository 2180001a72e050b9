/*
 * Builds the About window from facts gathered by the caller and passes a request for an update
 * check on to a function it was given. The constructor lays out the labels and buttons; pressing
 * Check for Updates leads to CheckForUpdates, which asks the registry switch and the feed address
 * before running anything. When that function reports that an update is to be installed, the
 * window marks the program for ending and closes, and its owner reads the mark afterwards.
 */
#include "main/frm_about.h"

#include <cstring>
#include <utility>

namespace kitspan {

std::string ProgramBuildDate() {
  // __DATE__ reads "Dec 18 2026" (the day padded with a space).
  const char* built = __DATE__;
  // Cuts the date at fixed places: month at 0, day at 4, year at 7. "Dec  8 2026" gives the day "
  // 8", whose space is dropped, and so "8 Dec 2026".
  std::string month(built, 3);
  std::string day(built + 4, 2);
  if (day[0] == ' ') day.erase(0, 1);
  return day + " " + month + " " + std::string(built + 7);
}

FrmAbout::FrmAbout(UiServices& ui, RegistryStore& registry, const AboutFacts& facts,
                   std::string feedAddress, std::function<bool(Form& owner)> runUpdateCheck)
    : Form("frmAbout", 6600, 3090),
      ui_(ui),
      registry_(registry),
      feedAddress_(std::move(feedAddress)),
      runUpdateCheck_(std::move(runUpdateCheck)) {
  SetCaption("About Kitspan");
  showInTaskbar = false;
  centred = true;
  Control& icon = Add(ControlKind::kImage, "imgIcon", {240, 240, 480, 480});
  icon.SetImage("KITSPAN");
  Control& product = Add(ControlKind::kLabel, "lblProduct", {960, 225, 5400, 360});
  product.SetText("Kitspan");
  product.SetFont(Font{"MS Sans Serif", 12, true});
  Control& version = Add(ControlKind::kLabel, "lblVersion", {960, 630, 5400, 225});
  version.SetText("Version " + ProgramVersion() + ", built " + ProgramBuildDate());
  Control& purpose = Add(ControlKind::kLabel, "lblPurpose", {960, 900, 5400, 225});
  purpose.SetText("Assembly explosion for Sage 50 Accounts");
  Control& sage = Add(ControlKind::kLabel, "lblSage", {240, 1335, 6120, 225});
  sage.SetText(facts.sage);
  Control& sdo = Add(ControlKind::kLabel, "lblSdo", {240, 1605, 6120, 225});
  sdo.SetText(facts.dataObjects);
  Control& folder = Add(ControlKind::kLabel, "lblFolder", {240, 1875, 6120, 225});
  folder.SetText("Program folder: " + facts.programFolder);
  Control& update = Add(ControlKind::kLabel, "lblUpdate", {240, 2145, 6120, 225});
  update.SetFont(Font{"MS Sans Serif", 8.25, true});
  update.SetText("A program update to " + facts.updateVersion +
                 " is available - press Check for Updates to get it");
  // The text is put together even without a version; hiding the label keeps the half-empty
  // sentence from the user.
  update.SetVisible(!facts.updateVersion.empty());

  Control& check = Add(ControlKind::kButton, "cmdUpdate", {3300, 2490, 1695, 375});
  check.SetText("Check for &Updates");
  check.SetTooltip("Press this button to see whether a newer version of Kitspan is available.");
  check.SetTabIndex(1);
  check.onClick = [this] { CheckForUpdates(); };
  Control& ok = Add(ControlKind::kButton, "cmdOk", {5130, 2490, 1230, 375});
  ok.SetText("OK");
  ok.SetTooltip("Press this button to close this window.");
  ok.SetTabIndex(0);
  ok.onClick = [this] { Close(); };
  defaultButton = &ok;
  cancelButton = &ok;
}

void FrmAbout::CheckForUpdates() {
  const Result<bool> disabled = ReadGlobalSwitch(registry_, kNoUpCheckKey);
  // A switch that cannot be read counts as off, so a registry error does not block the check.
  if (disabled.ok() && *disabled) {
    ui_.Tell("Internet Update Checking has been disabled on this computer", "Check for Updates",
             MessageIcon::kExclamation);
    return;
  }
  if (feedAddress_.empty() || !runUpdateCheck_) {
    ui_.Tell("No address to check for updates has been set up on this computer.",
             "Check for Updates", MessageIcon::kInformation);
    return;
  }
  if (runUpdateCheck_(*this)) {
    // Set before Close, so that whoever reacts to the closing already finds it.
    quitAfterAbout_ = true;
    Close();
  }
}

}  // namespace kitspan
