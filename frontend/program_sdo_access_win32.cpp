#include "lib/win32_handles.h"
#include "frontend/program_sdo_access.h"
#include "sage/com/com_sdo.h"
#include "sage/com/sdo_registration.h"

namespace kitspan {

// The installed Sage Data Objects of the data version, late-bound through
// COM (sage/com/).
std::unique_ptr<SdoEngine> CreateInstalledSdoEngine(int dataVersion) {
  return CreateComSdoEngine(dataVersion);
}

std::vector<RegisteredSdo> FindInstalledSdos() { return FindRegisteredSdos(); }

struct SdoThreadSession::State {
  ComApartment com;
};

SdoThreadSession::SdoThreadSession() : state_(std::make_unique<State>()) {}
SdoThreadSession::~SdoThreadSession() = default;

}  // namespace kitspan
