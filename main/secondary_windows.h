// SecondaryWindows: how the main window opens the program's other windows.
// Each Show call shows its window modally, owned by `owner`, and returns when
// it has closed; what the window changed is in the state it was given when
// it was made (the settings table, ConnectionState). Kitspan.exe implements
// it with the real windows; tests with a script.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "lib/status.h"
#include "main/journal_view.h"
#include "settings/settings_table.h"

namespace kitspan {

class Form;

// What an update check found.
struct UpdateCheckOutcome {
  bool updateAvailable = false;
  std::string version;  // the update's version, when one is available
  // Set when the check window changed AboutAfterCheck: whether the About
  // window opens after a check started from the yellow bulb.
  std::optional<bool> aboutAfterCheck;
};

class SecondaryWindows {
 public:
  virtual ~SecondaryWindows() = default;

  // Stores the options OK gives for the company; an error is told and the
  // options dialog stays open.
  using OptionsStore = std::function<Status(const SettingsTable&)>;
  // frmOptions: edits the company's settings table and hands it to `store`
  // on OK.
  virtual void ShowOptions(Form& owner, const OptionsStore& store) = 0;
  // frmPath: may change DataPath (and stores it as "DataPath").
  virtual void ShowDataPath(Form& owner) = 0;
  // frmLogin: sets UserName and UserPassword and clears LoginCancelled on
  // OK; sets LoginCancelled on Cancel.
  virtual void ShowLogin(Form& owner) = 0;
  // frmAbout, saying that an update to `updateVersion` is available unless
  // it is empty. Returns QuitAfterAbout: true when the program is to end.
  virtual bool ShowAbout(Form& owner, const std::string& updateVersion) = 0;
  // frmHelp.
  virtual void ShowHelp(Form& owner) = 0;
  // frmJournal ("Undo a Run") over the runs and documents `source` gives:
  // the run the user chose to restore; none when the window was closed.
  virtual std::optional<JournalRunRow> ShowJournal(Form& owner, JournalSource& source) = 0;

  // Whether there is an update check at all (frmGetRss).
  virtual bool HasUpdateCheck() const = 0;
  // frmGetRss loaded without being shown: `report` is called once, later,
  // from the message loop, when the check has finished.
  virtual void StartUpdateCheck(std::function<void(const UpdateCheckOutcome&)> report) = 0;
  // frmGetRss shown modally; returns what it found when it has closed.
  virtual UpdateCheckOutcome RunUpdateCheck(Form& owner) = 0;
};

}  // namespace kitspan
