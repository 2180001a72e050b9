// ProgramWindows: Kitspan.exe's secondary windows for now. The login window
// is a real form (user name, password, OK and Cancel); the data path is
// chosen with the common file dialog, as the data path window's Browse does;
// the options are set up with the standard options when a company has none;
// About and Help are message boxes and the help file. The full windows take
// their places behind the same SecondaryWindows seam.
#pragma once

#include "main/secondary_windows.h"
#include "sage/connection.h"
#include "settings/registry_store.h"
#include "settings/settings_table.h"
#include "ui/form.h"
#include "ui/ui_services.h"

namespace kitspan {

// The login form: txtUsercode, txtPassword, cmdOK, cmdCancel. OK stores the
// texts in UserName and UserPassword and clears LoginCancelled; Cancel and
// the close box set LoginCancelled and leave UserName empty.
class LoginForm : public Form {
 public:
  LoginForm(ConnectionState& state, const std::string& companyName);
  Control* lblCompany;
  Control* txtUsercode;
  Control* txtPassword;
  Control* cmdOK;
  Control* cmdCancel;

 private:
  ConnectionState& state_;
};

class ProgramWindows : public SecondaryWindows {
 public:
  ProgramWindows(UiServices& ui, ConnectionState& state, RegistryStore& registry)
      : ui_(ui), state_(state), registry_(registry) {}

  void ShowOptions(Form& owner) override;
  void ShowDataPath(Form& owner) override;
  void ShowLogin(Form& owner) override;
  bool ShowAbout(Form& owner) override;
  void ShowHelp(Form& owner) override;
  bool HasUpdateCheck() const override { return false; }
  void StartUpdateCheck(std::function<void(const UpdateCheckOutcome&)>) override {}
  UpdateCheckOutcome RunUpdateCheck(Form&) override { return {}; }

 private:
  UiServices& ui_;
  ConnectionState& state_;
  RegistryStore& registry_;
};

}  // namespace kitspan
