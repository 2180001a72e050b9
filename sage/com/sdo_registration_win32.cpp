/*
 * Looks up COM registrations in HKEY_CLASSES_ROOT and inspects the DLLs they name, without loading
 * those DLLs. A lookup goes from ProgID to CLSID to server path through DefaultValue, each step in
 * the same registry view, then reads the bitness and version from the file itself. Listing
 * everything first enumerates the class names of both views for version numbers, then runs that
 * same lookup for each number. Nothing is cached, so each call reads the registry and the files
 * again. Failures show up as empty strings, zeros or absent entries, not as error codes.
 */
#include <windows.h>

#include <algorithm>
#include <string_view>

#include "lib/utf16.h"
#include "lib/win32_handles.h"
#include "sage/com/sdo_registration.h"

namespace kitspan {
namespace {

constexpr std::wstring_view kProgIdPrefix = L"SDOEngine.";

// The flag names the view explicitly, so a 32-bit and a 64-bit build read the same keys for the
// same argument.
REGSAM ViewOf(int bits) { return bits == 64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY; }

// The default value of HKEY_CLASSES_ROOT\<path> in the view; empty when
// there is none.
std::wstring DefaultValue(const std::wstring& path, int bits) {
  UniqueHkey key;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE | ViewOf(bits),
                    key.receive()) != ERROR_SUCCESS) {
    return {};
  }
  DWORD type = 0;
  DWORD bytes = 0;
  if (RegQueryValueExW(key.get(), nullptr, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return {};
  }
  // One character more than the reported size: 78 bytes give room for 40 characters, so the second
  // call is offered 80 bytes.
  std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (RegQueryValueExW(key.get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value.data()),
                       &bytes) != ERROR_SUCCESS) {
    return {};
  }
  // The registry may store a string with or without its terminator, so the size actually read is
  // applied first and trailing NULs are then stripped.
  value.resize(bytes / sizeof(wchar_t));
  while (!value.empty() && value.back() == L'\0') value.pop_back();
  if (type == REG_EXPAND_SZ) {
    const DWORD length = ExpandEnvironmentStringsW(value.c_str(), nullptr, 0);
    std::wstring expanded(length, L'\0');
    // The returned length counts the terminating NUL, hence the resize to one less. If the
    // expansion fails or its length changed since the first call, the unexpanded text is kept.
    if (length > 0 && ExpandEnvironmentStringsW(value.c_str(), expanded.data(), length) == length) {
      expanded.resize(length - 1);
      value = std::move(expanded);
    }
  }
  return value;
}

// The data version of a ProgID "SDOEngine.NN"; 0 when it is not one.
int DataVersionOfProgId(std::wstring_view progId) {
  // One to four digits may follow the prefix, which keeps the number at 9999 or below, so the sum
  // cannot overflow.
  if (progId.size() <= kProgIdPrefix.size() || progId.size() > kProgIdPrefix.size() + 4) return 0;
  for (size_t i = 0; i < kProgIdPrefix.size(); ++i) {
    // Registry key names are case-insensitive, so the prefix is compared that way too.
    if (towupper(progId[i]) != towupper(kProgIdPrefix[i])) return 0;
  }
  int version = 0;
  for (wchar_t digit : progId.substr(kProgIdPrefix.size())) {
    if (digit < L'0' || digit > L'9') return 0;
    version = version * 10 + (digit - L'0');
  }
  return version;
}

}  // namespace

