// How the program reaches company data: the data-access libraries it can
// use, chosen by the program's composition root (main/program_sdo_access.h)
// and handed to the connection (sage/connection.h). The Sage connection
// itself knows no library.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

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

struct SdoAccess {
  StandInSetupReader readStandInSetup;  // empty: no stand-in companies
  SdoEngineFactory createEngine;        // empty: no library at all
};

}  // namespace kitspan
