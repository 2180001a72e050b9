#include "frontend/program_sdo_access.h"

namespace kitspan {

// Sage Data Objects exists only on Windows.
std::unique_ptr<SdoEngine> CreateInstalledSdoEngine(int /*dataVersion*/) { return nullptr; }

std::vector<RegisteredSdo> FindInstalledSdos() { return {}; }

struct SdoThreadSession::State {};

SdoThreadSession::SdoThreadSession() = default;
SdoThreadSession::~SdoThreadSession() = default;

}  // namespace kitspan
