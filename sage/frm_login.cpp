/*
 * Builds the login window and wires its two ways out, both of which write the shared
 * ConnectionState and then close the form. The state is held by reference, so it must outlive the
 * window, and it is where the outcome is found afterwards.
 */
#include "sage/frm_login.h"

#include "lib/text.h"

namespace kitspan {

FrmLogin::FrmLogin(ConnectionState& state, const std::string& companyName,
                   const std::string& userName)
    : Form("frmLogin", 3750, 1815), state_(state) {
  SetCaption("Sage Login");
  showInTaskbar = false;
  centred = true;

  Control& company = Add(ControlKind::kLabel, "lblCompany", {105, 105, 3540, 240});
  company.SetText(companyName);
  company.SetFont(Font{"MS Sans Serif", 8.25, true});
  Control& userLabel = Add(ControlKind::kLabel, "lblUsercode", {105, 495, 1080, 225});
  userLabel.SetText("&User Name");
  Control& user = Add(ControlKind::kTextBox, "txtUsercode", {1260, 465, 2385, 285});
  user.SetText(userName);
  user.SetTooltip("Enter a Sage Line 50 User Name in this box. ");
  user.SetTabIndex(0);
  Control& passwordLabel = Add(ControlKind::kLabel, "lblPassword", {105, 855, 1080, 225});
  passwordLabel.SetText("&Password");
  Control& password = Add(ControlKind::kPasswordBox, "txtPassword", {1260, 825, 2385, 285});
  password.SetTooltip("Enter the Sage Line 50 password in this box.");
  password.SetTabIndex(1);

  Control& ok = Add(ControlKind::kButton, "cmdOK", {1260, 1305, 1125, 375});
  ok.SetText("OK");
  ok.SetTooltip("Press this button to Log On to the program.");
  ok.SetTabIndex(2);
  // The user name is trimmed but the password is kept exactly as typed, blanks included. It is
  // copied to the state before the box is blanked; the other order would store an empty password.
  ok.onClick = [this] {
    state_.UserName = TrimSpaces(txtUsercode().Text());
    state_.UserPassword = txtPassword().Text();
    state_.LoginCancelled = false;
    txtPassword().SetText("");
    Close();
  };
  Control& cancel = Add(ControlKind::kButton, "cmdCancel", {2520, 1305, 1125, 375});
  cancel.SetText("Cancel");
  cancel.SetTooltip("Press this button to exit without logging on.");
  cancel.SetTabIndex(3);
  cancel.onClick = [this] { Cancel(); };
  defaultButton = &ok;
  cancelButton = &cancel;
  onCloseRequest = [this] {
    Cancel();
    return false;  // Cancel has closed the window already
  };
  // With a user name given, the password is what is left to type.
  if (!userName.empty()) SetFocus(password);
}

// Also wipes a login the state already held before the window opened, not just what was typed
// here.
void FrmLogin::Cancel() {
  state_.UserName.clear();
  state_.UserPassword.clear();
  state_.LoginCancelled = true;
  txtPassword().SetText("");
  Close();
}

}  // namespace kitspan
