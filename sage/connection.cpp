/*
 * Opens a Sage company, logs in to it and closes it again, turning failures on the way into
 * messages for the user. OpenSageConnection closes what is open, lets CheckCompanyToOpen pick the
 * company's library, and passes that library to LogIn. The checks and the login share the caller's
 * ConnectionState: the first step may rewrite its data path, and the login then connects with the
 * rewritten one. The engine and the workspace pointer are set together by a successful login and
 * cleared together on closing.
 */
#include "sage/connection.h"

#include <algorithm>

#include "lib/text.h"
#include "sage/company_path.h"
#include "sage/quick_access_list.h"
#include "sage/version_check.h"

namespace kitspan {
namespace {

constexpr const char* kProgramTitle = "Kitspan";
constexpr const char* kLoginFailedTitle = "Login Failed";
constexpr const char* kInvalidDataPathTitle = "Invalid Data Path";
constexpr const char* kApplicationObjectTitle = "Sage Application Object";
// The last Sage 50 version that has an application object.
constexpr int kLastApplicationObjectVersion = 28;

constexpr const char* kUserInUseText =
    "The Sage User Name that you use for this\n"
    "add-on must not be in use anywhere else\n"
    "and that includes the copy of Sage that\n"
    "is running on this computer.";

}  // namespace

// Codes with a sentence of their own return from the switch at once and ignore error.text. The
// rest, such as kLoginFailed or kBusy, reach the default and use the library's words.
std::string LoginFailedText(const SdoLastError& error, const std::string& userName,
                            const std::string& dataVersion) {
  switch (error.code) {
    case SdoErrorCode::kUserInUse: return kUserInUseText;
    case SdoErrorCode::kWrongPassword:
      return "The password is not the right one for the Sage user " + userName + ".";
    case SdoErrorCode::kCompanyExclusive:
      return "Someone is using this Sage company exclusively, so nobody else can log in to it "
             "until they have finished.";
    case SdoErrorCode::kTooManyUsers:
      return "Every user licence of this Sage company is in use: log out of Sage somewhere else "
             "and try again.";
    case SdoErrorCode::kReadOnly:
      return "The Sage user " + userName +
             " may only read this company, and Kitspan must save the documents it changes: log "
             "in as a user who may change documents.";
    case SdoErrorCode::kWrongDataVersion:
      return "The company's data is not of the version that the Sage v" + dataVersion +
             " SDO reads.";
    default: break;
  }
  std::string text = error.text.empty() ? "Sage refused the login as " + userName : error.text;
  // A code the program has no words of its own for keeps its number, named
  // once: not again when the library's own words name it.
  if (error.code == SdoErrorCode::kFailed && error.libraryCode != 0 &&
      ToLowerAscii(text).find("error " + std::to_string(error.libraryCode)) == std::string::npos) {
    // Code 64 with "Accounts data has been restored" becomes "Accounts data has been restored
    // (Sage error 64)". A text that already says "Error 64" stays as it is, since the search runs
    // on the lower-case text.
    text += " (Sage error " + std::to_string(error.libraryCode) + ")";
  }
  return text;
}

namespace {

bool SwitchIsOn(RegistryStore& registry, std::string_view key) {
  const Result<bool> on = ReadGlobalSwitch(registry, key);
  return on.ok() && *on;
}

void CheckApplicationObject(UiServices& ui, RegistryStore& registry,
                            const SageInstallation* installation) {
  // Version 29 gets the question about the switch; version 28, or no installation at all, falls
  // through to the "missing" message below.
  if (installation && installation->MajorVersion() > kLastApplicationObjectVersion) {
    const MessageAnswer answer = ui.ShowMessage(
        Message{"ERROR Sage have discontinued the Application Object in Sage 50 v29+. Click OK to "
                "turn this option off in Global Settings",
                kApplicationObjectTitle, MessageIcon::kExclamation, MessageButtons::kOkCancel});
    // Without an OK the switch stays on, so the same question returns at the next opening.
    if (answer != MessageAnswer::kOk) return;
    if (const Status saved = SaveGlobalSwitch(registry, kUseAppObjKey, false); !saved.ok()) {
      ui.Tell(saved.message(), kApplicationObjectTitle, MessageIcon::kExclamation);
    }
    return;
  }
  ui.Tell("ERROR The Sage Application Object is missing", kApplicationObjectTitle,
          MessageIcon::kExclamation);
}

void CheckCompanyList(UiServices& ui, const CompanyCheckFacts& facts) {
  // An unknown list or an unknown name must not be taken for a name that was not found, so both
  // end the check without a warning.
  if (!facts.installation || !facts.installation->companiesKnown || facts.companyName.empty()) {
    return;
  }
  // The list of the company's own version: each version has its COMPANY file.
  const auto& companies = facts.installation->companies;
  // An entry with data version 0 matches whatever the company's version is. With dataVersion "30",
  // one name listed under 30 and 29 counts once and gives no warning.
  const auto found = std::count_if(companies.begin(), companies.end(), [&](const auto& company) {
    return company.name == facts.companyName &&
           (company.dataVersion == 0 || std::to_string(company.dataVersion) == facts.dataVersion);
  });
  const std::string after =
      " Company file. Please check that the correct company has been selected.";
  if (found > 1) {
    ui.Tell("WARNING - You have duplicate company names in your Sage v" + facts.dataVersion + after,
            "Ambiguous Company Name", MessageIcon::kExclamation);
  } else if (found == 0) {
    ui.Tell("WARNING - Company name was not found in your Sage v" + facts.dataVersion + after,
            "Company Name Not Found", MessageIcon::kExclamation);
  }
}

}  // namespace

void CheckCompany(UiServices& ui, RegistryStore& registry, const CompanyCheckFacts& facts,
                  const std::function<int()>& countSageWindows) {
  // This comes before the test of kNoMultiWinKey, so that switch does not silence the application
  // object message.
  if (SwitchIsOn(registry, kUseAppObjKey)) CheckApplicationObject(ui, registry, facts.installation);
  // Returning here skips the company list check as well as the window count.
  if (SwitchIsOn(registry, kNoMultiWinKey)) return;
  // An empty function counts as 0 windows. One open Sage is normal, so the warning starts at two.
  if (const int windows = countSageWindows ? countSageWindows() : 0; windows > 1) {
    ui.Tell(std::to_string(windows) + " instances of Sage are open.", kProgramTitle,
            MessageIcon::kExclamation);
  }
  CheckCompanyList(ui, facts);
}

std::string CompanyNameOf(const SdoAccess& sdo, const std::string& dataPath) {
  const std::optional<CompanySetup> setup = StandInSetupOf(sdo, dataPath);
  return setup ? setup->name : std::string();
}

int StandInDataVersionOf(const SdoAccess& sdo, const std::string& dataPath) {
  const std::optional<CompanySetup> setup = StandInSetupOf(sdo, dataPath);
  return setup ? setup->dataVersion : 0;
}

std::string CompanyNameOf(const SdoAccess& sdo, RegistryStore& registry,
                          const std::string& dataPath) {
  std::string name = CompanyNameOf(sdo, dataPath);
  // The remembered name is used only while the path still holds a setup file, so a folder without
  // one gives an empty name even if the registry knows it.
  return name.empty() && HasSetupFile(dataPath) ? KnownCompanyName(registry, dataPath) : name;
}

SageConnection::SageConnection(ConnectionState& state, UiServices& ui, RegistryStore& registry,
                               SdoAccess sdo, ConnectionOptions options)
    : state_(state),
      ui_(ui),
      registry_(registry),
      sdo_(std::move(sdo)),
      options_(std::move(options)) {}

SageConnection::~SageConnection() { CloseSageConnection(); }

bool SageConnection::OpenSageConnection() {
  CloseSageConnection();
  // Reset here so that a company refused before the login does not report the refusal of an
  // earlier attempt.
  loginRefused_ = false;
  std::optional<CompanyLibrary> library = CheckCompanyToOpen();
  return library && LogIn(*library);
}

std::optional<CompanyLibrary> SageConnection::CheckCompanyToOpen() {
  // A company's data directory (the folder above ACCDATA) opens its data.
  state_.DataPath = CompanyDataPathOf(state_.DataPath);
  const std::string& dataPath = state_.DataPath;
  if (!HasSetupFile(dataPath)) {
    ui_.Tell("Invalid Data Path " + dataPath, kInvalidDataPathTitle, MessageIcon::kExclamation);
    return std::nullopt;
  }
  // Only a failed search stops the opening. An empty optional is a valid answer and goes on to
  // LibraryOfCompany.
  Result<std::optional<SageInstallation>> described = FindSageInstallation(registry_);
  if (!described.ok()) {
    ui_.Tell(described.message(), "Sage Installation", MessageIcon::kCritical);
    return std::nullopt;
  }
  Result<CompanyLibrary> found =
      LibraryOfCompany(sdo_, registry_, dataPath, std::move(described).value());
  if (!found.ok()) {
    ui_.Tell(found.message(), kInvalidDataPathTitle, MessageIcon::kCritical);
    return std::nullopt;
  }
  CompanyLibrary& library = found.value();

  const CheckFinding finding = CheckVersions(library.versionFacts);
  // A verdict that is neither pass nor refuse is a warning: its message is shown and the opening
  // goes on.
  if (finding.verdict != CheckVerdict::kPass) ui_.ShowMessage(finding.message);
  if (finding.verdict == CheckVerdict::kRefuse) return std::nullopt;

  CheckCompany(ui_, registry_,
               CompanyCheckFacts{library.companyName, library.versionFacts.dataVersion,
                                 library.Installation()},
               options_.countSageWindows);
  // The name is a reference into `found`, so a plain return would copy; the move is spelled out
  // for that reason.
  return std::move(library);
}

// Makes and checks the engine, connects its workspace, and keeps both only on success. On failure
// the local engine is destroyed on return and the members stay empty.
bool SageConnection::LogIn(const CompanyLibrary& library) {
  const std::string version = std::to_string(library.dataVersion);
  std::unique_ptr<SdoEngine> engine = library.createEngine();
  // With no engine the version check gets nullopt and has to refuse, because the code below uses
  // `engine` without testing it again.
  const CheckFinding checked =
      engine ? library.checkEngine(*engine) : CheckSdoVersion(library.dataVersion, std::nullopt);
  if (checked.verdict == CheckVerdict::kRefuse) {
    ui_.ShowMessage(checked.message);
    return false;
  }

  const std::string waiting = "Waiting to Log In as " + state_.UserName;
  if (options_.showStatus) options_.showStatus(waiting);
  std::shared_ptr<void> wait = options_.showWait ? options_.showWait(waiting) : nullptr;
  SdoLastError error;
  try {
    SdoWorkspace& workspace = engine->Workspace("MainSpace");
    const bool connected = workspace.Connect(state_.DataPath, state_.UserName, state_.UserPassword);
    // The wait is let go as soon as Connect returns, before loggedIn runs or a message can appear
    // over it.
    wait.reset();
    if (connected) {
      // Moving the unique_ptr does not move the engine object, so the workspace reference taken
      // from it stays valid.
      engine_ = std::move(engine);
      workspace_ = &workspace;
      dataVersion_ = version;
      state_.Connected = true;
      library.loggedIn(workspace);
      return true;
    }
    // The error is copied out while the engine still exists.
    error = engine->LastError();
  } catch (const SdoError& raised) {
    // A Connect that raises is a failed login like one that returns false.
    wait.reset();
    error = SdoLastError{raised.code(), raised.what(), raised.libraryCode()};
  }

  // These are the codes that another user name or password may cure. A company held exclusively or
  // a full set of licences would refuse a different login too, so they leave this false.
  loginRefused_ = error.code == SdoErrorCode::kLoginFailed ||
                  error.code == SdoErrorCode::kWrongPassword ||
                  error.code == SdoErrorCode::kUserInUse || error.code == SdoErrorCode::kReadOnly;
  if (error.code == SdoErrorCode::kInvalidDataPath) {
    ui_.Tell("Invalid Data Path " + state_.DataPath, kInvalidDataPathTitle,
             MessageIcon::kExclamation);
  } else {
    ui_.Tell(LoginFailedText(error, state_.UserName, version), kLoginFailedTitle,
             MessageIcon::kExclamation);
  }
  return false;
}

// May be called with nothing open: the null workspace_ skips Disconnect, so a second close does
// not disconnect twice. dataVersion_ keeps its last value.
void SageConnection::CloseSageConnection() {
  if (workspace_) {
    try {
      workspace_->Disconnect();
    } catch (const SdoError&) {
      // The connection is being let go of either way.
    }
  }
  // The pointer is cleared before the engine it came from is destroyed, so it does not dangle.
  workspace_ = nullptr;
  engine_.reset();
  state_.Connected = false;
}

SdoWorkspace& SageConnection::Workspace() { return *workspace_; }

SdoEngine& SageConnection::Engine() { return *engine_; }

}  // namespace kitspan
