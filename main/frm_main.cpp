#include "main/frm_main.h"

#include <filesystem>
#include <system_error>

#include "engine/journal_restore_run.h"
#include "frontend/engine_connection.h"
#include "frontend/module_labels.h"
#include "frontend/run_request.h"
#include "lib/file.h"
#include "lib/text.h"
#include "main/frm_shortages.h"
#include "main/journal_view.h"
#include "sage/company_library.h"
#include "settings/options_file.h"

namespace kitspan {
namespace {

constexpr const char* kProgramTitle = "Kitspan";
// Captions: "&" marks the access key (Alt with the letter presses the
// button). S stays free for the menu's own keys.
constexpr const char* kMenuCaption = "&Menu";
constexpr const char* kHelpCaption = "&Help";
constexpr const char* kExplodeCaption = "&Explode";
constexpr const char* kUnexplodeCaption = "&Unexplode";
constexpr const char* kExitCaption = "E&xit";
constexpr const char* kStopCaption = "S&top.";
constexpr const char* kConnectedText = "Connected to Sage OK";
constexpr const char* kFailedText = "Failed to Connect to Sage";
constexpr const char* kChooseCompanyHint =
    "No Sage company chosen - choose one with Menu, Data Path";
constexpr const char* kLogInHint = "Not logged in to Sage - log in with Menu, User Name";
constexpr const char* kCheckLoginHint = "check the login with Menu, User Name";
constexpr const char* kOptionsNotSetUpTitle = "Kitspan Ends: No Options";
constexpr const char* kOptionsNotSetUpText =
    "Kitspan ends now: the options of this company were not set up, and Kitspan cannot explode "
    "its documents without them.\n\nStart Kitspan again and choose OK in the Options window to "
    "set them up.";
constexpr const char* kNoCompanyTitle = "No Company Chosen";
constexpr const char* kNoCompanyText =
    "No Sage company is chosen, so there is nothing to explode yet.\n\nChoose the company with "
    "Menu, Data Path, then press Explode again.";
constexpr const char* kNoKindTitle = "No Documents to Explode";
constexpr const char* kNoKindText =
    "No kind of document is chosen for this company, so there is nothing to explode.\n\nTick "
    "Explode Invoices, Sales Orders or Purchase Orders with Menu, Options, then press Explode "
    "again.";
constexpr const char* kUnexplodeTooltip = "Tick this box to remove the explosion from document(s)";
constexpr const char* kRedBulbTooltip = "Checking RSS feed for update";

// Status bar panels, counted from 0.
constexpr size_t kMessagePanel = 1;
constexpr size_t kConnectionPanel = 2;

constexpr int kOpeningWidth = 9780;
constexpr int kOpeningHeight = 4500;
constexpr int kMargin = 120;

bool IsCompanyFolder(const std::string& path) {
  if (TrimSpaces(path).empty()) return false;
  std::error_code error;
  return std::filesystem::is_regular_file(PathFromUtf8(path) / "setup.dta", error);
}

// The engine's connection, noting whether each open succeeded.
class WatchedConnection : public EngineConnection {
 public:
  WatchedConnection(EngineConnection& connection, bool& lastOpenOk, bool& tried)
      : connection_(connection), lastOpenOk_(lastOpenOk), tried_(tried) {}
  bool OpenSageConnection() override {
    tried_ = true;
    lastOpenOk_ = connection_.OpenSageConnection();
    return lastOpenOk_;
  }
  void CloseSageConnection() override { connection_.CloseSageConnection(); }
  SdoWorkspace& Workspace() override { return connection_.Workspace(); }
  std::string DataVersion() const override { return connection_.DataVersion(); }
  SdoLastError LastError() override { return connection_.LastError(); }

