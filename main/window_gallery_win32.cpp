// kitspan-gallery.exe: shows one of Kitspan's secondary windows for real,
// filled as a user would see it, until it is closed. scripts/screenshots
// takes its pictures of the windows with it.
//
//   kitspan-gallery.exe frmOptions|frmGlobal|frmPath|frmLogin|frmAbout|frmAboutUpdate|frmHelp|
//                       frmEula|frmGetRss|frmPleaseWait|frmJournal|msgJournalDamaged|
//                       frmShortages
//                       COMPANY-FOLDER
//
// msgJournalDamaged is the question an Unexplode asks when the company's
// journal is damaged, naming the journal's first damaged line.
// frmJournal logs in to the company as KITSPAN_USER (MANAGER) with
// KITSPAN_PASSWORD to show the documents of its newest run, frmShortages to
// read the company's sales orders.
#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include <memory>
#include <string>

#include "engine/journal_format.h"
#include "engine/journal_reader.h"
#include "engine/run_host.h"
#include "frontend/engine_connection.h"
#include "frontend/program_sdo_access.h"
#include "frontend/run_request.h"
#include "lib/platform.h"
#include "lib/utf16.h"
#include "main/frm_about.h"
#include "main/frm_get_rss.h"
#include "main/frm_help.h"
#include "main/frm_journal.h"
#include "main/frm_shortages.h"
#include "main/program_windows.h"
#include "sage/frm_login.h"
#include "sage/frm_path.h"
#include "sage/quick_access_list.h"
#include "settings/frm_global.h"
#include "settings/frm_options.h"
#include "settings/options_file.h"
#include "settings/presets.h"
#include "ui/frm_please_wait.h"
#include "ui/win32/win32_ui_services.h"

namespace kitspan {
namespace {

// `otherwise` is returned only when the variable is not set at all.
std::string Environment(const wchar_t* name, const char* otherwise) {
  const wchar_t* value = _wgetenv(name);
  return value ? Utf8FromWide(value) : otherwise;
}

// The company's journal, its documents read under one login.
class GalleryJournal : public JournalSource {
 public:
  GalleryJournal(SageConnection& sage, std::string company)
      : sage_(sage), held_(sage_), company_(std::move(company)) {}
  // Reads from the company folder alone and never calls Hold, so the runs can be listed even when
  // the login would fail.
  std::vector<JournalRunRow> Runs() override { return JournalRunsOf(company_, "/"); }
  Result<std::vector<JournalDocumentRow>> Documents(const JournalRunRow& run) override {
    // Hold has to succeed before Workspace() is used; a refusal comes back as an error in place of
    // the rows.
    if (!held_.Hold()) return Status::Error("Could not log in to the company");
    return JournalDocumentsOf(held_.Workspace(), run);
  }

