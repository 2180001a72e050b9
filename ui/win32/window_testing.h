// Tests only: what a test reads back from a real window.
#pragma once

#include <windows.h>

#include <string>

#include "lib/utf16.h"

namespace kitspan::win32_test {

// The window's class name ("Button", "SysListView32", ...).
inline std::string ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return Utf8FromWide(name);
}

// The window's text, up to 255 characters.
inline std::string TextOf(HWND window) {
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  return Utf8FromWide(text);
}

}  // namespace kitspan::win32_test
