// UiServices: how the program asks the user something or tells the user
// something, and how it shows its windows (forms, ui/form.h). Kitspan.exe
// implements it over Win32 (Win32UiServices), kitspan-cli over the console
// (ConsoleUiServices, which shows no windows), and tests over a script
// (ScriptedUiServices, ui/scripted_ui_services.h).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/message.h"
#include "lib/status.h"

namespace kitspan {

class Control;
class Form;
struct Menu;

// The common file dialog's question.
struct FileQuestion {
  std::string title;
  // Pairs of a description and its patterns: {"Sage Data Files (Setup.dta)", "setup.dta"}.
  std::vector<std::pair<std::string, std::string>> filters;
  std::string initialFolder;  // empty: where the dialog was last
  std::string fileName;       // the save dialog: the name it offers
};

// Message boxes (MessageBoxes, lib/message.h) and the program's windows.
class UiServices : public MessageBoxes {
 public:
  // Everything below does nothing where there are no windows (the console):
  // no form is shown, no event is pending, no file is chosen.

  // Shows `form` modally, owned by `owner` (null: by nobody): the owner takes
  // no input until the form has closed (Form::Close), and the call returns
  // then. REQUIRES: the form is not shown already.
  virtual void ShowModal(Form& form, Form* owner);
  // Shows `form` as a normal window and returns at once; it stays until it
  // closes.
  virtual void ShowForm(Form& form);
  // Runs `task` on the user-interface thread, from its message loop, once
  // the events already pending have run. May be called from any thread.
  // Where there is no message loop (the console) it runs at once.
  virtual void PostToUiThread(std::function<void()> task);
  // Paints the form's window now, without running any other event (for a
  // window shown during a wait that lets no events run).
  virtual void Repaint(Form& form);
  // Lets the pending window events run: repaints, clicks, key presses.
  // Returns when none is left; the handlers of those events run inside.
  virtual void ProcessPendingEvents();
  // The hourglass mouse pointer over the program's windows while true.
  virtual void SetHourglass(bool hourglass);
  // Pops `menu` (one of owner.menus) up at the mouse position and runs the
  // handler of the item chosen, if any, before returning. `button`, when
  // given, is the control that opens it: opened from the keyboard (the mouse
  // is not over it), the menu drops down from it instead.
  virtual void PopupMenu(Form& owner, Menu& menu, const Control* button = nullptr);
  // The common file dialog for opening a file: the file chosen, nothing when
  // the user cancelled.
  virtual std::optional<std::string> ChooseFile(const FileQuestion& question, Form* owner);
  // The common file dialog for saving a file: the file named (the user was
  // asked before an existing one is replaced), nothing when cancelled.
  virtual std::optional<std::string> ChooseSaveFile(const FileQuestion& question, Form* owner);
  // The common print dialog, then the rich-text box's document printed on
  // the printer chosen there; success also when the user cancelled.
  virtual Status PrintRichText(Form& form, Control& richText);
  // Opens a document, or a web or mail address, with the program the
  // system has for it.
  virtual Status OpenDocument(const std::string& target);
};

}  // namespace kitspan