int BitsOfModule(const std::wstring& path) {
  UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return 0;
  // A short read counts as failure, so a truncated file is never judged by half-filled headers.
  auto readAt = [&](LONG offset, void* into, DWORD size) {
    DWORD read = 0;
    return SetFilePointer(file.get(), offset, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
           ReadFile(file.get(), into, size, &read, nullptr) && read == size;
  };
  IMAGE_DOS_HEADER dos{};
  if (!readAt(0, &dos, sizeof dos) || dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew <= 0) {
    return 0;
  }
  DWORD signature = 0;
  IMAGE_FILE_HEADER header{};
  // The file header directly follows the four-byte signature, at the offset the DOS header gives.
  if (!readAt(dos.e_lfanew, &signature, sizeof signature) || signature != IMAGE_NT_SIGNATURE ||
      !readAt(dos.e_lfanew + static_cast<LONG>(sizeof signature), &header, sizeof header)) {
    return 0;
  }
  switch (header.Machine) {
    case IMAGE_FILE_MACHINE_I386: return 32;
    case IMAGE_FILE_MACHINE_AMD64:
    case IMAGE_FILE_MACHINE_ARM64: return 64;
    default: return 0;
  }
}

std::string FileVersionOf(const std::string& path) {
  const std::wstring wide = WideFromUtf8(path);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(wide.c_str(), &ignored);
  if (size == 0) return {};
  std::string data(size, '\0');
  if (!GetFileVersionInfoW(wide.c_str(), 0, size, data.data())) return {};
  // Points into `data` after the query, so the buffer has to outlive its use.
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) || !info ||
      length < sizeof(VS_FIXEDFILEINFO)) {
    return {};
  }
  return std::to_string(HIWORD(info->dwFileVersionMS)) + "." +
         std::to_string(LOWORD(info->dwFileVersionMS)) + "." +
         std::to_string(HIWORD(info->dwFileVersionLS)) + "." +
         std::to_string(LOWORD(info->dwFileVersionLS));
}

std::vector<RegisteredSdo> FindSdoRegistrations(int dataVersion) {
  const std::wstring progId = std::wstring(kProgIdPrefix) + std::to_wstring(dataVersion);
  std::vector<RegisteredSdo> found;
  // 96 minus one bitness is the other (96 - 64 = 32). This program's own view comes first, so its
  // entry is the one kept when both views name the same DLL.
  for (const int view : {kProgramBits, 96 - kProgramBits}) {
    const std::wstring clsid = DefaultValue(progId + L"\\CLSID", view);
    if (clsid.empty()) continue;
    const std::wstring server = DefaultValue(L"CLSID\\" + clsid + L"\\InprocServer32", view);
    if (server.empty()) continue;
    RegisteredSdo registration;
    registration.dataVersion = dataVersion;
    registration.serverPath = Utf8FromWide(server);
    // Where the two views are one (as under Wine), only the DLL itself tells.
    const int machineBits = BitsOfModule(server);
    registration.bits = machineBits != 0 ? machineBits : view;
    registration.version = FileVersionOf(registration.serverPath);
    const bool known = std::any_of(found.begin(), found.end(), [&](const RegisteredSdo& other) {
      return other.serverPath == registration.serverPath;
    });
    if (!known) found.push_back(std::move(registration));
  }
  return found;
}

std::optional<RegisteredSdo> FindSdoRegistration(int dataVersion, int bits) {
  for (RegisteredSdo& registration : FindSdoRegistrations(dataVersion)) {
    if (registration.bits == bits) return std::move(registration);
  }
  return std::nullopt;
}

std::vector<RegisteredSdo> FindRegisteredSdos() {
  std::vector<int> versions;
  for (const int bits : {32, 64}) {
    UniqueHkey classes;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, L"", 0, KEY_ENUMERATE_SUB_KEYS | ViewOf(bits),
                      classes.receive()) != ERROR_SUCCESS) {
      continue;
    }
    wchar_t name[256];
    for (DWORD index = 0;; ++index) {
      DWORD length = static_cast<DWORD>(std::size(name));
      // `length` is reset on each pass because the call overwrites it with the length of the name
      // it returned.
      const LONG result =
          RegEnumKeyExW(classes.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
      // A name too long for the buffer cannot be a wanted ProgID, so it is skipped without ending
      // the enumeration.
      if (result == ERROR_MORE_DATA) continue;
      if (result != ERROR_SUCCESS) break;
      if (const int version = DataVersionOfProgId(std::wstring_view(name, length)); version > 0) {
        versions.push_back(version);
      }
    }
  }
  // A version registered in both views was collected twice; sorting makes the duplicates adjacent,
  // as std::unique needs, and gives the result its order.
  std::sort(versions.begin(), versions.end());
  versions.erase(std::unique(versions.begin(), versions.end()), versions.end());

  std::vector<RegisteredSdo> found;
  for (const int version : versions) {
    std::vector<RegisteredSdo> registrations = FindSdoRegistrations(version);
    std::stable_partition(registrations.begin(), registrations.end(),
                          [](const RegisteredSdo& r) { return r.bits == kProgramBits; });
    found.insert(found.end(), registrations.begin(), registrations.end());
  }
  return found;
}

}  // namespace kitspan
