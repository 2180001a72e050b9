/*
 * Opens the main window's secondary dialogs and keeps the record of update checks. Each dialog is
 * built on the stack from services_, shown modally over its owner, and asked for its answer before
 * it goes out of scope. Registry values are read again whenever they are needed, so a change made
 * in one dialog counts for the next call. The start-up check and the check window both take their
 * work from CheckOfFeed and pass the result to RecordCheck, whose two registry values then decide
 * HasUpdateCheck and RememberedUpdateVersion.
 */
#include "main/program_windows.h"

#include <utility>

#include "main/frm_about.h"
#include "main/frm_get_rss.h"
#include "main/frm_help.h"
#include "main/frm_journal.h"
#include "main/frm_main.h"
#include "sage/company_library.h"
#include "sage/frm_login.h"
#include "sage/version_check.h"
#include "settings/frm_options.h"

namespace kitspan {

AboutFacts AboutFactsOf(const SdoAccess& sdo, const SageInstallation* installation,
                        const std::string& dataPath, const std::string& programFolder) {
  // updateVersion is not filled in here; ShowAbout adds it.
  AboutFacts facts;
  facts.programFolder = programFolder;
  if (installation) {
    facts.sage = "Sage: " + installation->edition + ", " + installation->region +
                 " edition, version " + installation->version;
  } else {
    facts.sage = "Sage: no Sage 50 installation was found on this computer";
  }
  // The version comes as text and is empty when it is not known. std::stoi throws on empty text,
  // so the branches below test for that first.
  const CompanyFacts company = CompanyFactsOf(sdo, dataPath, installation);
  if (!dataPath.empty() && StandInSetupOf(sdo, dataPath)) {
    facts.dataObjects = "Sage Data Objects: Kitspan's stand-in, data version " + company.version;
  } else if (!company.version.empty() && installation) {
    const auto library = installation->sdoVersions.find(std::stoi(company.version));
    facts.dataObjects =
        library == installation->sdoVersions.end()
            ? "Sage Data Objects: none installed for v" + company.version
            : "Sage Data Objects: v" + company.version + " (" + library->second + ")";
    // A version too new for a known required build: any build of it is used.
    if (const std::optional<int> version = DataVersionNumber(company.version);
        version && HasNoKnownBuild(*version) && library != installation->sdoVersions.end()) {
      facts.dataObjects += ", build not checked (none known)";
    }
  } else {
    facts.dataObjects = "Sage Data Objects: no company chosen";
  }
  return facts;
}

ProgramWindows::ProgramWindows(ProgramWindowsServices services) : services_(std::move(services)) {
  // Filled in only when the caller gave no check, so that CheckOfFeed can copy a callable without
  // testing it.
  if (!services_.checkForUpdate) {
    services_.checkForUpdate = [](const std::string& feed) {
      return CheckForUpdate(feed, ProgramVersion());
    };
  }
}

ProgramWindows::~ProgramWindows() = default;

// A value that cannot be read comes back as "", the same as one that is empty, so callers cannot
// tell the two apart and treat both as not set.
std::string ProgramWindows::Setting(std::string_view key) const {
  const Result<std::string> value =
      services_.registry.GetRegistryValue(kProgramAppName, kProgramSection, key);
  return value.ok() ? *value : std::string();
}

std::string ProgramWindows::FeedAddress() const { return Setting(kUpdateFeedKey); }

void ProgramWindows::ShowOptions(Form& owner, const OptionsStore& store) {
  UiServices& ui = services_.ui;
  // 0 stands for an unknown data version, since std::stoi would throw on the empty text.
  const int dataVersion = [&] {
    const CompanyFacts facts =
        CompanyFactsOf(services_.sdo, services_.connection.DataPath, services_.installation);
    return facts.version.empty() ? 0 : std::stoi(facts.version);
  }();
  // The Global Options callback has to be passed to the constructor before the form exists. It
  // captures this pointer by reference and reads it only when called, by which time it points to
  // the form, so frmGlobal opens over frmOptions and not over the main window.
  FrmOptions* shown = nullptr;
  FrmOptions options(
      services_.settings, services_.connection.DataPath, dataVersion, ui, [this, &shown] {
        FrmGlobal global(services_.registry, services_.ui,
                         services_.installation ? services_.installation->MajorVersion() : 0,
                         services_.applicationObject);
        services_.ui.ShowModal(global, shown);
      });
  shown = &options;
  // The store has to be set before ShowModal, because OK uses it while the window is still up.
  options.StoreWith(store);
  ui.ShowModal(options, &owner);
}

void ProgramWindows::ShowDataPath(Form& owner) {
  // The dialog works on the shared connection state, so nothing is returned: the next call that
  // reads DataPath, such as ShowLogin, sees the new company.
  FrmPath path(services_.connection, services_.registry, services_.ui,
               CompanySources{services_.installation, services_.lastDataPath, services_.sdo});
  services_.ui.ShowModal(path, &owner);
}

void ProgramWindows::ShowLogin(Form& owner) {
  const std::string company =
      CompanyFactsOf(services_.sdo, services_.connection.DataPath, services_.installation).name;
  // The user name given, else the last that logged in, is offered; never a
  // password.
  const std::string offered =
      services_.connection.UserName.empty() ? Setting(kUserNameKey) : services_.connection.UserName;
  FrmLogin login(services_.connection, company, offered);
  services_.ui.ShowModal(login, &owner);
}

bool ProgramWindows::ShowAbout(Form& owner, const std::string& updateVersion) {
  AboutFacts facts = AboutFactsOf(services_.sdo, services_.installation,
                                  services_.connection.DataPath, services_.programFolder);
  // Has to be set before the form is built from the facts.
  facts.updateVersion = updateVersion;
  // The callback runs the check window over About itself. Its result, whether the user chose to
  // install, goes back to About, which then answers QuitAfterAbout; the outcome is not used here.
  FrmAbout about(services_.ui, services_.registry, facts, FeedAddress(), [this](Form& aboutWindow) {
    UpdateCheckOutcome outcome;
    return RunCheckWindow(aboutWindow, outcome);
  });
  services_.ui.ShowModal(about, &owner);
  return about.QuitAfterAbout();
}

void ProgramWindows::ShowHelp(Form& owner) {
  FrmHelp help(HelpDocument::kHelp, services_.programFolder, services_.ui, services_.registry);
  services_.ui.ShowModal(help, &owner);
}

std::optional<JournalRunRow> ProgramWindows::ShowJournal(Form& owner, JournalSource& source) {
  FrmJournal window(source, services_.ui);
  services_.ui.ShowModal(window, &owner);
  return window.chosen();
}

bool ProgramWindows::ShowAgreementOnFirstRun(Form& owner) {
  // Any text in the value counts as agreed, not only the kSwitchOn that is written below.
  if (!Setting(kFirstRunKey).empty()) return true;
  FrmHelp agreement(HelpDocument::kAgreement, services_.programFolder, services_.ui,
                    services_.registry);
  services_.ui.ShowModal(agreement, &owner);
  if (agreement.chkAgree().Value() != 1) return false;
  const Status saved = services_.registry.SaveRegistryValue(kProgramAppName, kProgramSection,
                                                            kFirstRunKey, kSwitchOn);
  // The user did agree, so a failed save is only reported and the program goes on. The value stays
  // unset, and the agreement is shown again at the next start.
  if (!saved.ok()) services_.ui.Tell(saved.message(), "Kitspan", MessageIcon::kExclamation);
  return true;
}

bool ProgramWindows::HasUpdateCheck() const {
  if (FeedAddress().empty()) return false;
  const Result<bool> noInternet = ReadGlobalSwitch(services_.registry, kNoInternetKey);
  // A switch that cannot be read counts as off.
  if (noInternet.ok() && *noInternet) return false;
  // The dates are compared as text for equality only, so a stored date later than today, after the
  // clock was set back, also allows a check.
  return Setting(kLastVerCheckKey) != FormatIsoDate(services_.clock.Today());
}

std::string ProgramWindows::RememberedUpdateVersion() const {
  if (Setting(kLastVerCheckKey) != FormatIsoDate(services_.clock.Today())) return std::string();
  const std::string found = Setting(kLastVerFoundKey);
  // Compared again with the running version, so that an update installed since it was found is no
  // longer offered.
  return CompareVersions(found, ProgramVersion()) > 0 ? found : std::string();
}

BackgroundUpdateCheck::Check ProgramWindows::CheckOfFeed() {
  // Captures copies instead of this, because the check runs on another thread: it then touches
  // neither the registry nor services_, and a feed address changed meanwhile does not affect it.
  return [check = services_.checkForUpdate, feed = FeedAddress()] { return check(feed); };
}

// Both values are written together. A check that finds nothing newer stores "" and so clears a
// version found earlier.
void ProgramWindows::RecordCheck(const UpdateCheckResult& result) {
  if (!result.checked) return;  // a failed check is tried again at the next start
  RegistryStore& registry = services_.registry;
  // Remembering is a convenience: a value that cannot be stored only means
  // another check at the next start.
  (void)registry.SaveRegistryValue(kProgramAppName, kProgramSection, kLastVerCheckKey,
                                   FormatIsoDate(services_.clock.Today()));
  (void)registry.SaveRegistryValue(kProgramAppName, kProgramSection, kLastVerFoundKey,
                                   result.updateAvailable ? result.newest.version : "");
}

void ProgramWindows::StartUpdateCheck(std::function<void(const UpdateCheckOutcome&)> report) {
  // Held in a member because the check goes on after this call returns. A second call replaces the
  // earlier check object.
  startUpCheck_ = std::make_unique<BackgroundUpdateCheck>(services_.ui);
  startUpCheck_->Start(CheckOfFeed(),
                       [this, report = std::move(report)](const UpdateCheckResult& result) {
                         // Recorded before the report, so that a receiver asking HasUpdateCheck or
                         // RememberedUpdateVersion already gets the new state.
                         RecordCheck(result);
                         // A feed that cannot be read ends the check quietly: no update.
                         UpdateCheckOutcome outcome;
                         outcome.updateAvailable = result.updateAvailable;
                         if (result.updateAvailable) outcome.version = result.newest.version;
                         report(outcome);
                       });
}

bool ProgramWindows::RunCheckWindow(Form& owner, UpdateCheckOutcome& outcome) {
  FrmGetRss window(services_.ui, CheckOfFeed(), true);
  services_.ui.ShowModal(window, &owner);
  // A window closed before its check finished has no result to record, so the day's check remains
  // due.
  if (window.finished()) RecordCheck(window.result());
  outcome = window.Outcome();
  return window.installChosen();
}

UpdateCheckOutcome ProgramWindows::RunUpdateCheck(Form& owner) {
  UpdateCheckOutcome outcome;
  // With no address the default outcome is returned and no window opens.
  if (FeedAddress().empty()) return outcome;
  RunCheckWindow(owner, outcome);
  return outcome;
}

}  // namespace kitspan
