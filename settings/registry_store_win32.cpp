#include "settings/registry_store_win32.h"

#include <windows.h>

#include <cstddef>
#include <memory>
#include <utility>

namespace kitspan {

namespace {

// An open registry key, closed when the holder goes.
class RegistryKey {
 public:
  RegistryKey() = default;
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  ~RegistryKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }

  HKEY get() const { return key_; }
  HKEY* receive() { return &key_; }

 private:
  HKEY key_ = nullptr;
};

std::wstring WideOf(std::string_view utf8) {
  if (utf8.empty()) return std::wstring();
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                         nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                      length);
  return wide;
}

std::string Utf8Of(std::wstring_view wide) {
  if (wide.empty()) return std::string();
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length,
                      nullptr, nullptr);
  return utf8;
}

// The value name of a key: the default value has the empty name.
std::wstring ValueNameOf(std::string_view key) {
  return key == kDefaultValueKey ? std::wstring() : WideOf(key);
}

}  // namespace

Win32RegistryStore::Win32RegistryStore(std::string root) : root_(std::move(root)) {}

Result<std::string> Win32RegistryStore::GetRegistryValue(std::string_view appName,
                                                         std::string_view section,
                                                         std::string_view key) {
  if (Status names = CheckRegistryNames(appName, section, key); !names.ok()) return names;
  const std::wstring path = WideOf(root_ + "\\" + std::string(appName) + "\\" + std::string(section));
  RegistryKey opened;
  LONG result = RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, opened.receive());
  if (result == ERROR_FILE_NOT_FOUND) return std::string();
  if (result != ERROR_SUCCESS) return Status::Error("Could not open registry section");

  const std::wstring name = ValueNameOf(key);
  DWORD type = 0;
  DWORD bytes = 0;
  result = RegQueryValueExW(opened.get(), name.c_str(), nullptr, &type, nullptr, &bytes);
  std::wstring data;
  // The value may grow between asking its size and reading it: ask again.
  for (;;) {
    if (result == ERROR_FILE_NOT_FOUND) return std::string();
    if (result != ERROR_SUCCESS && result != ERROR_MORE_DATA) {
      return Status::Error("Could not open registry section");
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ) return Status::Error("Registry data not a string");
    if (data.size() * sizeof(wchar_t) > bytes && result == ERROR_SUCCESS) break;
    data.assign(bytes / sizeof(wchar_t) + 1, L'\0');
    DWORD capacity = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    result = RegQueryValueExW(opened.get(), name.c_str(), nullptr, &type,
                              reinterpret_cast<BYTE*>(data.data()), &capacity);
    bytes = capacity;
  }
  data.resize(bytes / sizeof(wchar_t));
  // The stored terminator is not part of the text.
  if (!data.empty() && data.back() == L'\0') data.pop_back();
  return Utf8Of(data);
}

Status Win32RegistryStore::SaveRegistryValue(std::string_view appName, std::string_view section,
                                             std::string_view key, std::string_view value) {
  if (Status names = CheckRegistryNames(appName, section, key); !names.ok()) return names;
  const std::wstring path = WideOf(root_ + "\\" + std::string(appName) + "\\" + std::string(section));
  RegistryKey created;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE, nullptr, created.receive(), nullptr) != ERROR_SUCCESS) {
    return Status::Error("Could not open/create registry section");
  }
  const std::wstring name = ValueNameOf(key);
  std::wstring data = WideOf(value);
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
