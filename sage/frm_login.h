// frmLogin, the Sage login window: the company's name, the user name and
// the password (shown as "*"). OK puts the typed texts into UserName and
// UserPassword and clears LoginCancelled; Cancel (or the close box) sets
// LoginCancelled and leaves UserName and UserPassword empty. The password
// goes nowhere else.
#pragma once

#include <string>

#include "sage/connection.h"
#include "ui/form.h"

namespace kitspan {

class FrmLogin : public Form {
 public:
  // `userName` fills the user name box (the one used last); the password box
  // starts empty.
  FrmLogin(ConnectionState& state, const std::string& companyName,
           const std::string& userName = "");

  Control& lblCompany() const { return *Find("lblCompany"); }
  Control& txtUsercode() const { return *Find("txtUsercode"); }
  Control& txtPassword() const { return *Find("txtPassword"); }
  Control& cmdOK() const { return *Find("cmdOK"); }
  Control& cmdCancel() const { return *Find("cmdCancel"); }

 private:
  void Cancel();

  ConnectionState& state_;
};

}  // namespace kitspan
