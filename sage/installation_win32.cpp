// The Windows side: Sage windows counted on the desktop, the environment and
// SAGE.INI's ANSI text read through the wide functions, mapped drives.
#include <windows.h>
// After windows.h, which it needs.
#include <winnetwk.h>

#include <string>

#include "lib/utf16.h"
#include "sage/company_path.h"
#include "sage/installation.h"

namespace kitspan {
namespace {

bool IsSageTitle(const std::wstring& title) {
  return title.starts_with(L"Sage 50") || title.starts_with(L"Sage Instant");
}

BOOL CALLBACK CountSageWindow(HWND window, LPARAM counted) {
  if (!IsWindowVisible(window)) return TRUE;
  // Tool windows are palettes and pop-ups, not a copy of Sage.
  if (GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) return TRUE;
  const int length = GetWindowTextLengthW(window);
  if (length <= 0) return TRUE;
  std::wstring title(static_cast<size_t>(length) + 1, L'\0');
  title.resize(static_cast<size_t>(GetWindowTextW(window, title.data(), length + 1)));
  if (IsSageTitle(title)) ++*reinterpret_cast<int*>(counted);
  return TRUE;
}

}  // namespace

int CountOpenSageWindows() {
  int counted = 0;
  EnumWindows(CountSageWindow, reinterpret_cast<LPARAM>(&counted));
  return counted;
}

std::string SageIniTextToUtf8(std::string_view bytes) {
  if (bytes.empty()) return std::string();
  const int size = static_cast<int>(bytes.size());
  const int length = MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
  if (length <= 0) return std::string(bytes);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, wide.data(), length);
  return Utf8FromWide(wide);
}

std::optional<std::string> UncPathOfMappedDrive(char driveLetter) {
  const wchar_t drive[] = {static_cast<wchar_t>(driveLetter), L':', L'\0'};
  std::wstring remote(MAX_PATH, L'\0');
  DWORD length = static_cast<DWORD>(remote.size());
  DWORD result = WNetGetConnectionW(drive, remote.data(), &length);
  if (result == ERROR_MORE_DATA) {
    remote.assign(length, L'\0');
    result = WNetGetConnectionW(drive, remote.data(), &length);
  }
  if (result != NO_ERROR) return std::nullopt;
  remote.resize(wcslen(remote.c_str()));
  if (remote.empty()) return std::nullopt;
  return Utf8FromWide(remote);
}

}  // namespace kitspan
