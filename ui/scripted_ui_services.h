// ScriptedUiServices: the UiServices of tests. It records every message,
// form, pop-up menu and file dialog shown and answers from a script:
// - a message takes the next queued answer; with none left, the default
//   button, as a user pressing Enter would;
// - a modal form runs the script given for its name (OnModal), which plays
//   the user, and is closed afterwards if the script left it open; a form
//   with no script is closed at once, as by its close box;
// - ProcessPendingEvents runs the queued events (QueueEvent), so that a test
//   can press a button in the middle of a long operation;
// - a pop-up menu chooses the next queued item name ("" chooses nothing);
// - the file dialog gives the next queued file, or nothing.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ui/ui_services.h"

namespace kitspan {

class ScriptedUiServices : public UiServices {
 public:
  MessageAnswer ShowMessage(const Message& message) override;
  void ShowModal(Form& form, Form* owner) override;
  void ShowForm(Form& form) override;
  void ProcessPendingEvents() override;
  // Kept until the next ProcessPendingEvents, as a posted message would be.
  void PostToUiThread(std::function<void()> task) override;
  void SetHourglass(bool hourglass) override { hourglass_ = hourglass; }
  void PopupMenu(Form& owner, Menu& menu) override;
  std::optional<std::string> ChooseFile(const FileQuestion& question, Form* owner) override;
  // Answered from the same queue of files as ChooseFile.
  std::optional<std::string> ChooseSaveFile(const FileQuestion& question, Form* owner) override {
    return ChooseFile(question, owner);
  }
  Status OpenDocument(const std::string& target) override;
  Status PrintRichText(Form& form, Control& richText) override;

  // The next message is answered with `answer`.
  void QueueAnswer(MessageAnswer answer) { answers_.push_back(answer); }
  // What the user does while the modal form named `formName` is open.
  void OnModal(const std::string& formName, std::function<void(Form&)> script) {
    modalScripts_[formName] = std::move(script);
  }
  // Runs at the next ProcessPendingEvents.
  void QueueEvent(std::function<void()> event) { events_.push_back(std::move(event)); }
  // The next pop-up menu chooses the item so named ("" for none).
  void QueueMenuChoice(std::string item) { menuChoices_.push_back(std::move(item)); }
  void QueueFileChoice(std::optional<std::string> file) { files_.push_back(std::move(file)); }

  const std::vector<Message>& shown() const { return shown_; }
  // The texts of the messages shown, in order.
  std::vector<std::string> shownTexts() const;
  void Clear() { shown_.clear(); }

  // Names of the forms shown modally, with their owners' names ("" none).
  struct ModalShow {
    std::string form;
    std::string owner;
    friend bool operator==(const ModalShow&, const ModalShow&) = default;
  };
  const std::vector<ModalShow>& modalShows() const { return modalShows_; }
  const std::vector<std::string>& formsShown() const { return formsShown_; }
  // Names of the menus popped up.
  const std::vector<std::string>& menusShown() const { return menusShown_; }
  const std::vector<FileQuestion>& fileQuestions() const { return fileQuestions_; }
  const std::vector<std::string>& documentsOpened() const { return documentsOpened_; }
  // "form.control" of each rich-text box printed.
  const std::vector<std::string>& printed() const { return printed_; }
  int pendingEventCalls() const { return pendingEventCalls_; }
  bool hourglass() const { return hourglass_; }

 private:
  std::deque<MessageAnswer> answers_;
  std::vector<Message> shown_;
  std::map<std::string, std::function<void(Form&)>> modalScripts_;
  std::vector<ModalShow> modalShows_;
  std::vector<std::string> formsShown_;
  std::deque<std::function<void()>> events_;
  std::mutex postedMutex_;
  std::deque<std::function<void()>> posted_;  // from any thread
  std::deque<std::string> menuChoices_;
  std::vector<std::string> menusShown_;
  std::deque<std::optional<std::string>> files_;
  std::vector<FileQuestion> fileQuestions_;
  std::vector<std::string> documentsOpened_;
  std::vector<std::string> printed_;
  int pendingEventCalls_ = 0;
  bool hourglass_ = false;
};

}  // namespace kitspan
