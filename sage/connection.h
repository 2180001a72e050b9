// The connection to a Sage company: the program-wide connection state, the
// checks made when a company is opened, and the login.
//
// Opening a company runs, in this order, stopping at the first refusal:
//   1. the data path: it must hold "setup.dta" ("Invalid Data Path " + path);
//      a company's data directory, the folder above ACCDATA, becomes its
//      ACCDATA folder first (CompanyDataPathOf);
//   2. the version checks (sage/version_check.h) of the facts that the
//      company's library (LibraryOfCompany, sage/company_library.h) gives,
//      from the Sage installation described on this machine
//      (sage/installation.h);
//   3. the company checks (CheckCompany below), which only warn;
//   4. the login: the library makes its engine and checks it; the engine's
//      workspace "MainSpace" connects with the data path, user name and
//      password; after a login the library keeps what it learnt.
// Every message goes through UiServices. The password is never shown,
// logged or put in a message.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "sage/company_library.h"
#include "sage/installation.h"
#include "sage/sdo.h"
#include "sage/sdo_access.h"
#include "settings/registry_store.h"
#include "ui/ui_services.h"

namespace kitspan {

// The program-wide connection state. The main window owns it; the engine
// and kitspan-cli share it through SageConnection.
struct ConnectionState {
  std::string DataPath;         // the folder of the company's data
  std::string UserName;         // the Sage login
  std::string UserPassword;     // never shown or logged
  bool LoginCancelled = false;  // the login window was left without a login
  bool Connected = false;       // a connection is open; kept by SageConnection
};

struct ConnectionOptions {
  // Where "Waiting to Log In as " + user name goes; may be empty.
  std::function<void(const std::string&)> showStatus;
  // Shows the same text in a window of its own for as long as the returned
  // object lives: the login holds it while it waits and lets it go before
  // any message. May be empty.
  std::function<std::shared_ptr<void>(const std::string&)> showWait;
  // Consulted only when the switch "NoMultiWin" is off.
  std::function<int()> countSageWindows = CountOpenSageWindows;
};

class SageConnection {
 public:
  // `state`, `ui` and `registry` must outlive the connection. The registry
  // store supplies the global switches and the installation setting; `sdo`
  // the libraries that read the company (from the program's composition
  // root, frontend/program_sdo_access.h).
  SageConnection(ConnectionState& state, UiServices& ui, RegistryStore& registry, SdoAccess sdo,
                 ConnectionOptions options = {});
  ~SageConnection();  // closes an open connection
  SageConnection(const SageConnection&) = delete;
  SageConnection& operator=(const SageConnection&) = delete;

  // Opens the company at state.DataPath as state.UserName with
  // state.UserPassword, closing an open connection first. True, with
  // Connected set and DataVersion() holding the company's data version, when
  // the connection is open; false, with Connected cleared, when a check
  // refused the company or the login failed; the user has been told why.
  bool OpenSageConnection();

  // Closes the connection (if open) and clears Connected.
  void CloseSageConnection();

  // Why the last OpenSageConnection returned false: the login itself was
  // refused (unknown user, wrong password, user in use), or the company or
  // the library was. Meaningless after a successful open.
  bool LoginRefused() const { return loginRefused_; }

  // The data version of the company last opened, as text ("30"); empty
  // before the first successful open.
  const std::string& DataVersion() const { return dataVersion_; }

  // REQUIRES: state.Connected. The open workspace and its engine, valid
  // until the connection is closed.
  SdoWorkspace& Workspace();
  // The data-access libraries the connection was given.
  const SdoAccess& Access() const { return sdo_; }
  SdoEngine& Engine();

 private:
  // Steps 1 to 3 of opening: the library that reads the company when it
  // may be logged in to; nullopt when the user has been told why not.
  std::optional<CompanyLibrary> CheckCompanyToOpen();
  bool LogIn(const CompanyLibrary& library);

  ConnectionState& state_;
  UiServices& ui_;
  RegistryStore& registry_;
  SdoAccess sdo_;
  ConnectionOptions options_;
  std::unique_ptr<SdoEngine> engine_;
  SdoWorkspace* workspace_ = nullptr;
  std::string dataVersion_;
  bool loginRefused_ = false;
};

// The company's name from its setup.dta: the stand-in company's name; empty
// when the path holds no company or a real Sage company (whose setup.dta
// only Sage's own library reads).
std::string CompanyNameOf(const SdoAccess& sdo, const std::string& dataPath);
// The same, else the name the program knows for a real Sage company (a
// login read it, or the quick access list holds it: KnownCompanyName).
std::string CompanyNameOf(const SdoAccess& sdo, RegistryStore& registry,
                          const std::string& dataPath);

// The stand-in company's data version from its setup.dta; 0 when it is not
// known (no company, or a real Sage company).
int StandInDataVersionOf(const SdoAccess& sdo, const std::string& dataPath);

// The message under "Login Failed" for a login the library refused: the four
// lines of "in use", a sentence of its own for a wrong password, a company
// held exclusively, too many users, read-only access and a wrong data
// version; else the library's text (or "Sage refused the login as " + user),
// with the library's code number when the program has no meaning for it.
std::string LoginFailedText(const SdoLastError& error, const std::string& userName,
                            const std::string& dataVersion);

// What the company checks look at.
struct CompanyCheckFacts {
  std::string companyName;  // empty when not known: no company list check
  std::string dataVersion;  // as text, "30"
  // The Sage installation described on this machine; null when none is:
  // then there is no company list to check.
  const SageInstallation* installation = nullptr;
};

// The company checks. They only warn; the company is opened after them.
// - "UseAppObj" on: there is no Sage application object on this machine, so
//   "ERROR The Sage Application Object is missing"; when the installed Sage
//   is 29 or later, the message that Sage discontinued it instead, whose OK
//   turns "UseAppObj" off.
// - Unless "NoMultiWin" is on: more than one open Sage window gives
//   N + " instances of Sage are open."; a company name found more than once
//   in Sage's company list gives the "Ambiguous Company Name" warning, one
//   not found there the "Company Name Not Found" warning.
// A switch that cannot be read counts as off.
void CheckCompany(UiServices& ui, RegistryStore& registry, const CompanyCheckFacts& facts,
                  const std::function<int()>& countSageWindows);

}  // namespace kitspan
