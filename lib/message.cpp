/*
 * Maps the buttons of a message box to answers and answers to button texts. The answer lists stand
 * in left-to-right order, so a button's number is its place in the list.
 */
#include "lib/message.h"

#include <initializer_list>

namespace kitspan {

MessageAnswer AnswerOfButton(MessageButtons buttons, int button) {
  using A = MessageAnswer;
  auto pick = [button](std::initializer_list<A> answers) {
    // Numbers count from 1: with kYesNo, 2 gives index 1, kNo, while 0 or 3 falls back to index 0,
    // kYes.
    int index = (button >= 1 && button <= static_cast<int>(answers.size())) ? button - 1 : 0;
    return *(answers.begin() + index);
  };
  switch (buttons) {
    case MessageButtons::kOk: return A::kOk;
    case MessageButtons::kOkCancel: return pick({A::kOk, A::kCancel});
    case MessageButtons::kYesNo: return pick({A::kYes, A::kNo});
    case MessageButtons::kYesNoCancel: return pick({A::kYes, A::kNo, A::kCancel});
    case MessageButtons::kRetryCancel: return pick({A::kRetry, A::kCancel});
    case MessageButtons::kAbortRetryIgnore: return pick({A::kAbort, A::kRetry, A::kIgnore});
  }
  // Reached only by a value outside the enumerators, as each of them returns above.
  return A::kOk;
}

const char* ButtonText(MessageAnswer answer) {
  switch (answer) {
    case MessageAnswer::kOk: return "OK";
    case MessageAnswer::kCancel: return "Cancel";
    case MessageAnswer::kYes: return "Yes";
    case MessageAnswer::kNo: return "No";
    case MessageAnswer::kRetry: return "Retry";
    case MessageAnswer::kAbort: return "Abort";
    case MessageAnswer::kIgnore: return "Ignore";
  }
  return "OK";
}

void MessageBoxes::Tell(const std::string& text, const std::string& title, MessageIcon icon) {
  // The answer is dropped, since OK is the only one.
  ShowMessage(Message{text, title, icon, MessageButtons::kOk, 1});
}

}  // namespace kitspan
