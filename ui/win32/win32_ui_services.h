// Win32UiServices: UiServices over real Win32 windows (windows build only):
// message boxes owned by the main window, forms rendered by FormWindow, a
// real message pump, the hourglass, TrackPopupMenu, the common file dialog
// and ShellExecute.
#pragma once

#include <memory>
#include <vector>

#include "ui/ui_services.h"

struct HWND__;

namespace kitspan {

class FormWindow;

class Win32UiServices : public UiServices {
 public:
  Win32UiServices();
  ~Win32UiServices() override;

  MessageAnswer ShowMessage(const Message& message) override;
  void ShowModal(Form& form, Form* owner) override;
  void ShowForm(Form& form) override;
  void ProcessPendingEvents() override;
  void PostToUiThread(std::function<void()> task) override;
  void Repaint(Form& form) override;
  void SetHourglass(bool hourglass) override;
  void PopupMenu(Form& owner, Menu& menu, const Control* button = nullptr) override;
  std::optional<std::string> ChooseFile(const FileQuestion& question, Form* owner) override;
  std::optional<std::string> ChooseSaveFile(const FileQuestion& question, Form* owner) override;
  Status OpenDocument(const std::string& target) override;
  Status PrintRichText(Form& form, Control& richText) override;

  // Runs the message loop until `form` has closed or the program is asked to
  // quit. False when it ended by a quit request (PostQuitMessage).
  bool RunUntilClosed(Form& form);

  // The window that shows `form`; null when it is not shown.
  static FormWindow* WindowOf(const Form& form);

  bool hourglass() const { return hourglass_; }

 private:
  HWND__* owner_ = nullptr;
  HWND__* postWindow_ = nullptr;  // receives the tasks of PostToUiThread
  bool hourglass_ = false;
  std::vector<std::unique_ptr<FormWindow>> windows_;  // forms shown by ShowForm
};

// The MessageBoxW style flags for a message (exposed for tests).
unsigned MessageBoxStyleOf(const Message& message);
// The answer for a MessageBoxW result (IDOK, IDCANCEL, ...).
MessageAnswer AnswerOfMessageBoxResult(int result);
// The filter string of GetOpenFileNameW: description NUL pattern NUL ... NUL.
std::wstring FileFilterOf(const FileQuestion& question);

}  // namespace kitspan
