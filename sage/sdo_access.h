// How the program reaches company data: the data-access libraries it can
// use, chosen by the program's composition root (frontend/program_sdo_access.h)
// and handed to the connection (sage/connection.h). Which of them reads a
// company is decided once, by LibraryOfCompany (sage/company_library.h); the
// Sage connection itself knows no library.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/status.h"
#include "sage/company.h"
#include "sage/sdo.h"

namespace kitspan {

// Makes the stand-in library's engine, which reads every stand-in company.
using StandInEngineFactory = std::function<std::unique_ptr<SdoEngine>()>;

// Makes the installed Sage's library's engine for real Sage companies of
// the data version. Null when no library for it can be made on this machine.
using InstalledSdoEngineFactory = std::function<std::unique_ptr<SdoEngine>(int dataVersion)>;

// Reads the setup of a stand-in company (a company folder that the stand-in
// library keeps). Nullopt when the folder holds no stand-in company (a real
// Sage company, or nothing); an error naming the file when its setup is
// damaged.
using StandInSetupReader =
    std::function<Result<std::optional<CompanySetup>>(const std::string& dataPath)>;

// One registered data-access library: "SDOEngine." + dataVersion, whose
// CLSID's in-process server of the bitness `bits` is serverPath, of the file
// version `version` (empty when the file has none).
struct RegisteredSdo {
  int dataVersion = 0;
  int bits = 32;
  std::string serverPath;
  std::string version;
  friend bool operator==(const RegisteredSdo&, const RegisteredSdo&) = default;
};

// The data-access libraries that the system says are installed.
using RegisteredSdoFinder = std::function<std::vector<RegisteredSdo>()>;

struct SdoAccess {
  StandInSetupReader readStandInSetup;              // empty: no stand-in companies
  StandInEngineFactory createStandInEngine;         // empty: no stand-in engine
  InstalledSdoEngineFactory createInstalledEngine;  // empty: no installed engine
  // Added to the described Sage installation (AddRegisteredSdos,
  // sage/installation.h); empty: the description alone tells.
  RegisteredSdoFinder findRegistered;
};

}  // namespace kitspan
