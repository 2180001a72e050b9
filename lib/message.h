// Message: what the program tells or asks the user in a message box, and
// MessageBoxes, whatever shows one. It sits below the windows so that the
// engine and kitspan-cli can ask a question with no window code at all:
// UiServices (ui/ui_services.h) is one, and shows them in the program's
// windows, on the console or from a test's script.
#pragma once

#include <string>

namespace kitspan {

enum class MessageIcon { kNone, kInformation, kExclamation, kQuestion, kCritical };

enum class MessageButtons { kOk, kOkCancel, kYesNo, kYesNoCancel, kRetryCancel, kAbortRetryIgnore };

enum class MessageAnswer { kOk, kCancel, kYes, kNo, kRetry, kAbort, kIgnore };

struct Message {
  std::string text;  // may hold several lines, separated by "\n"
  std::string title;
  MessageIcon icon = MessageIcon::kNone;
  MessageButtons buttons = MessageButtons::kOk;
  int defaultButton = 1;  // 1 to 3, counted from the left
};

// The answer that pressing button number `button` (1 to 3) gives; the first
// button for a number the buttons do not have.
MessageAnswer AnswerOfButton(MessageButtons buttons, int button);

// The texts of the buttons, left to right: "OK", "Cancel", "Yes", ...
const char* ButtonText(MessageAnswer answer);

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;

  // Shows the message modally and returns the button the user pressed.
  virtual MessageAnswer ShowMessage(const Message& message) = 0;

  // A message with only an OK button.
  void Tell(const std::string& text, const std::string& title,
            MessageIcon icon = MessageIcon::kInformation);
};

}  // namespace kitspan