 private:
  // Must stay declared before held_, which is constructed from it: members are built in
  // declaration order and destroyed in reverse.
  SageEngineConnection sage_;
  HeldConnection held_;
  std::string company_;
};

// Returns the process exit code: 0 once the window has closed, 2 for an unknown name. A branch
// either fills `form` and falls through to the shared ShowModal at the end, or shows its window
// itself and returns, because `form` is then still null.
int Show(const std::string& name, const std::string& company) {
  Win32UiServices ui;
  std::unique_ptr<RegistryStore> registry = OpenRegistryStore();
  ConnectionState state;
  state.DataPath = company;
  const Result<std::optional<SettingsTable>> stored = LoadOptions(company);
  // The first * opens the Result and the second the optional. A failed load and a load that found
  // no stored table both end in the presets.
  SettingsTable settings = stored.ok() && *stored ? **stored : PresetSettings();
  std::unique_ptr<Form> form;
  std::unique_ptr<PleaseWait> wait;
  std::unique_ptr<SageConnection> sage;
  std::unique_ptr<GalleryJournal> journal;
  if (name == "frmOptions") {
    form = std::make_unique<FrmOptions>(settings, company, 30, ui, [] {});
  } else if (name == "frmGlobal") {
    form = std::make_unique<FrmGlobal>(*registry, ui, 30, nullptr);
  } else if (name == "frmPath") {
    // FrmPath is given the registry store and not this list, so the entries have to be saved
    // before the window is made.
    QuickAccessList list;
    list.entries = {
        {CompanyFactsOf(ProgramSdoAccess(), company, nullptr).name, "30", company},
        {"Harbour Marine Supplies", "30", "C:\\ProgramData\\Sage\\Accounts\\2024\\Company.001"},
        {"Practice Company", "30", "C:\\ProgramData\\Sage\\Accounts\\2024\\Practice\\Accdata"}};
    (void)SaveQuickAccessList(*registry, list);
    // A Sage machine's v30 with its company list, as the status bar tells of it.
    static SageInstallation sage;
    // This `sage` hides the unique_ptr declared above, which stays null here. Being static, it is
    // still alive when ShowModal runs after this block, so the pointer given to FrmPath stays
    // valid.
    sage.version = "30.0.170.0";
    sage.edition = kEditionSage50;
    sage.region = kRegionUk;
    sage.dataRoot = "C:\\ProgramData\\Sage\\Accounts\\2024";
    sage.versionFolders = {{30, sage.dataRoot, sage.dataRoot + "\\COMPANY", true, ""}};
    for (const char* folder : {"Company.000", "Company.001", "Company.002"}) {
      const std::string directory = sage.dataRoot + "\\" + folder;
      // For "Company.001" the directory is C:\ProgramData\Sage\Accounts\2024\Company.001, the same
      // folder as the second quick access entry.
      sage.companies.push_back({folder, DataPathOfDataDirectory(directory), 30, directory, false});
    }
    form = std::make_unique<FrmPath>(state, *registry, ui,
                                     CompanySources{&sage, nullptr, ProgramSdoAccess()});
  } else if (name == "frmLogin") {
    form = std::make_unique<FrmLogin>(
        state, CompanyFactsOf(ProgramSdoAccess(), company, nullptr).name, "MANAGER");
  } else if (name == "frmAbout" || name == "frmAboutUpdate") {
    AboutFacts facts = AboutFactsOf(ProgramSdoAccess(), nullptr, company, ProgramFolder());
    // Both names show the same window; only this field, set before the form is made, differs.
    if (name == "frmAboutUpdate") facts.updateVersion = "1.1.0";
    form = std::make_unique<FrmAbout>(ui, *registry, facts, "", nullptr);
  } else if (name == "msgJournalDamaged") {
    UnaccountedDocuments documents{"Invoice", 2, ""};
    // Stops at the first run with damage, in the order ListJournalRuns gives them, and quotes that
    // run's first damaged entry.
    for (const JournalRunSummary& run : ListJournalRuns(JournalFolder(company))) {
      if (!run.state.damaged.empty()) {
        documents.damage = JournalDamageText(run.state.damaged.front());
        break;
      }
    }
    // With no damaged run the text is still empty, so a general wording stands in and the question
    // can be shown for any company.
    if (documents.damage.empty())
      documents.damage = "an entry a document's Unexplode needed cannot be read";
    // The answer is ignored: nothing is unexploded here.
    ui.ShowMessage(UnexplodeWithoutJournalQuestion(documents));
    return 0;
  } else if (name == "frmJournal") {
    state.UserName = Environment(L"KITSPAN_USER", "MANAGER");
    state.UserPassword = Environment(L"KITSPAN_PASSWORD", "");
    sage = std::make_unique<SageConnection>(state, ui, *registry, ProgramSdoAccess());
    // The journal and its connection are held by the function's own pointers, not the block's,
    // because the form refers to the journal while ShowModal runs.
    journal = std::make_unique<GalleryJournal>(*sage, company);
    form = std::make_unique<FrmJournal>(*journal, ui);
  } else if (name == "frmShortages") {
    state.UserName = Environment(L"KITSPAN_USER", "MANAGER");
    state.UserPassword = Environment(L"KITSPAN_PASSWORD", "");
    sage = std::make_unique<SageConnection>(state, ui, *registry, ProgramSdoAccess());
    // Shows its window itself, so no form is left to show below.
    ShowShortagesWindow(ui, *sage, "/", nullptr);
    return 0;
  } else if (name == "frmHelp" || name == "frmEula") {
    form = std::make_unique<FrmHelp>(
        name == "frmHelp" ? HelpDocument::kHelp : HelpDocument::kAgreement, ProgramFolder(), ui,
        *registry);
  } else if (name == "frmGetRss") {
    form = std::make_unique<FrmGetRss>(
        ui,
        [] {
          // A ready-made result takes the place of CheckForUpdate, so the picture needs no network
          // and is the same each time.
          UpdateCheckResult found;
          found.checked = true;
          found.updateAvailable = true;
          found.newest = {"Kitspan 1.1.0", "1.1.0", "https://example.org/kitspan/1.1.0",
                          "Faster runs over many documents"};
          return found;
        },
        true);
  } else if (name == "frmPleaseWait") {
    wait = std::make_unique<PleaseWait>(ui, "Waiting to Log In as MANAGER");
    // The form belongs to `wait`, which has to live until the loop ends. The cast is there because
    // RunUntilClosed needs a form it may change.
    ui.RunUntilClosed(const_cast<FrmPleaseWait&>(wait->form()));
    return 0;
  } else {
    MessageBoxW(nullptr, L"Unknown window", L"kitspan-gallery", MB_OK);
    return 2;
  }
  // Each branch that reaches this line has set `form`; the window has no owner.
  ui.ShowModal(*form, nullptr);
  return 0;
}

}  // namespace
}  // namespace kitspan

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  int count = 0;
  // The wide command line is parsed instead of WinMain's narrow one, so that a folder name outside
  // the ANSI code page survives.
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  // The count includes the program itself: "kitspan-gallery.exe frmHelp C:\Data" gives 3, the
  // least that will do. Further arguments are ignored.
  if (!arguments || count < 3) return 2;
  const std::string window = kitspan::Utf8FromWide(arguments[1]);
  const std::string company = kitspan::Utf8FromWide(arguments[2]);
  // One call frees the whole array with its strings, so both arguments are copied out first.
  LocalFree(arguments);
  return kitspan::Show(window, company);
}
