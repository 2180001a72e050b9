// frmMain: the program's main window, its start-up, commands and run
// control, as a Form (ui/form.h) that Kitspan.exe renders with real controls
// and tests drive natively.
//
// The window is the engine's RunHost: status panel 2, the progress bar over
// panel 1, the result list (kept scrolled to the newest row), the number box,
// the Unexplode box, the hourglass and the pending events go through it.
//
// Choices of the window's own:
// - The connection's state ("Connected to Sage OK" / "Failed to Connect to
//   Sage") is shown in status panel 3, and after a test of the window's own
//   also in panel 2, or there a hint how to get connected: with no company
//   chosen, to use "&Data Path"; with no login, to use "&User Name".
// - At start-up, the data path is the remembered "DataPath" when it is a
//   company, else the company Sage opened last; with neither the window
//   opens idle and says in panel 2 how to choose a company.
// - At start-up with no login known for this session (no password is ever
//   remembered), the login window opens before the connection test; left
//   without a login, there is no test and so no "Login Failed" box. The last
//   user name that logged in is remembered ("UserName"), never the password.
// - A run can be stopped: during a run the Exit button stays enabled and reads
//   "Stop." and takes the focus (Esc and Tab reach it); pressing it
//   raises StopRequested, and the engine ends the run after the document in
//   hand. The close box while busy does the same and closes the window once
//   the run has ended.
// - Every command has an access key: "&Menu", "&Help", "&Explode", "E&xit"
//   ("S&top." during a run) and the menu's items; the menu opened from the
//   keyboard drops down from the Menu button.
// - Explode with no company chosen, or with no kind of document to explode,
//   says so and how to go on instead of asking about a run it cannot make. A
//   number with several kinds to explode asks first, naming each document;
//   the kinds that lack it are named in one message.
// - Left without options, the program says why it ends.
// - Hiding the Unexplode box (option 37 off) also clears its tick, so the
//   button reads "Explode" and runs explode.
#pragma once

#include <functional>
#include <string>

#include "engine/run_host.h"
#include "lib/date.h"
#include "main/journal_view.h"
#include "main/secondary_windows.h"
#include "sage/connection.h"
#include "settings/registry_store.h"
#include "settings/settings_table.h"
#include "ui/form.h"
#include "ui/ui_services.h"

namespace kitspan {

// The program title and version the title bar shows: "Kitspan v1.0.0".
std::string ProgramTitleWithVersion();

// The program-wide flags beside ConnectionState.
struct MainState {
  bool MainLoaded = false;
  bool Busy = false;
  bool StopRequested = false;
  bool CheckUpdatesAtStart = false;
  std::string UpdateVersion;
  bool AboutAfterCheck = false;
  bool AboutAfterCheckDefault = true;
  bool QuitAfterAbout = false;
};

// What the main window works with; everything must outlive the window.
struct MainWindowServices {
  UiServices& ui;
  ConnectionState& connection;
  SageConnection& sage;
  SettingsTable& settings;
  RegistryStore& registry;
  SecondaryWindows& windows;
  const Clock& clock;
  // Brings Kitspan's buttons on Sage's toolbars up to date (SAGE.INI).
  std::function<void()> updateSageToolbars;
  // The company Sage itself opened last; "" when none is known.
  std::function<std::string()> lastSageDataPath;
  // The locale's date separator.
  std::string dateSeparator = "/";
  // A password for connection.UserName was given before start-up (a
  // scripted run), so start-up need not ask for a login.
  bool loginGiven = false;
};

// The registry value (Kitspan, Settings) holding the last user name that
// logged in.
inline constexpr std::string_view kUserNameKey = "UserName";

class FrmMain : public Form, public RunHost {
 public:
  FrmMain(const MainWindowServices& services, MainState& state);

  // Window load: start-up steps 1 to 12.
  void Load(const std::string& commandLine);

  const std::string& CommandLetter() const { return commandLetter_; }
  MainState& state() { return state_; }

