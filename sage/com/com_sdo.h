// Sage Data Objects over COM (windows build only): the SdoEngine interface
// over the installed library, late-bound through IDispatch.
//
// The engine object of a data version comes from the ProgID "SDOEngine." +
// the data version ("SDOEngine.30"), created in-process. Its Version() is the
// file version of the server DLL that the CLSID's InprocServer32 names.
// Members are called by name; each member's DISPID is looked up once per
// object type and then reused. Values cross as VARIANTs and become the
// program's Variant here and nowhere else. A raised automation error becomes
// SdoError with the library's own words (the HRESULT, in hex, only when the
// library gave none).
//
// The caller initialises COM on the calling thread (ComApartment,
// lib/win32_handles.h) for as long as the engine and its objects live; every
// object must be used on that thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sage/sdo.h"
#include "settings/registry_store.h"

namespace kitspan {

// What Connect passes as its fourth argument, the name of the connection.
inline const std::string kSdoConnectionName{kProgramAppName};

// The engine of the data version's installed library; null when no
// "SDOEngine." + version is registered for this program's bitness. A library
// that is registered but cannot be started gives an engine whose Workspace()
// raises SdoError saying why.
std::unique_ptr<SdoEngine> CreateComSdoEngine(
    int dataVersion, const std::string& connectionName = kSdoConnectionName);

// The LastError.Code values the adapter understands, and what each means.
// One table, so that the codes of another library version are added in one
// place.
SdoErrorCode SdoErrorCodeOfLastError(int32_t code);
int32_t LastErrorCodeOf(SdoErrorCode code);

// How many GetIDsOfNames calls the adapter has made in this process (each
// member name of each object type once).
int64_t ComSdoNameLookups();

}  // namespace kitspan
