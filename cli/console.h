// What kitspan-cli needs of the console it runs in. Windows hands the program
// its arguments and environment as UTF-16 and shows console text in a code
// page; these functions give the rest of the program UTF-8 on every platform.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kitspan {

// While it lives, the console shows UTF-8, and the standard streams' bytes
// stay as written (no "\r\n" added on Windows), so that an export written to
// standard output is byte for byte the export written to a file. When it
// ends, or a second Ctrl-C ends the program, the console has its code pages
// back (the console outlives the program). Output to a pipe that was closed
// fails as output to a full disk does, rather than ending the program by a
// signal. Make one, first.
class PreparedConsole {
 public:
  PreparedConsole();
  ~PreparedConsole();
  PreparedConsole(const PreparedConsole&) = delete;
  PreparedConsole& operator=(const PreparedConsole&) = delete;
};

// The program's arguments as UTF-8, the program name first.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

enum class ConsoleStream { kInput, kOutput, kError };

// True when the stream is an interactive terminal rather than a file or pipe.
bool IsTerminal(ConsoleStream stream);

// True when a progress bar can be drawn on standard error: it is a terminal,
// and TERM does not say "dumb".
bool CanDrawProgress();

// The width of the terminal standard error shows on, in columns; 0 when it
// is not a terminal or does not say.
int TerminalColumns();

// One line of standard input without its line ending; nothing when the input
// has ended. When the input is a terminal the typed characters are not shown.
std::optional<std::string> ReadHiddenLine();

// While an object of this class lives, the first Ctrl-C (on Windows also
// Ctrl-Break) does not end the program: it only makes Requested() true, so
// that a run can stop after the document in hand and store what it did. A
// second one ends the program as usual. One object at a time.
class InterruptAsStop {
 public:
  InterruptAsStop();
  ~InterruptAsStop();
  InterruptAsStop(const InterruptAsStop&) = delete;
  InterruptAsStop& operator=(const InterruptAsStop&) = delete;

  // True once Ctrl-C was pressed since the object was made.
  static bool Requested();
};

}  // namespace kitspan
