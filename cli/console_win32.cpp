#include <windows.h>
// After windows.h, which they need.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <memory>

#include "cli/console.h"
#include "lib/platform.h"
#include "lib/utf16.h"

namespace kitspan {
namespace {

struct LocalFreeDeleter {
  void operator()(LPWSTR* block) const { ::LocalFree(block); }
};

DWORD StandardHandleId(ConsoleStream stream) {
  switch (stream) {
    case ConsoleStream::kInput: return STD_INPUT_HANDLE;
    case ConsoleStream::kOutput: return STD_OUTPUT_HANDLE;
    case ConsoleStream::kError: return STD_ERROR_HANDLE;
  }
  return STD_ERROR_HANDLE;
}

// Restores a console's input mode when it goes out of scope.
class ConsoleModeRestorer {
 public:
  ConsoleModeRestorer(HANDLE console, DWORD mode) : console_(console), mode_(mode) {}
  ConsoleModeRestorer(const ConsoleModeRestorer&) = delete;
  ConsoleModeRestorer& operator=(const ConsoleModeRestorer&) = delete;
  ~ConsoleModeRestorer() { ::SetConsoleMode(console_, mode_); }

 private:
  HANDLE console_;
  DWORD mode_;
};

std::atomic<bool> interrupted{false};
// The console's code pages before the program changed them; 0 when unknown.
std::atomic<UINT> savedOutputCodePage{0};
std::atomic<UINT> savedInputCodePage{0};

void RestoreCodePages() {
  if (const UINT page = savedOutputCodePage.load(); page != 0) ::SetConsoleOutputCP(page);
  if (const UINT page = savedInputCodePage.load(); page != 0) ::SetConsoleCP(page);
}

// Runs on a thread of the system's own; the run reads the flag.
BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (!interrupted.exchange(true)) return TRUE;
  // The second one goes on to the next handler, which ends the program:
  // the console gets its code pages back first.
  RestoreCodePages();
  return FALSE;
}

// The console input and its mode from before a hidden read, for the
// handler that puts the mode back when Ctrl-C, Ctrl-Break or closing the
// console window ends the program at the prompt (the console outlives it).
std::atomic<HANDLE> hiddenInput{nullptr};
std::atomic<DWORD> modeBeforeHiddenRead{0};

BOOL WINAPI OnControlAtPrompt(DWORD) {
  if (const HANDLE input = hiddenInput.load()) ::SetConsoleMode(input, modeBeforeHiddenRead.load());
  RestoreCodePages();
  return FALSE;  // the next handler ends the program as usual
}

}  // namespace

InterruptAsStop::InterruptAsStop() {
  interrupted.store(false);
  ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

InterruptAsStop::~InterruptAsStop() { ::SetConsoleCtrlHandler(OnConsoleControl, FALSE); }

bool InterruptAsStop::Requested() { return interrupted.load(); }

PreparedConsole::PreparedConsole() {
  savedOutputCodePage.store(::GetConsoleOutputCP());
  savedInputCodePage.store(::GetConsoleCP());
  ::SetConsoleOutputCP(CP_UTF8);
  ::SetConsoleCP(CP_UTF8);
  std::fflush(stdout);
  std::fflush(stderr);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
}

PreparedConsole::~PreparedConsole() {
  std::fflush(stdout);
  std::fflush(stderr);
  // 0: there was no console to give them back to.
  RestoreCodePages();
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  int count = 0;
  std::unique_ptr<LPWSTR, LocalFreeDeleter> wide(::CommandLineToArgvW(::GetCommandLineW(), &count));
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) arguments.push_back(Utf8FromWide(wide.get()[i]));
  return arguments;
}

bool IsTerminal(ConsoleStream stream) {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(StandardHandleId(stream)), &mode) != 0;
}

bool CanDrawProgress() {
  return IsTerminal(ConsoleStream::kError) && EnvironmentValue("TERM").value_or("") != "dumb";
}

int TerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info) == 0) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

std::optional<std::string> ReadHiddenLine() {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (::GetConsoleMode(input, &mode) == 0) {
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  std::wstring line;
  bool ended = false;
  {
    ConsoleModeRestorer restore(input, mode);
    hiddenInput.store(input);
    modeBeforeHiddenRead.store(mode);
    ::SetConsoleCtrlHandler(OnControlAtPrompt, TRUE);
    ::SetConsoleMode(input, (mode | ENABLE_LINE_INPUT) & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    wchar_t buffer[256];
    for (;;) {
      DWORD read = 0;
      if (::ReadConsoleW(input, buffer, 256, &read, nullptr) == 0 || read == 0) {
        ended = line.empty();
        break;
      }
      line.append(buffer, read);
      if (line.find(L'\n') != std::wstring::npos) break;
    }
    ::SetConsoleCtrlHandler(OnControlAtPrompt, FALSE);
    hiddenInput.store(nullptr);
  }
  std::cerr << '\n';  // the Enter key the console did not show
  if (ended) return std::nullopt;
  const size_t end = line.find_first_of(L"\r\n");
  if (end != std::wstring::npos) line.resize(end);
  return Utf8FromWide(line);
}

}  // namespace kitspan
