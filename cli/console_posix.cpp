#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <iterator>

#include "cli/console.h"
#include "lib/platform.h"

namespace kitspan {
namespace {

// The terminal's settings from before EchoOff, for the handler that puts
// them back when a signal ends the program at the prompt.
termios terminalBeforeEchoOff{};

// The signals that end a program by default and can come at a prompt:
// Ctrl-C, Ctrl-\\, a closed terminal, kill.
constexpr int kEndingSignals[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};

void RestoreTerminalAndEnd(int signal) {
  ::tcsetattr(STDIN_FILENO, TCSANOW, &terminalBeforeEchoOff);
  const char newline = '\n';  // the prompt's line ends, as Enter would end it
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, &newline, 1);
  // SA_RESETHAND has put the default action back; the signal raised again
  // comes when the handler returns and ends the program as it would have.
  ::raise(signal);
}

// Turns the terminal's echo off for its lifetime. However the program
// leaves the prompt, the terminal gets its echo back: at the end of the
// line or of the input, by an exception, or by a signal that ends it.
class EchoOff {
 public:
  EchoOff() {
    active_ = ::tcgetattr(STDIN_FILENO, &saved_) == 0;
    if (!active_) return;
    terminalBeforeEchoOff = saved_;
    struct sigaction action {};
    action.sa_handler = RestoreTerminalAndEnd;
    sigemptyset(&action.sa_mask);
    for (const int signal : kEndingSignals) sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESETHAND;
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
      // A signal the program was started to ignore (nohup) stays ignored.
      struct sigaction before {};
      ::sigaction(kEndingSignals[i], nullptr, &before);
      handled_[i] = before.sa_handler == SIG_DFL &&
                    ::sigaction(kEndingSignals[i], &action, &savedActions_[i]) == 0;
    }
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // What was typed before the prompt came (the terminal has shown it) is
    // kept and read as the password, as if typed after it.
    active_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
  ~EchoOff() {
    if (active_) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
      if (handled_[i]) ::sigaction(kEndingSignals[i], &savedActions_[i], nullptr);
    }
  }

 private:
  termios saved_{};
  bool active_ = false;
  struct sigaction savedActions_[std::size(kEndingSignals)]{};
  bool handled_[std::size(kEndingSignals)] = {};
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

// Output to a pipe whose reader has gone (`kitspan-cli ... | head -1`) is
// output not written, which the program reports with exit status 1, as for
// a full disk; the signal would end it without a word.
PreparedConsole::PreparedConsole() { ::signal(SIGPIPE, SIG_IGN); }
PreparedConsole::~PreparedConsole() = default;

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

bool IsTerminal(ConsoleStream stream) {
  switch (stream) {
    case ConsoleStream::kInput: return ::isatty(STDIN_FILENO) == 1;
    case ConsoleStream::kOutput: return ::isatty(STDOUT_FILENO) == 1;
    case ConsoleStream::kError: return ::isatty(STDERR_FILENO) == 1;
  }
  return false;
}

bool CanDrawProgress() {
  return IsTerminal(ConsoleStream::kError) && EnvironmentValue("TERM").value_or("") != "dumb";
}

int TerminalColumns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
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
