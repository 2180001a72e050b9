// The data-access library that reads one company, with what it knows of the
// company before it is opened. LibraryOfCompany alone tells a stand-in
// company (read by the stand-in library) from a real Sage company (read by
// the installed Sage's library); the connection (sage/connection.h) only
// uses the answer: it checks the versions and the company, makes the engine,
// checks it, logs in and tells the library of the login.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "lib/status.h"
#include "sage/installation.h"
#include "sage/sdo.h"
#include "sage/sdo_access.h"
#include "sage/version_check.h"
#include "settings/registry_store.h"

namespace kitspan {

struct CompanyLibrary {
  // What the version checks look at (CheckVersions).
  VersionFacts versionFacts;
  // The number versionFacts.dataVersion spells: the version the engine is
  // made for once the checks pass.
  int dataVersion = 0;
  // The company's name; empty when not known (then there is no company list
  // to check it against).
  std::string companyName;
  // The Sage installation on this machine as this library sees it; nullopt
  // when there is none.
  std::optional<SageInstallation> installation;

  // The library's engine for the company; null when it cannot be made on
  // this machine.
  std::function<std::unique_ptr<SdoEngine>()> createEngine;
  // Whether the engine made may open the company: kRefuse, with the
  // message, when it may not.
  std::function<CheckFinding(const SdoEngine&)> checkEngine;
  // After a login to the company, with its workspace: what the library
  // keeps of it. A failure here is no fault of the login.
  std::function<void(SdoWorkspace&)> loggedIn;

  const SageInstallation* Installation() const { return installation ? &*installation : nullptr; }
};

// The library for the company at dataPath (which holds "setup.dta"), where
// `described` is the Sage installation described on this machine
// (FindSageInstallation; nullopt when none is).
// - A stand-in company (sdo.readStandInSetup finds its setup): the stand-in
//   library (sdo.createStandInEngine), with the setup's data version,
//   edition and name and the described installation. Only the data version
//   range is checked (VersionFacts::standIn); its engine always passes; a
//   login adds nothing.
// - Else a real Sage company: the installed Sage's library
//   (sdo.createInstalledEngine for the data version). The registered
//   libraries (sdo.findRegistered) join the description, or describe the
//   installation when nothing else does; the data version is
//   DataVersionOfCompany's and the name the one the program knows
//   (KnownCompanyName). With no installation at all the facts name the
//   library of the newest Sage (kHighestDataVersion, Sage 50), the one to
//   install, and no name. Its engine must be of the data version
//   (CheckSdoVersion); a login remembers the company's own name, the "NAME"
//   of its "SetupData" (RememberLoginName).
// An empty factory makes no engine. Fails, with the message naming the
// file, when a stand-in company's setup is damaged. `registry` must outlive
// the library.
Result<CompanyLibrary> LibraryOfCompany(const SdoAccess& sdo, RegistryStore& registry,
                                        const std::string& dataPath,
                                        std::optional<SageInstallation> described);

// LibraryOfCompany with the Sage installation described on this machine
// (FindSageInstallation; none when it cannot be read): what the program
// knows of the company at dataPath before it is opened. Nullopt when the
// folder holds no "setup.dta" or a stand-in company's setup is damaged.
std::optional<CompanyLibrary> FindLibraryOfCompany(const SdoAccess& sdo, RegistryStore& registry,
                                                   const std::string& dataPath);
// Its data version, that of a stand-in or a real Sage company alike (the
// version its options are checked at); 0 when there is no company.
int DataVersionOfLibrary(const SdoAccess& sdo, RegistryStore& registry,
                         const std::string& dataPath);

// The setup of the stand-in company at dataPath, for what names or labels a
// company before it is opened; nullopt when the folder holds no stand-in
// company (no "setup.dta", or a real Sage company's) or its setup cannot be
// read (LibraryOfCompany says why when the company is opened).
std::optional<CompanySetup> StandInSetupOf(const SdoAccess& sdo, const std::string& dataPath);

}  // namespace kitspan