 private:
  EngineConnection& connection_;
  bool& lastOpenOk_;
  bool& tried_;
};

}  // namespace

std::string ProgramTitleWithVersion() {
  return std::string(kProgramTitle) + " v" + std::to_string(KITSPAN_VERSION_MAJOR) + "." +
         std::to_string(KITSPAN_VERSION_MINOR) + "." + std::to_string(KITSPAN_VERSION_PATCH);
}

FrmMain::FrmMain(const MainWindowServices& services, MainState& state)
    : Form("frmMain", kOpeningWidth, kOpeningHeight), services_(services), state_(state) {
  resizable = true;
  icon = "KITSPAN";
  SetCaption(kProgramTitle);
  BuildControls();
  BuildMenu();
  onResize = [this] { ApplyResizeRules(); };
  onMouseUp = [this](const MouseEvent& e) { ShowMenu(e.buttons); };
  onCloseRequest = [this] {
    if (!state_.Busy) return true;
    // Closing while busy stops the run; the window closes when it has ended.
    if (running_) state_.StopRequested = true;
    closePending_ = true;
    return false;
  };
  onUnload = [this] { Unload(); };
  ApplyResizeRules();
}

void FrmMain::BuildControls() {
  lblModule = &Add(ControlKind::kLabel, "lblModule", {120, 180, 3105, 240});
  lblModule->SetFont(Font{"MS Sans Serif", 9.75, true});
  picButtons = &Add(ControlKind::kPictureBox, "picButtons", {0, 120, 4455, 720});
  picBulbY = &Add(ControlKind::kImage, "picBulbY", {0, 0, 480, 480}, picButtons);
  picBulbY->SetImage("BULBYELLOW");
  picBulbY->SetVisible(false);
  // Designed beside the yellow bulb; start-up puts it in the same spot.
  picBulbR = &Add(ControlKind::kImage, "picBulbR", {480, 0, 480, 480}, picButtons);
  picBulbR->SetImage("BULBRED");
  picBulbR->SetVisible(false);
  picBulbR->SetTooltip(kRedBulbTooltip);
  cmdMenu = &Add(ControlKind::kButton, "cmdMenu", {480, 0, 855, 360}, picButtons);
  cmdMenu->SetText(kMenuCaption);
  cmdHelp = &Add(ControlKind::kButton, "cmdHelp", {1440, 0, 855, 360}, picButtons);
  cmdHelp->SetText(kHelpCaption);
  cmdSplit = &Add(ControlKind::kButton, "cmdSplit", {2400, 0, 1095, 360}, picButtons);
  cmdSplit->SetText(kExplodeCaption);
  cmdExit = &Add(ControlKind::kButton, "cmdExit", {3600, 0, 855, 360}, picButtons);
  cmdExit->SetText(kExitCaption);
  lblOne = &Add(ControlKind::kLabel, "lblOne", {480, 480, 1710, 195}, picButtons);
  txtOne = &Add(ControlKind::kTextBox, "txtOne", {2280, 435, 855, 285}, picButtons);
  lblUnx = &Add(ControlKind::kLabel, "lblUnx", {3360, 480, 765, 195}, picButtons);
  lblUnx->SetText("Unexplode");
  lblUnx->SetVisible(false);
  chkUnx = &Add(ControlKind::kCheckBox, "chkUnx", {4200, 450, 255, 255}, picButtons);
  chkUnx->SetVisible(false);
  chkUnx->SetTooltip(kUnexplodeTooltip);
  lviMain = &Add(ControlKind::kListView, "lviMain", {120, 960, 9540, 3045});
  lviMain->SetColumns({{"Type", 600}, {"Number", 900}, {"Code", 1440}, {"Description", 2880}});
  StatusBar =
      &Add(ControlKind::kStatusBar, "StatusBar", {0, kOpeningHeight - 375, kOpeningWidth, 375});
  StatusBar->SetFont(Font{"MS Sans Serif", 8.25, true});
  StatusBar->SetPanels({{2280, PanelSizing::kFixed, ""},
                        {1440, PanelSizing::kSpring, ""},
                        {360, PanelSizing::kContents, ""}});
  ProgressBar = &Add(ControlKind::kProgressBar, "ProgressBar", {60, 4200, 2205, 255});
  ProgressBar->SetRange(0, 100);

  int tab = 0;
  for (Control* control : {txtOne, chkUnx, cmdMenu, cmdHelp, cmdSplit, cmdExit}) {
    control->SetTabIndex(tab++);
  }
  defaultButton = cmdSplit;
  cancelButton = cmdExit;

  cmdMenu->onClick = [this] {
    // Opened from the keyboard, the menu drops down from the button.
    if (!state_.Busy) services_.ui.PopupMenu(*this, mnuMenu(), cmdMenu);
  };
  cmdHelp->onClick = [this] { HelpCommand(); };
  cmdSplit->onClick = [this] { ExplodeCommand(); };
  cmdExit->onClick = [this] { ExitCommand(); };
  chkUnx->onClick = [this] {
    cmdSplit->SetText(chkUnx->Value() == 1 ? kUnexplodeCaption : kExplodeCaption);
  };
  picBulbY->onClick = [this] { YellowBulbClick(); };
  auto menuOnRelease = [this](const MouseEvent& e) { ShowMenu(e.buttons); };
  for (Control* control : {lviMain, ProgressBar, StatusBar}) control->onMouseUp = menuOnRelease;
  // Over the strip the menu opens on a movement with the right button down.
  picButtons->onMouseMove = menuOnRelease;
}

void FrmMain::BuildMenu() {
  Menu menu{"mnuMenu", "Menu", {}};
  menu.items.push_back({"mnuRefresh", "&Refresh", true, true, [this] { RefreshCommand(); }});
  // Shown with Unexplode (option 37): both take a run's changes away.
  // N: U is "&User Name"'s.
  menu.items.push_back({"mnuUndo", "U&ndo a Run...", true, false, [this] { UndoRunCommand(); }});
  menu.items.push_back({"mnuShortages", "&Shortages...", true, true, [this] {
                          ShowShortagesWindow(services_.ui, services_.sage, services_.dateSeparator,
                                              this);
                        }});
  menu.items.push_back({"mnuOptions", "&Options", true, true, [this] { OptionsCommand(); }});
  menu.items.push_back({"mnuPath", "&Data Path", true, true, [this] { DataPathCommand(); }});
  menu.items.push_back({"mnuUser", "&User Name", true, true, [this] { UserNameCommand(); }});
  menu.items.push_back({"mnuAbout", "&About", true, true, [this] { AboutCommand(); }});
  menu.items.push_back({"mnuHelp", "&Help", true, true, [this] { HelpCommand(); }});
  menus.push_back(std::move(menu));
}

Menu& FrmMain::mnuMenu() { return *FindMenu("mnuMenu"); }

// --- Start-up ---

void FrmMain::Load(const std::string& commandLine) {
  // Sage's toolbar buttons are brought up to date before anything else.
  if (services_.updateSageToolbars) services_.updateSageToolbars();
  // The command letter chooses the module the window runs.
  commandLetter_ = TrimSpaces(commandLine);
  ChooseStartDataPath();
  if (!services_.connection.DataPath.empty() && !LoadCompanyOptions()) {
    Close();  // the options could not be set up: the program ends
    return;
  }
  // The window shows its module and title, busy until the connection is tried.
  SetModule();
  SetCaption(TitleText());
  SetBusy(true);
  services_.ui.ShowForm(*this);
  state_.MainLoaded = true;
  services_.ui.ProcessPendingEvents();
  if (closed()) return;
  // The red bulb (checking) sits where the yellow one (update available) shows.
  picBulbR->SetLeft(picBulbY->geometry().left);
  // The update check runs beside the start-up; a known update shows its bulb.
  if (state_.CheckUpdatesAtStart && services_.windows.HasUpdateCheck()) {
    picBulbR->SetVisible(true);
    SetStatusText("Initialising RSS Version Check");
    services_.ui.ProcessPendingEvents();
    services_.windows.StartUpdateCheck([this](const UpdateCheckOutcome& outcome) {
      if (outcome.updateAvailable) state_.UpdateVersion = outcome.version;
      GetRssExit(outcome.updateAvailable);
    });
  } else if (!state_.UpdateVersion.empty()) {
    picBulbY->SetTooltip("A program update to " + state_.UpdateVersion +
                         " is available - Click the Bulb for details");
    picBulbY->SetVisible(true);
  }
  // The company chosen at start is logged in to once, to show its state.
  SetStatusText("Connecting to Sage");
  ConnectionState& connection = services_.connection;
  connectionTried_ = false;
  lastOpenOk_ = false;
  if (!connection.DataPath.empty()) {
    if (connection.UserName.empty() || !services_.loginGiven) {
      // No login is known for this session: ask for one rather than fail.
      connection.UserPassword.clear();
      connection.LoginCancelled = false;
      services_.windows.ShowLogin(*this);
      if (!connection.UserName.empty() && !connection.LoginCancelled && TestConnection()) {
        RememberUserName();
      }
    } else {
      TestConnection();
    }
  }
  // The status bar and the commands show what the connection found; the
  // window is ready.
  RefreshStatus(true);
  SetBusy(false);
  // The window waits for the user with the focus in the number box.
  if (!Focused() && Form::IsUsable(*txtOne)) SetFocus(*txtOne);
  CloseWhenIdle();
}

void FrmMain::ChooseStartDataPath() {
  ConnectionState& connection = services_.connection;
  if (IsCompanyFolder(connection.DataPath)) return;
  const Result<std::string> remembered =
      services_.registry.GetRegistryValue(kProgramAppName, kProgramSection, kDataPathKey);
  std::string path = remembered.ok() ? *remembered : std::string();
  if (!IsCompanyFolder(path) && services_.lastSageDataPath) path = services_.lastSageDataPath();
  connection.DataPath = IsCompanyFolder(path) ? path : std::string();
  if (connection.UserName.empty()) {
    const Result<std::string> user =
        services_.registry.GetRegistryValue(kProgramAppName, kProgramSection, kUserNameKey);
    if (user.ok()) connection.UserName = *user;
  }
}

bool FrmMain::LoadOptionsOnce() {
  const std::string& path = services_.connection.DataPath;
  // A damaged file is told and left as it is; the company then counts as not
  // set up, and its options dialog starts from the presets.
  Result<std::optional<SettingsTable>> loaded =
      LoadOptions(path, DataVersionOfLibrary(services_.sage.Access(), services_.registry, path));
  if (loaded.ok() && loaded->has_value()) {
    services_.settings = **loaded;
    return true;
  }
  services_.settings = SettingsTable();
  if (!loaded.ok()) services_.ui.Tell(loaded.message(), kProgramTitle, MessageIcon::kExclamation);
  return false;
}

bool FrmMain::LoadCompanyOptions() {
  if (LoadOptionsOnce()) return true;
  services_.ui.Tell("The program options have not been set up", kProgramTitle);
  services_.windows.ShowOptions(*this,
                                [this](const SettingsTable& table) { return StoreOptions(table); });
  if (optionsHeld_ || LoadOptionsOnce()) return true;
  // The program ends now; the user is told why and how to go on.
  services_.ui.Tell(kOptionsNotSetUpText, kOptionsNotSetUpTitle, MessageIcon::kExclamation);
  return false;
}

void FrmMain::SetModule() {
  const ModuleLabels labels =
      LabelsForKinds(KindsToProcess(DocumentKindOfLetter(commandLetter_), services_.settings));
  lblModule->SetText(labels.title);
  lblOne->SetText(labels.numberLabel);
  const bool allowUnexplode = services_.settings.IsChecked(setting::kAllowUnexplode);
  if (!allowUnexplode && chkUnx->Value() != 0) {
    chkUnx->SetValue(0);
    cmdSplit->SetText(kExplodeCaption);
  }
  lblUnx->SetVisible(allowUnexplode);
  chkUnx->SetVisible(allowUnexplode);
  for (MenuItem& item : mnuMenu().items) {
    if (item.name == "mnuUndo") item.visible = allowUnexplode;
  }
}

std::string FrmMain::TitleText() const {
  const std::string company =
      CompanyNameOf(services_.sage.Access(), services_.registry, services_.connection.DataPath);
  return company.empty() ? ProgramTitleWithVersion() : ProgramTitleWithVersion() + " - " + company;
}

Status FrmMain::StoreOptions(const SettingsTable& table) {
  const std::string& path = services_.connection.DataPath;
  if (!lastOpenOk_) {
    const std::optional<CompanyLibrary> library =
        FindLibraryOfCompany(services_.sage.Access(), services_.registry, path);
    if (!library || !library->versionFacts.standIn) {
      optionsHeld_ = true;
      return Status::Ok();
    }
  }
  optionsHeld_ = false;
  return SaveOptions(path, table);
}

void FrmMain::StoreHeldOptions() {
  if (!optionsHeld_) return;
  if (const Status saved = SaveOptions(services_.connection.DataPath, services_.settings);
      !saved.ok()) {
    services_.ui.Tell(saved.message(), kOptionsNotSavedTitle, MessageIcon::kExclamation);
    return;
  }
  optionsHeld_ = false;
}

bool FrmMain::TestConnection() {
  connectionTried_ = true;
  lastOpenOk_ = services_.sage.OpenSageConnection();
  if (lastOpenOk_) {
    services_.sage.CloseSageConnection();
    StoreHeldOptions();
  }
  return lastOpenOk_;
}

// --- Busy state and status ---

void FrmMain::SetBusy(bool busy) {
  state_.Busy = busy;
  if (busy && running_) {
    // A run can be stopped: Exit becomes Stop and stays usable, with the
    // focus, so that Esc and Tab reach it while the rest is disabled.
    cmdExit->SetText(kStopCaption);
    cmdExit->SetEnabled(true);
    if (!closed() && cmdExit->Visible()) SetFocus(*cmdExit);
  } else {
    cmdExit->SetEnabled(!busy);
  }
  for (Control* control : {cmdSplit, cmdMenu, cmdHelp, txtOne, chkUnx}) control->SetEnabled(!busy);
}

void FrmMain::RefreshStatus(bool afterTest) {
  // Nothing has failed before a connection was tried.
  const char* state = !connectionTried_ ? "" : lastOpenOk_ ? kConnectedText : kFailedText;
  SetPanel(kConnectionPanel, state);
  if (!afterTest) return;
  if (services_.connection.DataPath.empty()) {
    SetPanel(kMessagePanel, kChooseCompanyHint);
  } else if (!connectionTried_) {
    SetPanel(kMessagePanel, kLogInHint);
  } else if (!lastOpenOk_ && services_.sage.LoginRefused()) {
    SetPanel(kMessagePanel, std::string(kFailedText) + " - " + kCheckLoginHint);
  } else {
    SetPanel(kMessagePanel, state);
  }
}

void FrmMain::SetPanel(size_t panel, const std::string& text) {
  StatusBar->SetPanelText(panel, text);
}

void FrmMain::SetHourglass(bool hourglass) { services_.ui.SetHourglass(hourglass); }
void FrmMain::SetStatusText(const std::string& text) { SetPanel(kMessagePanel, text); }
void FrmMain::SetProgressMaximum(int maximum) { ProgressBar->SetRange(0, maximum); }
void FrmMain::SetProgressValue(int value) { ProgressBar->SetValue(value); }
void FrmMain::ProcessPendingEvents() { services_.ui.ProcessPendingEvents(); }
std::string FrmMain::NumberBoxText() { return txtOne->Text(); }
std::string FrmMain::NumberLabel() { return lblOne->Text(); }
bool FrmMain::UnexplodeTicked() { return chkUnx->Value() == 1; }

int FrmMain::AddResultRow(const ResultRow& row) {
  return lviMain->AddRow({row.type, row.number, row.code, row.description});
}

void FrmMain::SetResultDescription(int row, const std::string& description) {
  if (row >= 0) lviMain->SetCell(static_cast<size_t>(row), 3, description);
}

// The window makes no check runs (kitspan-cli's --check does).
void FrmMain::ReportCheck(const DocumentCheck&) {}

// --- Layout ---

void FrmMain::ApplyResizeRules() {
  const int width = ClientWidth();
  const int height = ClientHeight();
  const int barHeight = StatusBar->geometry().height;
  StatusBar->SetGeometry({0, height - barHeight, width, barHeight});
  // The button strip stays 120 from the right edge, even if that takes it out of
  // view to the left.
  picButtons->SetLeft(width - picButtons->geometry().width - kMargin);
  // The list fills the window's width and height; a list size below zero
  // cannot be, and the list keeps its size.
  if (const int listWidth = width - 2 * kMargin; listWidth >= 0) lviMain->SetWidth(listWidth);
  if (const int listHeight = height - barHeight - lviMain->geometry().top - kMargin;
      listHeight >= 0) {
    lviMain->SetHeight(listHeight);
  }
  // The progress bar sits in the status bar, 75 below its top.
  ProgressBar->SetTop(height - barHeight + 75);
  // The code column takes a third of the width left by the others, the
  // description column twice the code's.
  const auto& columns = lviMain->Columns();
  if (const int code = (lviMain->geometry().width - columns[0].width - columns[1].width - 360) / 3;
      code >= 0) {
    lviMain->SetColumnWidth(2, code);
  }
  lviMain->SetColumnWidth(3, lviMain->Columns()[2].width * 2);
}

// --- Update indicator and menu ---

void FrmMain::GetRssExit(bool updateAvailable) {
  picBulbR->SetVisible(false);
  if (!updateAvailable) return;
  picBulbY->SetTooltip("A program update to " + state_.UpdateVersion +
                       " is available - Click the Bulb for details");
  picBulbY->SetVisible(true);
  if (!state_.Busy) AboutCommand();
}

void FrmMain::YellowBulbClick() {
  if (state_.Busy) return;
  SetBusy(true);
  picBulbY->SetVisible(false);
  picBulbR->SetVisible(true);
  state_.AboutAfterCheck = state_.AboutAfterCheckDefault;
  const UpdateCheckOutcome outcome = services_.windows.RunUpdateCheck(*this);
  if (outcome.aboutAfterCheck) state_.AboutAfterCheck = *outcome.aboutAfterCheck;
  if (outcome.updateAvailable) state_.UpdateVersion = outcome.version;
  GetRssExit(outcome.updateAvailable);
  SetBusy(false);
  if (state_.AboutAfterCheck && !closed()) AboutCommand();
  CloseWhenIdle();
}

void FrmMain::ShowMenu(unsigned buttons) {
  if (buttons != kRightButton || state_.Busy) return;
  services_.ui.PopupMenu(*this, mnuMenu());
}

// --- Commands ---

void FrmMain::ExplodeCommand() {
  RunRequestCommand(false);
  if (!closed() && Form::IsUsable(*txtOne)) SetFocus(*txtOne);
}

void FrmMain::RefreshCommand() { RunRequestCommand(true); }

void FrmMain::RunRequestCommand(bool fullRescan) {
  // A run needs a company and a kind to explode: say so rather than ask
  // about a run that cannot be made.
  if (services_.connection.DataPath.empty()) {
    services_.ui.Tell(kNoCompanyText, kNoCompanyTitle, MessageIcon::kExclamation);
    return;
  }
  RunRequest request{KindsToProcess(DocumentKindOfLetter(commandLetter_), services_.settings),
                     lblModule->Text(), services_.dateSeparator, fullRescan, true};
  if (request.kinds.empty()) {
    services_.ui.Tell(kNoKindText, kNoKindTitle, MessageIcon::kExclamation);
    return;
  }
  request.notFoundInOneMessage = true;
  state_.StopRequested = false;
  running_ = true;
  Control* focusBefore = Focused();
  SageEngineConnection sage(services_.sage);
  WatchedConnection connection(sage, lastOpenOk_, connectionTried_);
  // Every document a run rewrites is journalled first, for as many days as
  // the program's setting keeps runs (90 when it holds no number of days).
  const JournalSettings journal{services_.connection.DataPath, services_.connection.UserName,
                                ReadJournalRetention(services_.registry).days};
  // A run that opened the company stores its options as it ends, and any
  // options held until a login had opened it.
  EngineServices engine{*this,
                        services_.settings,
                        connection,
                        [this] {
                          Status saved =
                              SaveOptions(services_.connection.DataPath, services_.settings);
                          if (saved.ok()) optionsHeld_ = false;
                          return saved;
                        },
                        false,
                        &journal};
  notSaved_ = 0;
  const RequestOutcome outcome = RunExplodeRequest(request, engine, services_.clock);
  if (lastOpenOk_) StoreHeldOptions();
  // A request whose login failed ends as every run ends, with its summary
  // in panel 2, pointing at the login when that was refused; the failure
  // stays in panel 3.
  if (outcome.notConnected) {
    SetStatusText(services_.sage.LoginRefused() ? ExplodedSummary(0) + " - " + kCheckLoginHint
                                                : ExplodedSummary(0));
  }
  // After the summary: why the library refused the last document it would not store.
  if (notSaved_ > 0) {
    const int more = notSaved_ - 1;
    SetStatusText(StatusBar->Panels().at(kMessagePanel).text + " - " + lastNotSaved_ +
                  (more > 0 ? " (and " + std::to_string(more) + " more not saved)" : ""));
  }
  EndRun(focusBefore);
}

void FrmMain::EndRun(Control* focusBefore) {
  running_ = false;
  cmdExit->SetText(kExitCaption);
  cmdExit->SetEnabled(!state_.Busy);
  // Stop had the focus for the run: it goes back where it was, so that
  // Enter does not press Exit.
  if (!closed() && Focused() == cmdExit && focusBefore && focusBefore != cmdExit &&
      Form::IsUsable(*focusBefore)) {
    SetFocus(*focusBefore);
  }
  CloseWhenIdle();
}

namespace {

// The journal of the window's company, its documents read under one login
// for as long as the journal window is open.
class CompanyJournal : public JournalSource {
 public:
  CompanyJournal(SageConnection& sage, std::string dataPath, std::string dateSeparator)
      : sage_(sage),
        held_(sage_),
        dataPath_(std::move(dataPath)),
        dateSeparator_(std::move(dateSeparator)) {}
  std::vector<JournalRunRow> Runs() override { return JournalRunsOf(dataPath_, dateSeparator_); }
  Result<std::vector<JournalDocumentRow>> Documents(const JournalRunRow& run) override {
    if (!held_.Hold()) {
      return Status::Error("The run's documents cannot be shown: Kitspan could not log in to Sage");
    }
    return JournalDocumentsOf(held_.Workspace(), run);
  }

