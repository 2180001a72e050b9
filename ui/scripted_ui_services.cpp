/*
 * Plays the user for tests by pairing queues with records. A call that shows something appends to
 * its record first, and a call that needs an answer then takes the front of its queue, so a test
 * fills the queues before it starts the operation. Only the posted tasks are locked, since they
 * alone may come from another thread.
 */
#include "ui/scripted_ui_services.h"

#include "ui/form.h"

namespace kitspan {

MessageAnswer ScriptedUiServices::ShowMessage(const Message& message) {
  shown_.push_back(message);
  if (answers_.empty()) return AnswerOfButton(message.buttons, message.defaultButton);
  // A queued answer is returned as it is, even when the message offers no such button.
  MessageAnswer answer = answers_.front();
  answers_.pop_front();
  return answer;
}

void ScriptedUiServices::ShowModal(Form& form, Form* owner) {
  modalShows_.push_back(ModalShow{form.name(), owner ? owner->name() : std::string()});
  const auto script = modalScripts_.find(form.name());
  // The second test skips an empty function stored for the name, since calling one throws.
  if (script != modalScripts_.end() && script->second) script->second(form);
  // The form may refuse the request; Close then ends it regardless.
  form.RequestClose();
  if (!form.closed()) form.Close();
}

void ScriptedUiServices::PostToUiThread(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(postedMutex_);
  posted_.push_back(std::move(task));
}

void ScriptedUiServices::ShowForm(Form& form) { formsShown_.push_back(form.name()); }

void ScriptedUiServices::ProcessPendingEvents() {
  ++pendingEventCalls_;
  // Events queued by these events wait for the next call, as posted
  // messages would.
  std::deque<std::function<void()>> events;
  {
    // The lock covers only the swap, so a task that posts another one does not deadlock.
    std::lock_guard<std::mutex> lock(postedMutex_);
    events.swap(posted_);
  }
  // Posted tasks run before the events the test queued.
  for (auto& event : events_) events.push_back(std::move(event));
  events_.clear();
  for (auto& event : events) event();
}

void ScriptedUiServices::PopupMenu(Form&, Menu& menu, const Control*) {
  menusShown_.push_back(menu.name);
  if (menuChoices_.empty()) return;
  const std::string choice = menuChoices_.front();
  // The choice is used up even when no item matches it.
  menuChoices_.pop_front();
  for (MenuItem& item : menu.items) {
    if (item.name == choice && item.enabled && item.visible && item.onClick) item.onClick();
  }
}

std::optional<std::string> ScriptedUiServices::ChooseFile(const FileQuestion& question, Form*) {
  fileQuestions_.push_back(question);
  if (files_.empty()) return std::nullopt;
  std::optional<std::string> file = files_.front();
  files_.pop_front();
  return file;
}

Status ScriptedUiServices::OpenDocument(const std::string& target) {
  documentsOpened_.push_back(target);
  return Status::Ok();
}

Status ScriptedUiServices::PrintRichText(Form& form, Control& richText) {
  printed_.push_back(form.name() + "." + richText.name());
  return Status::Ok();
}

std::vector<std::string> ScriptedUiServices::shownTexts() const {
  std::vector<std::string> texts;
  for (const Message& message : shown_) texts.push_back(message.text);
  return texts;
}

}  // namespace kitspan
