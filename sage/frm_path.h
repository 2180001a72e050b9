// frmPath, the company selection window: the data path box with the
// company's name and data version, buttons that load the demonstration,
// practice and last-used companies or browse for one, and the quick access
// company list (sage/quick_access_list.h), which the global switch
// "NoQuikList" turns off.
//
// OK accepts only a path that holds "setup.dta", or whose ACCDATA folder does
// (a company's data directory, as Sage's About window shows it: then its
// ACCDATA folder is the company; "Invalid Data Path " + the path otherwise),
// makes it the data path and remembers it under
// "DataPath"; Cancel (or the close box) changes nothing, and puts back the
// quick access list as the window found it. The status bar says where the
// installed Sage's company list is and how many companies it holds, or why
// it holds none (its COMPANY file missing or unreadable).
#pragma once

#include <functional>
#include <string>

#include "sage/connection.h"
#include "sage/installation.h"
#include "sage/quick_access_list.h"
#include "sage/sdo_access.h"
#include "settings/registry_store.h"
#include "ui/form.h"
#include "ui/ui_services.h"

namespace kitspan {

// Where frmPath finds the companies its buttons load.
struct CompanySources {
  // The Sage installation described on this machine; null when there is
  // none (then Get All, Practice and Demo are greyed).
  const SageInstallation* installation = nullptr;
  // The company Sage opened last ("lastdatapath=" in SAGE.INI).
  std::function<Result<std::string>()> lastDataPath = [] { return LastSageDataPath(); };
  // The data-access libraries: a stand-in company's setup is read through
  // them.
  SdoAccess sdo;
};

// What frmPath shows of a company.
struct CompanyFacts {
  std::string name;     // empty when not known
  std::string version;  // the data version, empty when not known
};
// A stand-in company's name and version come from its setup.dta; a real
// Sage company's from the installation's company list (the version of the
// list it is in), else its name from `nameOf` (a login or the quick access
// list), else its data directory's folder name, with the version
// DataVersionOfCompany gives.
CompanyFacts CompanyFactsOf(const SdoAccess& sdo, const std::string& path,
                            const SageInstallation* installation,
                            const CompanyNameLookup& nameOf = {});
// The companies of the installed Sage's own version (Get All adds every
// installed version's companies).
std::vector<const SageCompanyEntry*> CompaniesOfInstalledVersion(
    const SageInstallation& installation);

class FrmPath : public Form {
 public:
  FrmPath(ConnectionState& state, RegistryStore& registry, UiServices& ui, CompanySources sources);

  // True when OK changed nothing or set a path; false after Cancel.
  bool accepted() const { return accepted_; }

  Control& txtPath() const { return *Find("txtPath"); }
  Control& txtCompany() const { return *Find("txtCompany"); }
  Control& txtVer() const { return *Find("txtVer"); }
  Control& cmdAll() const { return *Find("cmdAll"); }
  Control& cmdAdd() const { return *Find("cmdAdd"); }
  Control& cmdPractice() const { return *Find("cmdPractice"); }
  Control& cmdDemo() const { return *Find("cmdDemo"); }
  Control& cmdLast() const { return *Find("cmdLast"); }
  Control& cmdBrowse() const { return *Find("cmdBrowse"); }
  Control& cmdOk() const { return *Find("cmdOk"); }
  Control& cmdCancel() const { return *Find("cmdCancel"); }
  Control& lviMain() const { return *Find("lviMain"); }
  Control& StatusBar() const { return *Find("StatusBar"); }

 private:
  void Build(bool withList);
  void Arrange();
  void LoadPath(const std::string& path);
  void PathChanged();
  void ShowList();
  void AddOrRemove();
  void GetAll();
  void Browse();
  void Last();
  void Ok();
  void Cancel();
  bool StoreList();

  ConnectionState& state_;
  RegistryStore& registry_;
  UiServices& ui_;
  CompanySources sources_;
  CompanyNameLookup nameOf_;
  bool withList_;
  QuickAccessList list_;
  QuickAccessList opened_;  // the list as the window found it
  bool listStored_ = false;
  bool accepted_ = false;
};

}  // namespace kitspan