 private:
  SageEngineConnection sage_;
  HeldConnection held_;
  std::string dataPath_;
  std::string dateSeparator_;
};

}  // namespace

void FrmMain::UndoRunCommand() {
  std::optional<JournalRunRow> chosen;
  {
    CompanyJournal journal(services_.sage, services_.connection.DataPath, services_.dateSeparator);
    chosen = services_.windows.ShowJournal(*this, journal);
  }  // the window's login ends before the restore takes its own
  if (chosen && !closed()) RestoreRun(*chosen);
}

void FrmMain::RestoreRun(const JournalRunRow& run) {
  state_.StopRequested = false;
  running_ = true;
  Control* focusBefore = Focused();
  SageEngineConnection sage(services_.sage);
  WatchedConnection connection(sage, lastOpenOk_, connectionTried_);
  const JournalSettings journal{services_.connection.DataPath, services_.connection.UserName,
                                ReadJournalRetention(services_.registry).days};
  EngineServices engine{*this, services_.settings, connection, {}, false, &journal};
  RestoreJournalRunInHost(engine, run.file, run.kind, run.documents);
  EndRun(focusBefore);
}

void FrmMain::OptionsCommand() {
  services_.windows.ShowOptions(*this,
                                [this](const SettingsTable& table) { return StoreOptions(table); });
  SetModule();
  if (services_.updateSageToolbars) services_.updateSageToolbars();
}

void FrmMain::DataPathCommand() {
  ConnectionState& connection = services_.connection;
  const std::string before = connection.DataPath;
  services_.windows.ShowDataPath(*this);
  if (connection.DataPath != before) {
    if (connection.Connected) services_.sage.CloseSageConnection();
    SetPanel(kConnectionPanel, "");
    EmptyResultList();
    // Another company: no login has opened it yet, and what was held for
    // the last one is not its.
    connectionTried_ = false;
    lastOpenOk_ = false;
    optionsHeld_ = false;
    if (!LoadCompanyOptions()) {
      Close();  // a second failure ends the program
      return;
    }
    SetCaption(TitleText());
    if (!connection.UserName.empty()) TestConnection();
    SetModule();
    if (services_.updateSageToolbars) services_.updateSageToolbars();
  }
  RefreshStatus(true);
}

void FrmMain::UserNameCommand() {
  ConnectionState& connection = services_.connection;
  connection.UserName.clear();
  connection.UserPassword.clear();
  connection.LoginCancelled = false;
  services_.windows.ShowLogin(*this);
  if (!connection.UserName.empty() && !connection.LoginCancelled) {
    if (TestConnection()) {
      RememberUserName();
    } else {
      EmptyResultList();
    }
  }
  RefreshStatus(true);
}

void FrmMain::AboutCommand() {
  state_.QuitAfterAbout = services_.windows.ShowAbout(*this, state_.UpdateVersion);
  if (state_.QuitAfterAbout) Close();
}

void FrmMain::HelpCommand() { services_.windows.ShowHelp(*this); }

void FrmMain::ExitCommand() {
  if (cmdExit->Text() == kStopCaption) {
    state_.StopRequested = true;
    return;
  }
  Close();
}

void FrmMain::RememberUserName() {
  // Only the name is remembered, never the password; a failure to store it
  // costs nothing but retyping it.
  (void)services_.registry.SaveRegistryValue(kProgramAppName, kProgramSection, kUserNameKey,
                                             services_.connection.UserName);
}

void FrmMain::EmptyResultList() {
  lviMain->SetVisible(false);
  lviMain->ClearRows();
  lviMain->SetVisible(true);
}

void FrmMain::Unload() {
  if (services_.connection.Connected) services_.sage.CloseSageConnection();
  state_.MainLoaded = false;
}

void FrmMain::CloseWhenIdle() {
  if (closePending_ && !state_.Busy && !closed()) Close();
}

}  // namespace kitspan
