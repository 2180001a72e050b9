#include "ui/win32/win32_ui_services.h"

#include <windows.h>

#include "lib/utf16.h"

namespace kitspan {

unsigned MessageBoxStyleOf(const Message& message) {
  unsigned style = MB_SETFOREGROUND;
  switch (message.buttons) {
    case MessageButtons::kOk: style |= MB_OK; break;
    case MessageButtons::kOkCancel: style |= MB_OKCANCEL; break;
    case MessageButtons::kYesNo: style |= MB_YESNO; break;
    case MessageButtons::kYesNoCancel: style |= MB_YESNOCANCEL; break;
    case MessageButtons::kRetryCancel: style |= MB_RETRYCANCEL; break;
    case MessageButtons::kAbortRetryIgnore: style |= MB_ABORTRETRYIGNORE; break;
  }
  switch (message.icon) {
    case MessageIcon::kNone: break;
    case MessageIcon::kInformation: style |= MB_ICONINFORMATION; break;
    case MessageIcon::kExclamation: style |= MB_ICONEXCLAMATION; break;
    case MessageIcon::kQuestion: style |= MB_ICONQUESTION; break;
    case MessageIcon::kCritical: style |= MB_ICONERROR; break;
  }
  switch (message.defaultButton) {
    case 2: style |= MB_DEFBUTTON2; break;
    case 3: style |= MB_DEFBUTTON3; break;
    default: style |= MB_DEFBUTTON1; break;
  }
  return style;
}

MessageAnswer AnswerOfMessageBoxResult(int result) {
  switch (result) {
    case IDCANCEL: return MessageAnswer::kCancel;
    case IDYES: return MessageAnswer::kYes;
    case IDNO: return MessageAnswer::kNo;
    case IDRETRY: return MessageAnswer::kRetry;
    case IDABORT: return MessageAnswer::kAbort;
    case IDIGNORE: return MessageAnswer::kIgnore;
    default: return MessageAnswer::kOk;
  }
}

MessageAnswer Win32UiServices::ShowMessage(const Message& message) {
  const int result = MessageBoxW(owner_, WideFromUtf8(message.text).c_str(),
                                 WideFromUtf8(message.title).c_str(), MessageBoxStyleOf(message));
  if (result != 0) return AnswerOfMessageBoxResult(result);
  // A box that could not be shown takes the cautious answer: Cancel, else No.
  MessageAnswer cautious = AnswerOfButton(message.buttons, 1);
  for (int button = 1; button <= 3; ++button) {
    MessageAnswer answer = AnswerOfButton(message.buttons, button);
    if (answer == MessageAnswer::kCancel) return answer;
    if (answer == MessageAnswer::kNo) cautious = answer;
  }
  return cautious;
}

}  // namespace kitspan
