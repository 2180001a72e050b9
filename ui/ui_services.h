// UiServices: how the program asks the user something or tells the user
// something. The main window implements it over Win32 (Win32UiServices),
// kitspan-cli over the console (ConsoleUiServices), and tests over a script
// (ScriptedUiServices, ui/scripted_ui_services.h).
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

class UiServices {
 public:
  virtual ~UiServices() = default;

  // Shows the message modally and returns the button the user pressed.
  virtual MessageAnswer ShowMessage(const Message& message) = 0;

  // A message with only an OK button.
  void Tell(const std::string& text, const std::string& title,
            MessageIcon icon = MessageIcon::kInformation);
};

}  // namespace kitspan
