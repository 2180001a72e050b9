#include "main/program_sdo_access.h"

namespace kitspan {

// The installed Sage Data Objects of the data version, late-bound through
// COM (sage/com/). Until that adapter is wired in here, a real Sage company
// has no library and the connection says which SDO to install.
std::unique_ptr<SdoEngine> CreateInstalledSdoEngine(int /*dataVersion*/) { return nullptr; }

}  // namespace kitspan
