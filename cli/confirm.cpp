/*
 * Reads one line as an answer and treats everything but a clear yes as no; the prompt is flushed
 * first so that it shows before the read waits.
 */
#include "cli/confirm.h"

#include <istream>
#include <ostream>

#include "lib/text.h"

namespace kitspan {

std::optional<std::string> ReadAnswerLine(std::istream& in) {
  std::string line;
  // A last line without an ending still counts as an answer.
  if (!std::getline(in, line)) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

bool ConfirmOnConsole(std::istream& in, std::ostream& err, const std::string& question) {
  err << question << " [y/N] " << std::flush;
  const std::optional<std::string> answer = ReadAnswerLine(in);
  if (!answer) {
    err << "\n";  // the question's line ends even when no answer came
    return false;
  }
  const std::string word = ToLowerAscii(TrimSpaces(*answer));
  return word == "y" || word == "yes";
}

}  // namespace kitspan
