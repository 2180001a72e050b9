/*
 * Answers the program's questions about its surroundings from environment variables, the /proc
 * file system and getrandom. The functions share no state and can be called in any order.
 */
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "lib/file.h"
#include "lib/platform.h"

namespace kitspan {

std::optional<std::string> EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

Result<std::string> CommonAppDataFolder() {
  // A variable set to the empty text counts as not set, and HOME is tried next.
  if (const char* folder = std::getenv("KITSPAN_COMMON_APPDATA"); folder && *folder)
    return std::string(folder);
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    return Status::Error(
        "The common application data folder is not known: set KITSPAN_COMMON_APPDATA");
  }
  return std::string(home) + "/.kitspan/ProgramData";
}

std::string ProgramFolder() {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  // When the link cannot be read, the current folder stands in for the program's own.
  if (error) return Utf8OfPath(std::filesystem::current_path(error));
  return Utf8OfPath(exe.parent_path());
}

std::string_view PathSeparator() { return "/"; }

std::string Utf8ToAnsiCodePage(std::string_view utf8) { return std::string(utf8); }

bool FillWithSystemRandom(unsigned char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t got = ::getrandom(bytes, size, 0);
    // A signal may interrupt the call, which is no failure; after a short count the loop asks for
    // the rest.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

}  // namespace kitspan
