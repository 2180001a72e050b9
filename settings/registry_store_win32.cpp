/*
 * Keeps the values in the Windows registry below HKEY_CURRENT_USER, with one registry key per
 * section and one registry value per key. Both calls check the names first, then turn the section
 * into a path and the key into a value name, converting UTF-8 to the UTF-16 that the wide
 * functions take. No handle is kept between calls: each call opens its own, with just the right to
 * query or to set values, and handles one value.
 */
#include "settings/registry_store_win32.h"

#include <windows.h>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "lib/utf16.h"
#include "lib/win32_handles.h"

namespace kitspan {

namespace {

// The key of a section, below HKEY_CURRENT_USER: <root>\<appName>\<section>.
std::wstring SectionPath(const std::string& root, std::string_view appName,
                         std::string_view section) {
  // "Kitspan" and "Settings" give the root followed by \Kitspan\Settings.
  std::string path = root;
  path.append("\\").append(appName).append("\\").append(section);
  return WideFromUtf8(path);
}

// The value name of a key: the default value has the empty name.
std::wstring ValueNameOf(std::string_view key) {
  return key == kDefaultValueKey ? std::wstring() : WideFromUtf8(key);
}

// Both types hold a string. Variables in a REG_EXPAND_SZ text come back as written, because
// RegQueryValueExW does not expand them.
bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

// The text of a value of an open key; the empty text when there is no such value.
Result<std::string> ReadText(HKEY key, const std::wstring& name) {
  std::wstring data;
  // Size first, then the data; should the value grow in between, ask again.
  for (;;) {
    DWORD type = 0;
    DWORD bytes = 0;
    // Without a buffer the call reports just the type and the size in bytes.
    LONG result = RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &bytes);
    if (result == ERROR_SUCCESS && IsText(type)) {
      // One character more than the size needs: 10 bytes give room for 6 characters. An odd byte
      // count still fits, and an empty value still gets a real buffer.
      data.assign(bytes / sizeof(wchar_t) + 1, L'\0');
      bytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
      // bytes goes in as the room available and comes back as the size read. The type is fetched
      // again too, since the value may have been replaced in between, and is therefore checked
      // once more below.
      result = RegQueryValueExW(key, name.c_str(), nullptr, &type,
                                reinterpret_cast<BYTE*>(data.data()), &bytes);
      if (result == ERROR_MORE_DATA) continue;
    }
    // This covers both queries, so a value deleted between them reads like one never saved.
    if (result == ERROR_FILE_NOT_FOUND) return std::string();
    if (result != ERROR_SUCCESS) return Status::Error("Could not open registry section");
    if (!IsText(type)) return Status::Error("Registry data not a string");
    // Cuts the buffer to what was read. "AB" stored with its terminator is 6 bytes, so 3
    // characters remain, and the step below drops the last. Stored data may lack a terminator,
    // which is why that step looks before it removes one.
    data.resize(bytes / sizeof(wchar_t));
    break;
  }
  // The stored terminator is not part of the text.
  if (!data.empty() && data.back() == L'\0') data.pop_back();
  return Utf8FromWide(data);
}

}  // namespace

Win32RegistryStore::Win32RegistryStore(std::string root) : root_(std::move(root)) {}

Result<std::string> Win32RegistryStore::GetRegistryValue(std::string_view appName,
                                                         std::string_view section,
                                                         std::string_view key) {
  if (Status names = CheckRegistryNames(appName, section, key); !names.ok()) return names;
  const std::wstring path = SectionPath(root_, appName, section);
  UniqueHkey opened;
  const LONG result =
      RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, opened.receive());
  // A section that was never made is not a failure; it reads as empty, like a missing value.
  if (result == ERROR_FILE_NOT_FOUND) return std::string();
  if (result != ERROR_SUCCESS) return Status::Error("Could not open registry section");
  return ReadText(opened.get(), ValueNameOf(key));
}

Status Win32RegistryStore::SaveRegistryValue(std::string_view appName, std::string_view section,
                                             std::string_view key, std::string_view value) {
  if (Status names = CheckRegistryNames(appName, section, key); !names.ok()) return names;
  const std::wstring path = SectionPath(root_, appName, section);
  UniqueHkey created;
  // Opens the key when it exists and otherwise makes it, with any missing parents. The
  // non-volatile option keeps it after a restart.
  if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE, nullptr, created.receive(), nullptr) != ERROR_SUCCESS) {
    return Status::Error("Could not open/create registry section");
  }
  const std::wstring name = ValueNameOf(key);
  std::wstring data = WideFromUtf8(value);
  // REG_SZ data has to include its terminator, and the size passed below counts it in bytes: "AB"
  // is 3 characters and 6 bytes, and an empty text is 2 bytes.
  data.push_back(L'\0');
  if (RegSetValueExW(created.get(), name.c_str(), 0, REG_SZ,
                     reinterpret_cast<const BYTE*>(data.data()),
                     static_cast<DWORD>(data.size() * sizeof(wchar_t))) != ERROR_SUCCESS) {
    return Status::Error("Could not set key value");
  }
  return Status::Ok();
}

std::unique_ptr<RegistryStore> OpenRegistryStore() {
  return std::make_unique<Win32RegistryStore>();
}

}  // namespace kitspan
