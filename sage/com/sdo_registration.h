// Where the installed Sage Data Objects libraries are registered (windows
// build only): the ProgIDs "SDOEngine." + data version, the CLSID each names,
// the server DLL that the CLSID's InprocServer32 names and that DLL's file
// version. Both registry views are read (Windows keeps the 32-bit and the
// 64-bit classes apart; Wine does not), and the bitness of a library is that
// of its DLL's machine type, or of the view it was found in when the DLL
// cannot be read. A program can only load a library of its own bitness.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sage/installation.h"

namespace kitspan {

// The bitness of this program: 32 or 64.
constexpr int kProgramBits = static_cast<int>(sizeof(void*) * 8);

// Every registration of "SDOEngine." + dataVersion, one per server DLL.
std::vector<RegisteredSdo> FindSdoRegistrations(int dataVersion);

// The registration of "SDOEngine." + dataVersion of the given bitness;
// nothing when there is none of that bitness. `version` is empty when the
// server DLL has no file version (or is missing).
std::optional<RegisteredSdo> FindSdoRegistration(int dataVersion, int bits);

// Every registered "SDOEngine.NN" of both bitnesses, in data version order,
// this program's bitness first for each.
std::vector<RegisteredSdo> FindRegisteredSdos();

// 32 or 64 from the machine type in a DLL's or program's PE header; 0 when
// the file cannot be read or is not one.
int BitsOfModule(const std::wstring& path);

// The file version of a file, "major.minor.build.revision" from its version
// resource; empty when it has none or cannot be read.
std::string FileVersionOf(const std::string& path);

}  // namespace kitspan
