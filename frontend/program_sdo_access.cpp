/*
 * Fills an SdoAccess with the functions that find and make engines. They are only stored here; no
 * engine is made yet.
 */
#include "frontend/program_sdo_access.h"

#include "sage/local/company_folder.h"
#include "sage/local/local_sdo.h"

namespace kitspan {

SdoAccess ProgramSdoAccess() {
  SdoAccess access;
  access.readStandInSetup = ReadStandInSetup;
  access.createStandInEngine = CreateLocalSdoEngine;
  access.createInstalledEngine = CreateInstalledSdoEngine;
  access.findRegistered = FindInstalledSdos;
  return access;
}

}  // namespace kitspan
