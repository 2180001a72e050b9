#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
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

std::atomic<bool> interrupted{false};
struct sigaction savedInterrupt {};

void OnInterrupt(int) { interrupted.store(true); }

}  // namespace

void PrepareConsole() {}

InterruptAsStop::InterruptAsStop() {
  interrupted.store(false);
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // The handler is taken down as it runs: the second Ctrl-C ends the program.
  action.sa_flags = SA_RESETHAND;
  ::sigaction(SIGINT, &action, &savedInterrupt);
}

InterruptAsStop::~InterruptAsStop() { ::sigaction(SIGINT, &savedInterrupt, nullptr); }

bool InterruptAsStop::Requested() { return interrupted.load(); }

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

std::optional<std::string> EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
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
