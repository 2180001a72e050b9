// How the program reaches company data: the data-access libraries it can
// use, chosen by the program's composition root (frontend/program_sdo_access.h)
// and handed to the connection (sage/connection.h). The Sage connection
// itself knows no library.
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

// Makes the data-access library's engine for a company: the stand-in's for a
// stand-in company, the installed Sage's for a real Sage company of the data
// version. Null when no library for it can be made on this machine.
using SdoEngineFactory = std::function<std::unique_ptr<SdoEngine>(bool standIn, int dataVersion)>;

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
  StandInSetupReader readStandInSetup;  // empty: no stand-in companies
  SdoEngineFactory createEngine;        // empty: no library at all
  // Added to the described Sage installation (AddRegisteredSdos,
  // sage/installation.h); empty: the description alone tells.
  RegisteredSdoFinder findRegistered;
};

}  // namespace kitspan
