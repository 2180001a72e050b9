// The Windows side: Sage windows counted on the desktop, the environment and
// SAGE.INI's ANSI text read through the wide functions.
#include <windows.h>

#include <string>

#include "lib/utf16.h"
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

}  // namespace kitspan
