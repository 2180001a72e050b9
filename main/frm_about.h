// frmAbout, the About window: the program's name, version and build date,
// the Sage installation's region and edition, the Sage Data Objects in use,
// the program's folder, and "Check for Updates", refused when the global
// switch "NoUpCheck" is on, and the version of an update known to be
// available. Choosing to install an update found there sets
// QuitAfterAbout: the program ends when the window closes.
#pragma once

#include <functional>
#include <string>

#include "main/update_check.h"
#include "settings/registry_store.h"
#include "ui/form.h"
#include "ui/ui_services.h"

namespace kitspan {

// What the About window tells.
struct AboutFacts {
  std::string sage;         // "Sage 50, UK edition, version 28.0.184.0", or that none was found
  std::string dataObjects;  // the SDO in use for the company
  std::string programFolder;
  std::string updateVersion;  // an update known to be available; "" none
};

// The date the program was built, "18 Dec 2026".
std::string ProgramBuildDate();

class FrmAbout : public Form {
 public:
  // `runUpdateCheck` shows the update check window (frmGetRss) modally,
  // owned by the About window, and returns true when the user chose to
  // install the update found. `feedAddress` empty: no check is possible.
  FrmAbout(UiServices& ui, RegistryStore& registry, const AboutFacts& facts,
           std::string feedAddress, std::function<bool(Form& owner)> runUpdateCheck);

  bool QuitAfterAbout() const { return quitAfterAbout_; }

  Control& lblProduct() const { return *Find("lblProduct"); }
  Control& lblVersion() const { return *Find("lblVersion"); }
  Control& lblSage() const { return *Find("lblSage"); }
  Control& lblSdo() const { return *Find("lblSdo"); }
  Control& lblFolder() const { return *Find("lblFolder"); }
  Control& lblUpdate() const { return *Find("lblUpdate"); }
  Control& cmdUpdate() const { return *Find("cmdUpdate"); }
  Control& cmdOk() const { return *Find("cmdOk"); }

 private:
  void CheckForUpdates();

  UiServices& ui_;
  RegistryStore& registry_;
  std::string feedAddress_;
  std::function<bool(Form&)> runUpdateCheck_;
  bool quitAfterAbout_ = false;
};

}  // namespace kitspan
