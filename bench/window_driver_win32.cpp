// kitspan-window-driver.exe: plays the user of the real Kitspan.exe for
// bench/window_vs_cli (Windows builds, under Wine; never run by the tests).
// It starts the program, waits until start-up has left the window idle,
// presses Explode, answers Yes to "Explode Multiple Documents" and times the
// run from that answer until the Exit button reads "Exit" again; then it
// closes the window. With --stop-after SECONDS it presses Stop that long
// after the answer and also says how long the window took to end the run.
// With --read-status it also reads the window's status during the run, as
// a screen reader or a test driver does: the text of status panel 2, the
// progress bar's value and the list's row count, from a thread of its own,
// every 10 ms.
//
//   kitspan-window-driver.exe PATH\Kitspan.exe [--stop-after SECONDS] [--read-status]
//
// It prints one line: "window SECONDS s, ROWS rows" (and ", stopped after
// SECONDS s" with --stop-after, ", READS status reads" with --read-status).
// Captions are compared without their access keys' "&". The login comes from
// KITSPAN_USER and KITSPAN_PASSWORD, which the program inherits.
#include <windows.h>
// After windows.h:
#include <commctrl.h>
#include <shellapi.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

struct Found {
  DWORD process = 0;
  HWND window = nullptr;
  const wchar_t* titleStart = nullptr;
  const wchar_t* className = nullptr;
};

BOOL CALLBACK FindProcessWindow(HWND window, LPARAM data) {
  auto& found = *reinterpret_cast<Found*>(data);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != found.process || !IsWindowVisible(window)) return TRUE;
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  if (found.titleStart && wcsncmp(text, found.titleStart, wcslen(found.titleStart)) != 0) {
    return TRUE;
  }
  if (found.className && wcscmp(name, found.className) != 0) return TRUE;
  found.window = window;
  return FALSE;
}

HWND WindowOf(DWORD process, const wchar_t* titleStart, const wchar_t* className) {
  Found found{process, nullptr, titleStart, className};
  EnumWindows(FindProcessWindow, reinterpret_cast<LPARAM>(&found));
  return found.window;
}

// A caption as it reads, without the "&" of its access key.
std::wstring TextOf(HWND window) {
  wchar_t text[64] = {};
  GetWindowTextW(window, text, 64);
  std::wstring shown;
  for (const wchar_t* at = text; *at; ++at) {
    if (*at == L'&' && at[1] != L'&') continue;
    shown += *at;
  }
  return shown;
}

struct Child {
  const wchar_t* text;
  HWND window = nullptr;
};

BOOL CALLBACK FindChild(HWND window, LPARAM data) {
  auto& child = *reinterpret_cast<Child*>(data);
  if (TextOf(window) != child.text) return TRUE;
  child.window = window;
  return FALSE;
}

HWND ChildWithText(HWND parent, const wchar_t* text) {
  Child child{text};
  EnumChildWindows(parent, FindChild, reinterpret_cast<LPARAM>(&child));
  return child.window;
}

HWND ChildOfClass(HWND parent, const wchar_t* className) {
  return FindWindowExW(parent, nullptr, className, nullptr);
}

// A button pressed as its window would report a click.
void Press(HWND main, HWND button) {
  PostMessageW(main, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
               reinterpret_cast<LPARAM>(button));
}

template <typename Test>
bool WaitFor(Test test, double seconds, int sleepMs = 1) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) {
    if (test()) return true;
    Sleep(sleepMs);
  }
  return false;
}

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

BOOL CALLBACK ListWindow(HWND window, LPARAM data) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != static_cast<DWORD>(data)) return TRUE;
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  std::fprintf(stderr, "  window \"%ls\" of class %ls%s\n", text, name,
               IsWindowVisible(window) ? "" : " (hidden)");
  return TRUE;
}

// Reads the window's status until told to stop.
struct StatusReader {
  HANDLE process = nullptr;
  HWND statusBar = nullptr;
  HWND progressBar = nullptr;
  HWND list = nullptr;
  std::atomic<bool> stop{false};
  long reads = 0;
};

