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

// The program's name, which starts the name of each connection.
inline const std::string kSdoConnectionName{kProgramAppName};

// What Connect passes as its fourth argument: a name unique to the
// connection, so that a quick second connection is never taken for the first
// one still closing. The program's name, the process id, the time stamp to
// the millisecond (UTC) and a count of the names made in this process:
// "Kitspan-4242-20261219073015123-1".
std::string UniqueConnectionName(const std::string& programName);

// The engine of the data version's installed library; null when no
// "SDOEngine." + version is registered for this program's bitness. A library
// that is registered but cannot be started gives an engine whose Workspace()
// raises SdoError saying why.
std::unique_ptr<SdoEngine> CreateComSdoEngine(
    int dataVersion, const std::string& connectionName = kSdoConnectionName);

// The library's ErrorCode values (LastError.Code, or the code of a raised
// error) and what each means to the program; codes of no meaning of their own
// are kFailed, and a meaning of no code of its own gives sdoException (3).
// One table, so that the codes of another library version are added in one
// place.
SdoErrorCode SdoErrorCodeOfLastError(int32_t code);
int32_t LastErrorCodeOf(SdoErrorCode code);

// How many GetIDsOfNames calls the adapter has made in this process (each
// member name of each object type once).
int64_t ComSdoNameLookups();

}  // namespace kitspan
