// Tests only: frmMain over a stand-in company, with scripted secondary
// windows and an in-memory registry, for the native tests (ScriptedUiServices)
// and the Wine tests (the real window).
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/testing/stand_in_fixture.h"
#include "frontend/program_sdo_access.h"
#include "lib/date.h"
#include "lib/fixed_clock.h"
#include "lib/scratch_folder.h"
#include "main/frm_journal.h"
#include "main/frm_main.h"
#include "sage/test_registry_store.h"
#include "settings/options_file.h"
#include "settings/presets.h"
#include "ui/form.h"

namespace kitspan::main_test {

using nlohmann::json;

// The fixture's clock stands at this day and the invoices are dated from it, so results do not
// depend on when the tests run.
inline const int32_t kToday = DayNumberOf(CivilDate{2024, 3, 15});

// The secondary windows as a script: each Show runs its hook, if any, and is
// recorded.
class ScriptedWindows : public SecondaryWindows {
 public:
  // Names in the order the windows were opened. ShowJournal adds nothing here, as its window goes
  // through the UiServices.
  std::vector<std::string> shown;
  std::function<void()> onOptions, onDataPath, onLogin, onHelp;
  std::function<bool()> onAbout;
  std::string aboutUpdateVersion;  // what the last ShowAbout was told
  bool hasUpdateCheck = false;
  // Kept from StartUpdateCheck, which never calls it. A test calls it to choose the moment at
  // which the background check answers.
  std::function<void(const UpdateCheckOutcome&)> updateReport;
  // What RunUpdateCheck returns; a check begun by StartUpdateCheck gets its outcome from the test
  // instead.
  UpdateCheckOutcome updateOutcome;

  // The store the last ShowOptions was given, for a hook that presses OK.
  OptionsStore optionsStore;
  // The store is kept before the hook runs, so that the hook can save through the one given in
  // this very call.
  void ShowOptions(Form&, const OptionsStore& store) override {
    optionsStore = store;
    Run("frmOptions", onOptions);
  }
  void ShowDataPath(Form&) override { Run("frmPath", onDataPath); }
  void ShowLogin(Form&) override { Run("frmLogin", onLogin); }
  // Does not go through Run, because its hook gives an answer. Without a hook the answer is false.
  bool ShowAbout(Form&, const std::string& updateVersion) override {
    shown.push_back("frmAbout");
    aboutUpdateVersion = updateVersion;
    return onAbout && onAbout();
  }
  void ShowHelp(Form&) override { Run("frmHelp", onHelp); }
  // The real window, so that a test drives it through the UiServices'
  // script (its OnModal "frmJournal").
  std::optional<JournalRunRow> ShowJournal(Form& owner, JournalSource& source) override {
    // The window lives only for this call: ShowModal returns when it is closed, and the choice is
    // read before it is destroyed.
    FrmJournal window(source, *journalUi);
    journalUi->ShowModal(window, &owner);
    return window.chosen();
  }
  // Not owned, and needed before ShowJournal, which uses it without checking for null.
  // MainWindowFixture sets it in its constructor.
  UiServices* journalUi = nullptr;
  bool HasUpdateCheck() const override { return hasUpdateCheck; }
  void StartUpdateCheck(std::function<void(const UpdateCheckOutcome&)> report) override {
    // Named apart from the visible check below, so a test can tell which of the two was started.
    shown.push_back("frmGetRss (hidden)");
    updateReport = std::move(report);
  }
  UpdateCheckOutcome RunUpdateCheck(Form&) override {
    shown.push_back("frmGetRss");
    return updateOutcome;
  }

