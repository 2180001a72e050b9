// Questions and answers on the console, in the safe form: only a Yes typed
// by the user counts as Yes.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

namespace kitspan {

// One line of `in` without its ending, "\n" or "\r\n" (a Windows console, or
// standard input in binary mode, keeps the "\r"); nothing at the end of the
// input.
std::optional<std::string> ReadAnswerLine(std::istream& in);

// Writes `question` and " [y/N] " to `err` and reads one answer from `in`:
// true for "y" or "yes" in any case, with spaces around it allowed; false
// for Enter alone, any other answer and the end of the input.
bool ConfirmOnConsole(std::istream& in, std::ostream& err, const std::string& question);

}  // namespace kitspan
