#include "main/program_windows.h"

#include <filesystem>
#include <system_error>

#include "lib/file.h"
#include "lib/platform.h"
#include "main/frm_main.h"
#include "settings/options_file.h"
#include "settings/presets.h"

namespace kitspan {

LoginForm::LoginForm(ConnectionState& state, const std::string& companyName)
    : Form("frmLogin", 3750, 1815), state_(state) {
  SetCaption("Sage Login");
  centred = true;
  showInTaskbar = false;
  lblCompany = &Add(ControlKind::kLabel, "lblCompany", {120, 120, 3510, 240});
  lblCompany->SetText(companyName);
  lblCompany->SetFont(Font{"MS Sans Serif", 8.25, true});
  Add(ControlKind::kLabel, "lblUsercode", {120, 525, 1095, 240}).SetText("User Name");
  txtUsercode = &Add(ControlKind::kTextBox, "txtUsercode", {1320, 480, 2310, 285});
  txtUsercode->SetTooltip("Enter a Sage Line 50 User Name in this box. ");
  txtUsercode->SetText(state.UserName);
  Add(ControlKind::kLabel, "lblPassword", {120, 930, 1095, 240}).SetText("Password");
  txtPassword = &Add(ControlKind::kPasswordBox, "txtPassword", {1320, 885, 2310, 285});
  txtPassword->SetTooltip("Enter the Sage Line 50 password in this box.");
  cmdOK = &Add(ControlKind::kButton, "cmdOK", {1320, 1335, 1095, 360});
  cmdOK->SetText("OK");
  cmdOK->SetTooltip("Press this button to Log On to the program.");
  cmdCancel = &Add(ControlKind::kButton, "cmdCancel", {2535, 1335, 1095, 360});
  cmdCancel->SetText("Cancel");
  cmdCancel->SetTooltip("Press this button to exit without logging on.");
  int tab = 0;
  for (Control* control : {txtUsercode, txtPassword, cmdOK, cmdCancel}) control->SetTabIndex(tab++);
  defaultButton = cmdOK;
  cancelButton = cmdCancel;
  SetFocus(state.UserName.empty() ? *txtUsercode : *txtPassword);
  state_.LoginCancelled = true;  // until OK is pressed
  cmdOK->onClick = [this] {
    state_.UserName = txtUsercode->Text();
    state_.UserPassword = txtPassword->Text();
    state_.LoginCancelled = false;
    Close();
  };
  cmdCancel->onClick = [this] { Close(); };
  onUnload = [this] {
    if (state_.LoginCancelled) state_.UserName.clear();
  };
}

void ProgramWindows::ShowOptions(Form&) {
  const Result<std::optional<SettingsTable>> loaded = LoadOptions(state_.DataPath);
  if (loaded.ok() && loaded->has_value()) {
    ui_.Tell("The options of this company can be changed with \"kitspan-cli options\".",
             "Kitspan Options");
    return;
  }
  const Message question{
      "Set up " + CompanyNameOf(state_.DataPath) +
          " with the standard options: every document kind, sub-assemblies shown, seven days "
          "back?",
      "Kitspan Options", MessageIcon::kQuestion, MessageButtons::kYesNo, 1};
  if (ui_.ShowMessage(question) != MessageAnswer::kYes) return;
  if (const Status saved = SaveOptions(state_.DataPath, PresetSettings()); !saved.ok()) {
    ui_.Tell(saved.message(), "Kitspan Options", MessageIcon::kExclamation);
  }
}

void ProgramWindows::ShowDataPath(Form& owner) {
  const FileQuestion question{
      "Kitspan - Sage Data Path", {{"Sage Data Files (Setup.dta)", "setup.dta"}}, state_.DataPath};
  const std::optional<std::string> file = ui_.ChooseFile(question, &owner);
  if (!file) return;
  const std::string folder = Utf8OfPath(PathFromUtf8(*file).parent_path());
  state_.DataPath = folder;
  if (const Status saved =
          registry_.SaveRegistryValue(kProgramAppName, kProgramSection, kDataPathKey, folder);
      !saved.ok()) {
    ui_.Tell(saved.message(), "Kitspan", MessageIcon::kExclamation);
  }
}

void ProgramWindows::ShowLogin(Form& owner) {
  LoginForm form(state_, CompanyNameOf(state_.DataPath));
  ui_.ShowModal(form, &owner);
}

bool ProgramWindows::ShowAbout(Form&) {
  ui_.Tell(ProgramTitleWithVersion() + "\nAssembly explosion for Sage 50 Accounts",
           "About Kitspan");
  return false;
}

void ProgramWindows::ShowHelp(Form&) {
  const std::string help = ProgramFolder() + std::string(PathSeparator()) + "Help.rtf";
  std::error_code error;
  if (!std::filesystem::is_regular_file(PathFromUtf8(help), error)) {
    ui_.Tell("The help file " + help + " is not there.", "Kitspan Help", MessageIcon::kExclamation);
    return;
  }
  if (const Status opened = ui_.OpenDocument(help); !opened.ok()) {
    ui_.Tell(opened.message(), "Kitspan Help", MessageIcon::kExclamation);
  }
}

}  // namespace kitspan
