#include "ui/console_ui_services.h"

#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "lib/text.h"

namespace kitspan {
namespace {

// Tries button numbers 1 to 3 and stops once the first answer comes back, which marks a number
// past the last button. Two buttons therefore give two entries.
std::vector<MessageAnswer> AnswersOf(MessageButtons buttons) {
  std::vector<MessageAnswer> answers;
  for (int button = 1; button <= 3; ++button) {
    MessageAnswer answer = AnswerOfButton(buttons, button);
    if (button > 1 && answer == answers.front()) break;  // fewer buttons than three
    answers.push_back(answer);
  }
  return answers;
}

// The text as the console shows it: a line break that only wrapped a
// sentence to fit a message box (the line ends without a stop, colon or
// question mark, and the next begins in lower case) becomes a space, since a
// terminal wraps at its own width.
std::string Unwrapped(const std::string& text) {
  std::string joined = text;
  for (size_t at = joined.find('\n'); at != std::string::npos; at = joined.find('\n', at + 1)) {
    const char before = at > 0 ? joined[at - 1] : '\n';
    const char after = at + 1 < joined.size() ? joined[at + 1] : '\n';
    const bool sentenceGoesOn = before != '\n' && std::string_view(".:!?").find(before) ==
                                                       std::string_view::npos;
    if (sentenceGoesOn && after >= 'a' && after <= 'z') joined[at] = ' ';
  }
  return joined;
}

}  // namespace

ConsoleUiServices::ConsoleUiServices(std::istream& in, std::ostream& out, bool interactive)
    : in_(in), out_(out), interactive_(interactive) {}

MessageAnswer ConsoleUiServices::ShowMessage(const Message& message) {
  out_ << (message.title.empty() ? std::string() : message.title + ": ") << Unwrapped(message.text)
       << "\n";
  const std::vector<MessageAnswer> answers = AnswersOf(message.buttons);
  const MessageAnswer fallback = AnswerOfButton(message.buttons, message.defaultButton);
  if (answers.size() == 1) return answers.front();
  if (fixedAnswer_) {
    for (MessageAnswer answer : answers) {
      if (answer == *fixedAnswer_) return answer;
    }
    return fallback;
  }
  if (!interactive_) return fallback;
  for (;;) {
    out_ << "[";
    for (size_t i = 0; i < answers.size(); ++i) {
      out_ << (i ? "/" : "") << ButtonText(answers[i]);
    }
    out_ << "] (default " << ButtonText(fallback) << ") " << std::flush;
    std::string line;
    if (!std::getline(in_, line)) return fallback;
    // A Windows console (and input in binary mode) ends the line in "\r\n".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string typed = ToLowerAscii(TrimSpaces(line));
    if (typed.empty()) return fallback;
    for (MessageAnswer answer : answers) {
      const std::string name = ToLowerAscii(ButtonText(answer));
      if (typed == name || (typed.size() == 1 && typed[0] == name[0])) return answer;
    }
  }
}

}  // namespace kitspan
