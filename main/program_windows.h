// ProgramWindows: the main window's secondary windows (SecondaryWindows)
// made of the program's real dialogs: frmOptions (with frmGlobal behind its
// "Global Options" button), frmPath, frmLogin, frmAbout, frmHelp and
// frmGetRss.
//
// The update check reads the feed whose address is the program's registry
// value "UpdateFeed"; with no address, or the global switch "NoInternet" on,
// there is no check at start-up. A start-up check is made at most once a
// day: "LastVerCheck" keeps the date of the last check that read the feed,
// and "LastVerFound" the newer version it found ("" none), so that the bulb
// can show it again on the same day without a check.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "lib/date.h"
#include "main/secondary_windows.h"
#include "main/update_check.h"
#include "sage/connection.h"
#include "sage/frm_path.h"
#include "sage/installation.h"
#include "settings/frm_global.h"
#include "settings/registry_store.h"
#include "settings/settings_table.h"
#include "ui/ui_services.h"

namespace kitspan {

inline constexpr std::string_view kUpdateFeedKey = "UpdateFeed";
inline constexpr std::string_view kLastVerFoundKey = "LastVerFound";

// The facts the About window shows, from the Sage installation (null when
// none is described) and the company at dataPath.
struct AboutFacts;
AboutFacts AboutFactsOf(const SdoAccess& sdo, const SageInstallation* installation,
                        const std::string& dataPath, const std::string& programFolder);

struct ProgramWindowsServices {
  UiServices& ui;
  ConnectionState& connection;
  SettingsTable& settings;
  RegistryStore& registry;
  const Clock& clock;
  // Help.rtf and Eula.rtf are here.
  std::string programFolder;
  // The Sage installation described on this machine; null when none is.
  const SageInstallation* installation = nullptr;
  // The company Sage opened last, for frmPath's "Last".
  std::function<Result<std::string>()> lastDataPath = [] { return LastSageDataPath(); };
  // The running Sage's application object, for frmGlobal's "Test".
  SageApplicationObjectQuery applicationObject;
  // The check itself; by default CheckForUpdate with the feed and
  // ProgramVersion().
  std::function<UpdateCheckResult(const std::string& feedAddress)> checkForUpdate;
  // The data-access libraries the connection was given.
  SdoAccess sdo;
};

class ProgramWindows : public SecondaryWindows {
 public:
  explicit ProgramWindows(ProgramWindowsServices services);
  ~ProgramWindows() override;

  void ShowOptions(Form& owner, const OptionsStore& store) override;
  void ShowDataPath(Form& owner) override;
  void ShowLogin(Form& owner) override;
  bool ShowAbout(Form& owner, const std::string& updateVersion) override;
  void ShowHelp(Form& owner) override;
  std::optional<JournalRunRow> ShowJournal(Form& owner, JournalSource& source) override;
  bool HasUpdateCheck() const override;
  void StartUpdateCheck(std::function<void(const UpdateCheckOutcome&)> report) override;
  UpdateCheckOutcome RunUpdateCheck(Form& owner) override;

  // On the first start ("FirstRun" not set) shows the licence agreement;
  // only when it is closed with "I agree" ticked is "FirstRun" set, so that
  // it is asked again at the next start otherwise. False when the user did
  // not agree: the program is to end.
  bool ShowAgreementOnFirstRun(Form& owner);
  // The newer version the last check found today, or "".
  std::string RememberedUpdateVersion() const;

 private:
  std::string Setting(std::string_view key) const;
  std::string FeedAddress() const;
  BackgroundUpdateCheck::Check CheckOfFeed();
  void RecordCheck(const UpdateCheckResult& result);
  // Runs frmGetRss modally; true when the user chose to install.
  bool RunCheckWindow(Form& owner, UpdateCheckOutcome& outcome);

  ProgramWindowsServices services_;
  std::unique_ptr<BackgroundUpdateCheck> startUpCheck_;
};

}  // namespace kitspan
