// The test automation server (test code, never shipped): an in-process COM
// server DLL that speaks the Sage Data Objects member names over the
// stand-in, so that the adapter is proved through real COM calls.
//
// DllRegisterServer registers it under the ProgIDs "SDOEngine.10" to
// "SDOEngine.33" (every data version the program supports), each with a CLSID of its own whose InprocServer32 is the
// version's own DLL beside the server ("kitspan_sdo_test_server_v29.dll"),
// whose file version is that version's library's (29.0.252.0; 30.0.170.0,
// kTestServerVersion, for 30). The environment variable
// KITSPAN_SDO_TEST_SERVER, read when an engine is made, chooses how it
// behaves ("no-default-member", "connect-raises"; see the server's source). A workspace's Connect(dataPath, user, password, name) opens the
// stand-in company in the folder kServedFolder below the data path: the data
// path itself holds a setup.dta that is not the stand-in's, as a real Sage
// company does.
#pragma once

#include <cstdint>

#include "sage/version_check.h"

namespace kitspan {

inline constexpr const char* kTestServerVersion = "30.0.170.0";
inline constexpr const char* kServedFolder = "served";
inline constexpr const char* kTestServerDllName = "kitspan_sdo_test_server.dll";
inline constexpr int kLowestServedVersion = kLowestDataVersion;
inline constexpr int kHighestServedVersion = kHighestDataVersion;

// What the server counts, read through the exported function
// KitspanTestServerCounts (a pointer of type TestServerCountsFunction).
struct TestServerCounts {
  int64_t nameLookups;  // GetIDsOfNames calls
  int64_t invokes;      // Invoke calls
  // The fourth argument of the last Connect, as UTF-8, NUL-terminated.
  char lastConnectionName[64];
};
using TestServerCountsFunction = void (*)(TestServerCounts*);

}  // namespace kitspan
