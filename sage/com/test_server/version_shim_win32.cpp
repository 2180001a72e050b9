// One data version's face of the test automation server (test code, never
// shipped): a DLL whose file version is that of the data version's library,
// registered as the InprocServer32 of its "SDOEngine.NN" class, which hands
// the class to the server DLL beside it. So each data version meets a library
// of its own version, as on a Sage machine, while one server serves them all.
#include <windows.h>
// After windows.h, which it needs.
#include <ole2.h>

#include <string>

#include "sage/com/test_server/sdo_test_server.h"

namespace {

HMODULE gShim = nullptr;

// The server DLL in this DLL's folder, loaded for the life of the process.
HMODULE Server() {
  static HMODULE server = [] {
    std::wstring path(MAX_PATH, L'\0');
    const DWORD length = GetModuleFileNameW(gShim, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    path.erase(path.find_last_of(L"\\/") + 1);
    path += L"kitspan_sdo_test_server.dll";
    return LoadLibraryW(path.c_str());
  }();
  return server;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    gShim = instance;
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  HMODULE server = Server();
  if (!server) return CLASS_E_CLASSNOTAVAILABLE;
  using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  auto get = reinterpret_cast<GetClassObject>(
      reinterpret_cast<void*>(GetProcAddress(server, "DllGetClassObject")));
  return get ? get(clsid, iid, object) : CLASS_E_CLASSNOTAVAILABLE;
}

// The server it loaded stays; so does this DLL.
extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() { return S_FALSE; }
