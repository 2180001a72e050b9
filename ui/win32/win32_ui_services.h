// Win32UiServices: UiServices over real Win32 message boxes, owned by the
// program's main window once it exists (windows build only).
#pragma once

#include "ui/ui_services.h"

struct HWND__;

namespace kitspan {

class Win32UiServices : public UiServices {
 public:
  // The owner of the boxes; nullptr until the main window exists.
  void SetOwner(HWND__* owner) { owner_ = owner; }

  MessageAnswer ShowMessage(const Message& message) override;

 private:
  HWND__* owner_ = nullptr;
};

// The MessageBoxW style flags for a message (exposed for tests).
unsigned MessageBoxStyleOf(const Message& message);
// The answer for a MessageBoxW result (IDOK, IDCANCEL, ...).
MessageAnswer AnswerOfMessageBoxResult(int result);

}  // namespace kitspan
