/*
 * Asks Windows for folders, environment values and random bytes through the wide-character
 * functions, and converts at the edge so that callers see only UTF-8. Where the length of an
 * answer is not known beforehand, the code measures first or retries with a larger buffer.
 */
#include <shlobj.h>
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <algorithm>
#include <string>

#include "lib/platform.h"
#include "lib/utf16.h"

namespace kitspan {

std::optional<std::string> EnvironmentValue(const char* name) {
  const std::wstring wideName = WideFromUtf8(name);
  const DWORD size = ::GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  // This size counts the terminating null, so a variable set to the empty text gives 1 and passes.
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
  // On success the length leaves out the null and is below size; a value that grew between the two
  // calls counts as not set.
  if (length >= size) return std::nullopt;
  value.resize(length);
  return Utf8FromWide(value);
}

Result<std::string> CommonAppDataFolder() {
  wchar_t folder[MAX_PATH] = {};
  const HRESULT result =
      SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder);
  if (FAILED(result)) {
    return Status::Error("The common application data folder is not known (error " +
                         std::to_string(static_cast<unsigned long>(result)) + ")");
  }
  return Utf8FromWide(folder);
}

std::string ProgramFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // A path that does not fit is cut and fills the buffer, so only a smaller length proves it
    // whole; otherwise 260 characters become 520, and so on.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  const size_t slash = path.find_last_of(L"\\/");
  return Utf8FromWide(slash == std::wstring::npos ? std::wstring() : path.substr(0, slash));
}

std::string_view PathSeparator() { return "\\"; }

std::string Utf8ToAnsiCodePage(std::string_view utf8) {
  const std::wstring wide = WideFromUtf8(utf8);
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  // Measures only. With an explicit input size no terminating null is counted, so the string gets
  // exactly the converted bytes.
  const int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), size, nullptr, 0, "?", nullptr);
  std::string ansi(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), size, ansi.data(), length, "?", nullptr);
  return ansi;
}

bool FillWithSystemRandom(unsigned char* bytes, size_t size) {
  while (size > 0) {
    // The count is a 32-bit ULONG, so large requests go in parts of at most 1 MiB.
    const ULONG part = static_cast<ULONG>(std::min<size_t>(size, 1u << 20));
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, bytes, part, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      return false;
    }
    bytes += part;
    size -= part;
  }
  return true;
}

}  // namespace kitspan
