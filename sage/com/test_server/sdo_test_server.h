// The test automation server (test code, never shipped): an in-process COM
// server DLL that speaks the Sage Data Objects member names over the
// stand-in, so that the adapter is proved through real COM calls.
//
// DllRegisterServer registers it under the ProgIDs "SDOEngine.30" and
// "SDOEngine.29", each with a CLSID of its own; its file version is
// kTestServerVersion, so data version 29 meets a library of the wrong
// version. A workspace's Connect(dataPath, user, password, name) opens the
// stand-in company in the folder kServedFolder below the data path: the data
// path itself holds a setup.dta that is not the stand-in's, as a real Sage
// company does.
#pragma once

#include <cstdint>

namespace kitspan {

inline constexpr const char* kTestServerVersion = "30.0.170.0";
inline constexpr const char* kServedFolder = "served";
inline constexpr const char* kTestServerDllName = "kitspan_sdo_test_server.dll";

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
