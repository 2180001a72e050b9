// What the program asks of the operating system beyond files. Windows asks
// the system; elsewhere the answers come from environment variables:
//   KITSPAN_COMMON_APPDATA  the common application data folder
//                           (default: $HOME/.kitspan/ProgramData)
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "lib/status.h"

namespace kitspan {

// The common application data folder of the machine, as UTF-8
// (C:\ProgramData on Windows).
Result<std::string> CommonAppDataFolder();

// The folder the running program's executable sits in, as UTF-8, without a
// trailing separator.
std::string ProgramFolder();

// The value of an environment variable as UTF-8; nothing when it is not set.
std::optional<std::string> EnvironmentValue(const char* name);

// The separator the platform puts between folder names ("\\" on Windows).
std::string_view PathSeparator();

// Converts UTF-8 to the Windows ANSI code page, the encoding of files such as
// SAGE.INI that Sage reads as ANSI; unchanged elsewhere. Characters the code
// page does not have become "?".
std::string Utf8ToAnsiCodePage(std::string_view utf8);

// Fills `bytes` from the operating system's own generator, fit for salts
// and keys: BCryptGenRandom on Windows, getrandom elsewhere. False when the
// system gave none. (libgcrypt's gatherer on Windows reads the disks'
// statistics and, where they are off, writes a note to standard error.)
bool FillWithSystemRandom(unsigned char* bytes, size_t size);

}  // namespace kitspan
