// The stand-in for Sage Data Objects: the same interface over a company
// folder (sage/local/company_folder.h) whose records live in SQLite.
#pragma once

#include <memory>

#include "sage/sdo.h"

namespace kitspan {

// A new engine object of the stand-in library. Its workspaces connect to
// stand-in company folders only.
std::unique_ptr<SdoEngine> CreateLocalSdoEngine();

}  // namespace kitspan