 private:
  // Records the name before running the hook, so a window opened from within the hook comes later
  // in the list.
  void Run(const char* name, const std::function<void()>& hook) {
    shown.push_back(name);
    if (hook) hook();
  }
};

// `daysAgo` counts back from kToday: 3 gives an invoice dated 2024-03-12.
inline json KitInvoice(int number, int daysAgo = 0) {
  return {{"INVOICE_NUMBER", number},
          {"INVOICE_DATE", FormatIsoDate(kToday - daysAgo)},
          {"ACCOUNT_REF", "A001"},
          {"items", json::array({{{"STOCK_CODE", "KIT"}, {"DESCRIPTION", "Kit"}, {"QTY_ORDER", 1}},
                                 {{"STOCK_CODE", "WIDGET"}, {"QTY_ORDER", 3}}})}};
}

// A company named `name` with `invoices` invoices 1, 2, ..., each holding the
// assembly KIT (2 x PART-A, 1 x PART-B) and a plain line.
inline json KitCompany(const std::string& name, int invoices) {
  // An explicit array, so that a company with 0 invoices still has a list, an empty one, where a
  // plain json would be null.
  json documents = json::array();
  for (int number = 1; number <= invoices; ++number) documents.push_back(KitInvoice(number));
  auto stock = [](const char* code, const char* description) {
    return json{{"STOCK_CODE", code}, {"DESCRIPTION", description}, {"SALES_PRICE", 10}};
  };
  json kit = stock("KIT", "Kit");
  kit["COMPONENT_CODE_1"] = "PART-A";
  kit["COMPONENT_QTY_1"] = 2;
  kit["COMPONENT_CODE_2"] = "PART-B";
  kit["COMPONENT_QTY_2"] = 1;
  return {{"company", {{"name", name}, {"data_version", 30}, {"edition", "Sage 50"}}},
          {"control", {{"T0_Rate", 0}, {"T1_Rate", 20}}},
          {"stock",
           {kit, stock("PART-A", "Part A"), stock("PART-B", "Part B"), stock("WIDGET", "Widget")}},
          {"customers", {{{"ACCOUNT_REF", "A001"}, {"NAME", "A Customer"}}}},
          {"invoices", documents}};
}

// Removes spaces only, not tabs or line ends. For "  12 " the first kept character is at 2 and the
// last at 3, so 2 characters are returned; text of spaces alone gives an empty string.
inline std::string TrimmedForTest(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The options a test company starts with: invoices only, a week back.
inline SettingsTable TestOptions() {
  // Entries not set below keep their preset values.
  SettingsTable settings = PresetSettings();
  settings.SetEntry(1, "Y");
  settings.SetEntry(2, "N");
  settings.SetEntry(3, "N");
  settings.SetEntry(setting::kLookBackDays, "7");
  return settings;
}

// frmMain with everything it works with. Start() loads it as Kitspan.exe
// would, logged in as MANAGER.
class MainWindowFixture {
 public:
  // Puts in place what the main window needs before it loads: the installation in the registry,
  // the options in the company's folder and the company's path as the one last used. No window
  // exists until Make or Start is called.
  explicit MainWindowFixture(UiServices& ui, int invoices = 3)
      : ui_(ui),
        company_(KitCompany("Frame Test Ltd", invoices)),
        clock_(kToday),
        sage_(connection_, ui_, registry_, ProgramSdoAccess()) {
    windows.journalUi = &ui_;
    (void)registry_.SaveRegistryValue(kProgramAppName, kProgramSection, "SageInstallation",
                                      Utf8OfPath(installation_.path()));
    SaveCompanyOptions(company_.path(), TestOptions());
    Remember(company_.path());
  }

  static void SaveCompanyOptions(const std::string& path, const SettingsTable& options) {
    (void)SaveOptions(path, options);
  }
  void Remember(const std::string& dataPath) {
    (void)registry_.SaveRegistryValue(kProgramAppName, kProgramSection, kDataPathKey, dataPath);
  }
  // Call this before Make or Start, since Services passes on the value that `loginGiven_` has at
  // that moment.
  void LogInAs(const std::string& user, const std::string& password) {
    connection_.UserName = user;
    connection_.UserPassword = password;
    loginGiven_ = true;
  }

  // The two lambdas hold `this`, so the fixture must stay where it is for as long as a window uses
  // these services.
  MainWindowServices Services() {
    return MainWindowServices{ui_,
                              connection_,
                              sage_,
                              settings_,
                              registry_,
                              windows,
                              clock_,
                              [this] { ++toolbarUpdates; },
                              [this] { return lastSageDataPath; },
                              "/",
                              loginGiven_};
  }
  // Makes the window without loading it, for tests that change something in between. A second call
  // destroys the earlier window, and references to that one are then no longer valid.
  FrmMain& Make() {
    window_ = std::make_unique<FrmMain>(Services(), state);
    return *window_;
  }
  FrmMain& Start(const std::string& commandLine = "") {
    // A login that the test has already given is kept.
    if (!loginGiven_) LogInAs("MANAGER", "secret");
    Make().Load(commandLine);
    return *window_;
  }

  // Valid only after Make or Start; until then there is no window to refer to.
  FrmMain& window() { return *window_; }
  ConnectionState& connection() { return connection_; }
  SageConnection& sage() { return sage_; }
  SettingsTable& settings() { return settings_; }
  sage_test::MemoryRegistryStore& registry() { return registry_; }
  const std::string& companyPath() const { return company_.path(); }
  const StandInCompany& company() const { return company_; }
  std::vector<std::string> Column(int column) {
    std::vector<std::string> cells;
    for (const auto& row : window_->lviMain->Rows()) cells.push_back(row.at(column));
    return cells;
  }
  std::string Panel(size_t panel) { return window_->StatusBar->Panels().at(panel).text; }

  ScriptedWindows windows;
  MainState state;
  // Goes up each time the window asks for the toolbars to be updated; no real toolbar is touched.
  int toolbarUpdates = 0;
  // Looked up whenever the window asks, so a test can still change it after Start.
  std::string lastSageDataPath;

 private:
  UiServices& ui_;
  StandInCompany company_;
  ScratchFolder installation_;
  FixedClock clock_;
  sage_test::MemoryRegistryStore registry_;
  ConnectionState connection_;
  SettingsTable settings_;
  // Built from `connection_` and `registry_`, so it must be declared after them: members are
  // constructed in the order of declaration.
  SageConnection sage_;
  bool loginGiven_ = false;
  // Declared last and therefore destroyed first, while the connection, settings and scripted
  // windows it was given still exist.
  std::unique_ptr<FrmMain> window_;
};

}  // namespace kitspan::main_test
