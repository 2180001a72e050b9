// setup-window.exe: reads and presses the setup program's windows, for the
// setup test, which runs the setup program and its uninstaller as a user
// would (under Wine, without a screen).
//
//   setup-window wait TITLE TEXT [SECONDS]   waits until a window shows TEXT
//   setup-window texts TITLE                 prints every text the windows show
//   setup-window click TITLE CAPTION [SECONDS]  presses a button once it is enabled
//
// The windows are the visible top-level windows whose title begins with
// TITLE (the setup program's own and its message boxes), with all their
// visible controls and the lines of their list views. Texts are printed one
// a line in UTF-8, a control character in one as \xNN. A caption is compared
// without its "&". Waits end after SECONDS (30 unless given) with exit
// status 1 and the texts seen on standard error.
#include <windows.h>
#include <commctrl.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "lib/utf16.h"

namespace {

struct Control {
  HWND window;
  std::wstring className;
  std::wstring text;
};

std::wstring ClassOf(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

std::wstring TextOf(HWND window) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// The lines of a list view in another process: the item structure and the
// text go through memory of that process.
std::vector<std::wstring> ListViewLines(HWND list) {
  std::vector<std::wstring> lines;
  DWORD processId = 0;
  GetWindowThreadProcessId(list, &processId);
  HANDLE process =
      OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, processId);
  if (!process) return lines;
  constexpr int kChars = 2048;
  const SIZE_T size = sizeof(LVITEMW) + kChars * sizeof(wchar_t);
  auto* remote = static_cast<char*>(
      VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  if (remote) {
    const LRESULT count = SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      LVITEMW item{};
      item.iSubItem = 0;
      item.cchTextMax = kChars;
      item.pszText = reinterpret_cast<wchar_t*>(remote + sizeof(LVITEMW));
      WriteProcessMemory(process, remote, &item, sizeof item, nullptr);
      const LRESULT length = SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(i),
                                          reinterpret_cast<LPARAM>(remote));
      std::wstring text(static_cast<size_t>(length), L'\0');
      if (length > 0) {
        ReadProcessMemory(process, remote + sizeof(LVITEMW), text.data(),
                          static_cast<SIZE_T>(length) * sizeof(wchar_t), nullptr);
      }
      lines.push_back(text);
    }
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  }
  CloseHandle(process);
  return lines;
}

BOOL CALLBACK AddChild(HWND child, LPARAM controls) {
  if (IsWindowVisible(child)) {
    reinterpret_cast<std::vector<Control>*>(controls)->push_back(
        {child, ClassOf(child), TextOf(child)});
  }
  return TRUE;
}

struct Search {
  std::wstring title;
  std::vector<Control> controls;
};

BOOL CALLBACK AddTopLevel(HWND window, LPARAM searchPointer) {
  auto* search = reinterpret_cast<Search*>(searchPointer);
  if (!IsWindowVisible(window)) return TRUE;
  const std::wstring title = TextOf(window);
  if (title.compare(0, search->title.size(), search->title) != 0) return TRUE;
  search->controls.push_back({window, ClassOf(window), title});
  EnumChildWindows(window, AddChild, reinterpret_cast<LPARAM>(&search->controls));
  return TRUE;
}

// Every window and control shown under the title, list view lines as
// controls of their own (without a window).
std::vector<Control> Shown(const std::wstring& title) {
  Search search{title, {}};
  EnumWindows(AddTopLevel, reinterpret_cast<LPARAM>(&search));
  std::vector<Control> shown;
  for (const Control& control : search.controls) {
    shown.push_back(control);
    if (control.className == WC_LISTVIEWW) {
      for (std::wstring& line : ListViewLines(control.window)) {
        shown.push_back({nullptr, L"line", std::move(line)});
      }
    }
  }
  return shown;
}

std::string Printable(const std::wstring& text) {
  std::string out;
  for (char c : kitspan::Utf8FromWide(text)) {
    if (static_cast<unsigned char>(c) < 0x20) {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02X", static_cast<unsigned char>(c));
      out += code;
    } else {
      out += c;
    }
  }
  return out;
}

void Print(FILE* to, const std::vector<Control>& shown) {
  for (const Control& control : shown) {
    if (!control.text.empty()) std::fprintf(to, "%s\n", Printable(control.text).c_str());
  }
}

std::wstring WithoutAmpersands(std::wstring text) {
  std::erase(text, L'&');
  return text;
}

int Usage() {
  std::fputs(
      "usage: setup-window wait TITLE TEXT [SECONDS] | texts TITLE | click TITLE CAPTION [SECONDS]\n",
      stderr);
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Lines end in "\n" alone, for the shell that reads them.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  if (argc < 3) return Usage();
  const std::wstring command = argv[1];
  const std::wstring title = argv[2];
  if (command == L"texts" && argc == 3) {
    Print(stdout, Shown(title));
    return 0;
  }
  if ((command != L"wait" && command != L"click") || argc < 4 || argc > 5) return Usage();
  const std::wstring wanted = argv[3];
  const DWORD seconds = argc == 5 ? static_cast<DWORD>(std::wcstoul(argv[4], nullptr, 10)) : 30;
  const ULONGLONG end = GetTickCount64() + seconds * 1000ull;
  std::vector<Control> shown;
  for (;;) {
    shown = Shown(title);
    for (const Control& control : shown) {
      if (command == L"wait" && control.text.find(wanted) != std::wstring::npos) return 0;
      if (command == L"click" && control.window && control.className == L"Button" &&
          IsWindowEnabled(control.window) && WithoutAmpersands(control.text) == wanted) {
        // Posted, not sent: the press may open a modal window that would
        // hold a sent message until it closes.
        PostMessageW(control.window, BM_CLICK, 0, 0);
        return 0;
      }
    }
    if (GetTickCount64() >= end) break;
    Sleep(200);
  }
  std::fprintf(stderr, "setup-window: no %s \"%s\" in the windows titled \"%s\"*; they show:\n",
               command == L"wait" ? "text" : "enabled button", kitspan::Utf8FromWide(wanted).c_str(),
               kitspan::Utf8FromWide(title).c_str());
  Print(stderr, shown);
  return 1;
}
