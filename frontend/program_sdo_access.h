// The program's composition root for company data: which data-access
// libraries Kitspan.exe and kitspan-cli use. A stand-in company (a folder
// the stand-in library keeps, sage/local/) is read by the stand-in; a real
// Sage company by the installed Sage's library, which only the Windows build
// reaches (program_sdo_access_win32.cpp).
#pragma once

#include <memory>
#include <vector>

#include "sage/sdo.h"
#include "sage/sdo_access.h"

namespace kitspan {

// The libraries to hand to SageConnection.
SdoAccess ProgramSdoAccess();

// The engine of the installed Sage's library for a real Sage company of the
// data version; null when none can be made on this machine. Defined once
// per platform: program_sdo_access_win32.cpp, program_sdo_access_posix.cpp.
std::unique_ptr<SdoEngine> CreateInstalledSdoEngine(int dataVersion);

// The installed Sage's libraries that the system registers (on Windows the
// "SDOEngine.NN" ProgIDs; elsewhere none).
std::vector<RegisteredSdo> FindInstalledSdos();

// What the installed library needs of a thread that uses it (on Windows,
// COM, apartment-threaded), for as long as the object lives. Made once on
// the thread that opens companies (the user-interface thread, the CLI's main
// thread), before any engine and outliving every one.
class SdoThreadSession {
 public:
  SdoThreadSession();
  ~SdoThreadSession();
  SdoThreadSession(const SdoThreadSession&) = delete;
  SdoThreadSession& operator=(const SdoThreadSession&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kitspan
