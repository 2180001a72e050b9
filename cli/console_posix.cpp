#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "cli/console.h"

namespace kitspan {
namespace {

// Turns the terminal's echo off for its lifetime.
class EchoOff {
 public:
  EchoOff() {
    active_ = ::tcgetattr(STDIN_FILENO, &saved_) == 0;
    if (!active_) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
  ~EchoOff() {
    if (active_) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
  }

 private:
  termios saved_{};
  bool active_ = false;
};

std::optional<std::string> ReadLine() {
  std::string line;
  if (!std::getline(std::cin, line)) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

void PrepareConsole() {}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

bool IsTerminal(ConsoleStream stream) {
  switch (stream) {
    case ConsoleStream::kInput: return ::isatty(STDIN_FILENO) == 1;
    case ConsoleStream::kOutput: return ::isatty(STDOUT_FILENO) == 1;
    case ConsoleStream::kError: return ::isatty(STDERR_FILENO) == 1;
  }
  return false;
}

std::optional<std::string> ReadHiddenLine() {
  if (!IsTerminal(ConsoleStream::kInput)) return ReadLine();
  std::optional<std::string> line;
  {
    EchoOff quiet;
    line = ReadLine();
  }
  std::cerr << '\n';  // the Enter key the terminal did not show
  return line;
}

}  // namespace kitspan
