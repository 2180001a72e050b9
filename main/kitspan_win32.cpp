// Kitspan.exe: the composition root. It makes the program-wide state, the
// registry store, the Sage connection (the stand-in library for stand-in
// companies) and the windows, loads the main window and runs the message
// loop until it closes.
//
// For scripted runs (the screenshots, tests of the real program) a login can
// be given in the environment: KITSPAN_PASSWORD with KITSPAN_USER (or the
// user name last remembered); then start-up asks for no login.
#include <windows.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "frontend/program_sdo_access.h"
#include "lib/platform.h"
#include "lib/utf16.h"
#include "main/frm_main.h"
#include "main/program_windows.h"
#include "sage/application_object.h"
#include "sage/installation.h"
#include "settings/registry_store.h"
#include "toolbar/sage_toolbars.h"
#include "ui/frm_please_wait.h"
#include "ui/win32/win32_ui_services.h"

namespace kitspan {
namespace {

// The command line after the program's own name, as VB's Command$ gives it.
std::string ArgumentsOf(const wchar_t* commandLine) {
  std::wstring_view line(commandLine ? commandLine : L"");
  size_t at = 0;
  if (!line.empty() && line[0] == L'"') {
    at = line.find(L'"', 1);
    at = at == std::wstring_view::npos ? line.size() : at + 1;
  } else {
    while (at < line.size() && line[at] != L' ' && line[at] != L'\t') ++at;
  }
  if (at < line.size() && (line[at] == L' ' || line[at] == L'\t')) ++at;
  return Utf8FromWide(line.substr(at));
}

std::string DateSeparator() {
  wchar_t separator[8] = {};
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDATE, separator, 8) > 0) {
    return Utf8FromWide(separator);
  }
  return "/";
}

std::string Environment(const wchar_t* name) {
  const wchar_t* value = _wgetenv(name);
  return value ? Utf8FromWide(value) : std::string();
}

int RunProgram() {
  // COM for the installed Sage's library, on this, the user-interface
  // thread, before any company is opened and outliving every library object.
  const SdoThreadSession sdoSession;
  Win32UiServices ui;
  std::unique_ptr<RegistryStore> registry = OpenRegistryStore();
  ConnectionState state;
  bool loginGiven = false;
  if (_wgetenv(L"KITSPAN_PASSWORD")) {
    state.UserName = Environment(L"KITSPAN_USER");
    state.UserPassword = Environment(L"KITSPAN_PASSWORD");
    if (state.UserName.empty()) {
      const Result<std::string> remembered =
          registry->GetRegistryValue(kProgramAppName, kProgramSection, kUserNameKey);
      if (remembered.ok()) state.UserName = *remembered;
    }
    loginGiven = !state.UserName.empty();
  }
  FrmMain* window = nullptr;
  ConnectionOptions options;
  options.showStatus = [&window](const std::string& text) {
    if (window) window->SetStatusText(text);
  };
  // The login wait in a window of its own, as well as in the status bar.
  options.showWait = [&ui](const std::string& text) -> std::shared_ptr<void> {
    return std::make_shared<PleaseWait>(ui, text);
  };
  SageConnection sage(state, ui, *registry, ProgramSdoAccess(), options);
  SettingsTable settings;
  // The Sage installation described on this machine, if any, for the
  // company window's buttons and the About window.
  const Result<std::optional<SageInstallation>> found = FindSageInstallation(*registry);
  std::optional<SageInstallation> installation =
      found.ok() ? *found : std::optional<SageInstallation>();
  // The registered libraries tell the build of a Sage found by its folders.
  if (installation) {
    AddRegisteredSdos(*installation, FindInstalledSdos(), static_cast<int>(sizeof(void*) * 8));
  }
  ProgramWindows windows(ProgramWindowsServices{
      ui, state, settings, *registry, SystemClock(), ProgramFolder(),
      installation ? &*installation : nullptr, [] { return LastSageDataPath(); },
      [&registry] { return QuerySageApplicationObject(*registry); }, nullptr, sage.Access()});
  MainState mainState;
  // The start-up check runs when there is a feed to check today (see
  // ProgramWindows); a newer version found earlier today shows at once.
  mainState.CheckUpdatesAtStart = true;
  mainState.UpdateVersion = windows.RememberedUpdateVersion();
  const MainWindowServices services{ui,
                                    state,
                                    sage,
                                    settings,
                                    *registry,
                                    windows,
                                    SystemClock(),
                                    [&ui] { UpdateSageToolbars(ui); },
                                    [] {
                                      const Result<std::string> last = LastSageDataPath();
                                      return last.ok() ? *last : std::string();
                                    },
                                    DateSeparator(),
                                    loginGiven};
  FrmMain main(services, mainState);
  window = &main;
  main.Load(ArgumentsOf(GetCommandLineW()));
  // Closing the licence without agreeing ends the program.
  if (!main.closed() && !windows.ShowAgreementOnFirstRun(main)) main.Close();
  if (!main.closed()) ui.RunUntilClosed(main);
  return 0;
}

}  // namespace
}  // namespace kitspan

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return kitspan::RunProgram(); }