DWORD WINAPI ReadStatus(void* data) {
  auto& reader = *static_cast<StatusReader*>(data);
  // The panel's text is written into memory of the program's own.
  constexpr size_t kChars = 512;
  void* remote = VirtualAllocEx(reader.process, nullptr, kChars * sizeof(wchar_t),
                                MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  wchar_t text[kChars] = {};
  DWORD_PTR answer = 0;
  while (!reader.stop) {
    if (remote) {
      SendMessageTimeoutW(reader.statusBar, SB_GETTEXTW, 1, reinterpret_cast<LPARAM>(remote),
                          SMTO_NORMAL, 5000, &answer);
      ReadProcessMemory(reader.process, remote, text, sizeof(text) - sizeof(wchar_t), nullptr);
    }
    SendMessageTimeoutW(reader.progressBar, PBM_GETPOS, 0, 0, SMTO_NORMAL, 5000, &answer);
    SendMessageTimeoutW(reader.list, LVM_GETITEMCOUNT, 0, 0, SMTO_NORMAL, 5000, &answer);
    ++reader.reads;
    Sleep(10);
  }
  if (remote) VirtualFreeEx(reader.process, remote, 0, MEM_RELEASE);
  return 0;
}

int Fail(const char* what, PROCESS_INFORMATION& process) {
  std::fprintf(stderr, "kitspan-window-driver: %s; the program's windows:\n", what);
  EnumWindows(ListWindow, static_cast<LPARAM>(process.dwProcessId));
  TerminateProcess(process.hProcess, 1);
  return 1;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: kitspan-window-driver PATH\\Kitspan.exe [--stop-after SECONDS] "
                 "[--read-status]\n");
    return 2;
  }
  double stopAfter = -1;
  bool readStatus = false;
  for (int arg = 2; arg < argc; ++arg) {
    if (wcscmp(argv[arg], L"--stop-after") == 0 && arg + 1 < argc) {
      stopAfter = _wtof(argv[++arg]);
    } else if (wcscmp(argv[arg], L"--read-status") == 0) {
      readStatus = true;
    }
  }
  std::wstring commandLine = L"\"" + std::wstring(argv[1]) + L"\"";
  std::wstring folder = argv[1];
  folder = folder.substr(0, folder.find_last_of(L"\\/") + 1);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
    std::fprintf(stderr, "kitspan-window-driver: cannot start the program\n");
    return 1;
  }
  HWND main = nullptr;
  if (!WaitFor([&] { return (main = WindowOf(process.dwProcessId, L"Kitspan v", nullptr)); }, 60,
               20)) {
    return Fail("no main window", process);
  }
  HWND explode = nullptr;
  HWND exitButton = nullptr;
  // Start-up ends with the buttons enabled.
  if (!WaitFor(
          [&] {
            explode = ChildWithText(main, L"Explode");
            exitButton = ChildWithText(main, L"Exit");
            return explode && exitButton && IsWindowEnabled(explode) && IsWindowEnabled(exitButton);
          },
          60, 20)) {
    return Fail("the window did not become idle", process);
  }
  Sleep(500);
  Press(main, explode);
  HWND box = nullptr;
  if (!WaitFor(
          [&] {
            return (box = WindowOf(process.dwProcessId, L"Explode Multiple Documents", L"#32770"));
          },
          30)) {
    return Fail("no question before the run", process);
  }
  StatusReader reader;
  HANDLE readerThread = nullptr;
  if (readStatus) {
    reader.process = process.hProcess;
    reader.statusBar = ChildOfClass(main, STATUSCLASSNAMEW);
    reader.progressBar = ChildOfClass(main, PROGRESS_CLASSW);
    reader.list = ChildOfClass(main, WC_LISTVIEWW);
    readerThread = CreateThread(nullptr, 0, ReadStatus, &reader, 0, nullptr);
  }
  const auto start = Clock::now();
  PostMessageW(box, WM_COMMAND, IDYES, 0);
  double stoppedAfter = -1;
  if (!WaitFor([&] { return TextOf(exitButton) == L"Stop."; }, 30)) {
    return Fail("the run did not start", process);
  }
  if (stopAfter >= 0) {
    Sleep(static_cast<DWORD>(stopAfter * 1000));
    const auto pressed = Clock::now();
    Press(main, exitButton);
    if (!WaitFor([&] { return TextOf(exitButton) == L"Exit"; }, 600)) {
      return Fail("the run did not stop", process);
    }
    stoppedAfter = Since(pressed);
  } else if (!WaitFor([&] { return TextOf(exitButton) == L"Exit"; }, 3600)) {
    return Fail("the run did not end", process);
  }
  const double seconds = Since(start);
  if (readerThread) {
    reader.stop = true;
    WaitForSingleObject(readerThread, 10000);
    CloseHandle(readerThread);
  }
  const LRESULT rows = SendMessageW(ChildOfClass(main, WC_LISTVIEWW), LVM_GETITEMCOUNT, 0, 0);
  PostMessageW(main, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
  }
  std::printf("window %.3f s, %ld rows", seconds, static_cast<long>(rows));
  if (stoppedAfter >= 0) std::printf(", stopped after %.3f s", stoppedAfter);
  if (readStatus) std::printf(", %ld status reads", reader.reads);
  std::printf("\n");
  return 0;
}
