/*
 * Builds the dialog for five switches kept in the registry, fills it from the stored values and
 * writes them back on OK. One index ties together a switch's texts, its registry key and its tick
 * box, so all three must keep the same order. Cancel closes without writing. The Test button reads
 * no switch; it asks the query passed to the constructor and reports the answer.
 */
#include "settings/frm_global.h"

#include <utility>

namespace kitspan {
namespace {

constexpr const char* kApplicationObjectTitle = "Sage Application Object";

}  // namespace

// The registry and the UI services are held by reference, so both must outlive the form.
FrmGlobal::FrmGlobal(RegistryStore& registry, UiServices& ui, int installedSageMajor,
                     SageApplicationObjectQuery queryApplicationObject)
    : Form("frmGlobal", 4950, 3495),
      registry_(registry),
      ui_(ui),
      installedSageMajor_(installedSageMajor),
      queryApplicationObject_(std::move(queryApplicationObject)) {
  SetCaption("Global Options");
  showInTaskbar = false;
  centred = true;
  centredOnOwner = true;

  Control& frame = Add(ControlKind::kFrame, "fraMain", {105, 60, 4740, 2700});
  frame.SetText("Global Options");
  Control& note = Add(ControlKind::kLabel, "lblNote", {150, 255, 4440, 420}, &frame);
  note.SetText("These option will affect all the Corvane software on this computer");

  struct Switch {
    const char* label;
    const char* tooltip;
  };
  // The order must match kGlobalSwitchKeys, since the loop below pairs the two by index. A switch
  // moved in only one of them would show and save another switch's value.
  static const Switch kSwitches[] = {
      {"Disable Internet RSS version checking",
       "Tick this box to disable the mechanism which shows a yellow light bulb icon when there "
       "is an update available for your software."},
      {"Disable Internet Check for Updates",
       "Tick this box to disable the \"Check for Updates\" button or menu option."},
      {"Enable Application Object Path Detection",
       "This option is normally used for Citrix or Terminal Server installations."},
      {"Disable Multiple Sage Window Detection",
       "Tick this box to disable the detection of multiple copies of Sage 50 running."},
      {"Disable Quick Access Company Selection",
       "Tick this box to disable the Quick Access Sage Company Selection feature"},
  };
  // Counts up in the order controls are added, so the Test button gets 3, between the third tick
  // box at 2 and the fourth at 4. OK and Cancel end up with 6 and 7.
  int tab = 0;
  for (int index = 0; index < 5; ++index) {
    // Rows are 375 apart: the first starts at 735 and the fifth at 2235.
    const int top = 735 + index * 375;
    Control& label = Add(ControlKind::kLabel, "lblBox", {150, top + 15, 3420, 225}, &frame, index);
    label.SetText(kSwitches[index].label);
    label.SetTooltip(kSwitches[index].tooltip);
    Control& tick = Add(ControlKind::kCheckBox, "chkBox", {3615, top, 255, 255}, &frame, index);
    tick.SetTooltip(kSwitches[index].tooltip);
    tick.SetTabIndex(tab++);
    // A click on the label works the tick box too. The handler keeps a reference to the box, so
    // the box must exist as long as the label can be clicked.
    label.onClick = [&tick] { tick.Click(); };
    const Result<bool> stored = ReadGlobalSwitch(registry_, kGlobalSwitchKeys[index]);
    // A switch that cannot be read is shown unticked, just like one that is stored as off.
    tick.SetValue(stored.ok() && *stored ? 1 : 0);
    if (index == 2) {
      Control& test = Add(ControlKind::kButton, "cmdTest", {3960, top - 60, 660, 360}, &frame);
      test.SetText("&Test");
      test.SetTooltip(
          "Click this button to test that the Sage Application Object returns the Data Path and "
          "User Name of the instance of Sage 50 running in your current session.");
      test.SetTabIndex(tab++);
      test.onClick = [this] { Test(); };
    }
  }

  Control& ok = Add(ControlKind::kButton, "cmdOk", {2430, 2955, 1155, 375});
  ok.SetText("OK");
  ok.SetTooltip("Press this button to save any changes and close this window.");
  ok.SetTabIndex(tab++);
  ok.onClick = [this] { Ok(); };
  Control& cancel = Add(ControlKind::kButton, "cmdCancel", {3690, 2955, 1155, 375});
  cancel.SetText("Cancel");
  cancel.SetTooltip("Press this button to close this window without saving any changes.");
  cancel.SetTabIndex(tab++);
  cancel.onClick = [this] { Close(); };
  defaultButton = &ok;
  cancelButton = &cancel;
}

void FrmGlobal::Test() {
  // Sage 50 v29 and later have no application object to ask.
  if (installedSageMajor_ >= 29) {
    ui_.Tell("Sage have discontinued the Application Object in Sage 50 v29 and higher",
             kApplicationObjectTitle, MessageIcon::kExclamation);
    return;
  }
  // An empty query is treated like one that finds nothing, so both lead to the "Missing" message.
  const std::optional<SageApplicationObjectReply> reply =
      queryApplicationObject_ ? queryApplicationObject_() : std::nullopt;
  if (!reply) {
    ui_.Tell("The Sage Application Object is Missing", kApplicationObjectTitle,
             MessageIcon::kExclamation);
    return;
  }
  // A major number of 0 or less leaves the version out of the sentence.
  const std::string who = installedSageMajor_ > 0
                              ? "The Sage 50 v" + std::to_string(installedSageMajor_)
                              : std::string("The Sage 50");
  ui_.Tell(who + " Application Object returned:\nData Path = " + reply->dataPath +
               "\nUser Name = " + reply->userName,
           kApplicationObjectTitle);
}

void FrmGlobal::Ok() {
  // Writes all five switches, changed or not, and stops at the first failure. Those before it are
  // already stored by then; pressing OK again writes them once more with the values on the screen.
  for (int index = 0; index < 5; ++index) {
    const Status saved =
        SaveGlobalSwitch(registry_, kGlobalSwitchKeys[index], chkBox(index).Value() == 1);
    if (!saved.ok()) {
      // What could not be stored is still on the screen to try again.
      ui_.Tell(saved.message(), "Global Options", MessageIcon::kExclamation);
      return;
    }
  }
  // Reached only when every switch was stored, so a failure keeps the window open.
  Close();
}

}  // namespace kitspan