  // Start-up operations.
  void SetModule();
  std::string TitleText() const;
  // Layout and the update indicator.
  void ApplyResizeRules();
  void GetRssExit(bool updateAvailable);
  // The right-click menu: pops up when `buttons` is exactly the right button
  // and the window is not busy.
  void ShowMenu(unsigned buttons);

  // Commands and the run request.
  void ExplodeCommand();
  void RefreshCommand();
  // "&Undo a Run...": frmJournal, then the run chosen there put back.
  void UndoRunCommand();
  void OptionsCommand();
  void DataPathCommand();
  void UserNameCommand();
  void AboutCommand();
  void HelpCommand();
  void ExitCommand();
  void YellowBulbClick();

  // RunHost
  void SetBusy(bool busy) override;
  void RefreshStatus(bool afterTest) override;
  void SetHourglass(bool hourglass) override;
  void SetStatusText(const std::string& text) override;
  void SetProgressMaximum(int maximum) override;
  void SetProgressValue(int value) override;
  void ProcessPendingEvents() override;
  bool StopRequested() override { return state_.StopRequested; }
  std::string NumberBoxText() override;
  std::string NumberLabel() override;
  bool UnexplodeTicked() override;
  int AddResultRow(const ResultRow& row) override;
  void SetResultDescription(int row, const std::string& description) override;
  void ReportCheck(const DocumentCheck& check) override;
  void ReportNotSaved(const std::string& reason) override {
    lastNotSaved_ = reason;
    ++notSaved_;
  }
  UiServices& Ui() override { return services_.ui; }
  bool UnexplodeWithoutJournal(const UnaccountedDocuments& documents) override {
    return services_.ui.ShowMessage(UnexplodeWithoutJournalQuestion(documents)) ==
           MessageAnswer::kYes;
  }

  // The controls, named as the window's design names them.
  Control* lblModule;
  Control* picButtons;
  Control* picBulbY;
  Control* picBulbR;
  Control* cmdMenu;
  Control* cmdHelp;
  Control* cmdSplit;
  Control* cmdExit;
  Control* lblOne;
  Control* txtOne;
  Control* lblUnx;
  Control* chkUnx;
  Control* lviMain;
  Control* StatusBar;
  Control* ProgressBar;
  Menu& mnuMenu();

 private:
  void BuildControls();
  void BuildMenu();
  void RunRequestCommand(bool fullRescan);
  void RestoreRun(const JournalRunRow& run);
  // After a run: Exit again, the focus back where it was before Stop took it.
  void EndRun(Control* focusBefore);
  void ChooseStartDataPath();
  bool LoadOptionsOnce();
  // LoadOptions; when it fails, "The program options have not been set up",
  // the options dialog and LoadOptions once more.
  bool LoadCompanyOptions();
  // The options the options dialog's OK gives: stored in the company at
  // once, or held until a login has opened it when only Sage's library can
  // tell whether the folder holds a company (nothing goes into a folder that
  // may hold none).
  Status StoreOptions(const SettingsTable& table);
  void StoreHeldOptions();
  // Opens the connection and closes it again at once; true when it opened.
  // Options held for the company are stored once it has opened.
  bool TestConnection();
  void EmptyResultList();
  void RememberUserName();
  void Unload();
  void CloseWhenIdle();
  void SetPanel(size_t panel, const std::string& text);

  MainWindowServices services_;
  MainState& state_;
  std::string commandLetter_;
  bool running_ = false;          // a run request is calling the engine
  int notSaved_ = 0;              // documents of the run the library would not store
  std::string lastNotSaved_;      // why it refused the last of them
  bool closePending_ = false;     // the close box was pressed while busy
  bool connectionTried_ = false;  // a login was attempted since the last change
  bool lastOpenOk_ = false;       // the last attempt to open the connection succeeded
  bool optionsHeld_ = false;      // the options are not yet stored in the company
};

}  // namespace kitspan
