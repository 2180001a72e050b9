// ScriptedUiServices: the UiServices of tests. It records every message shown
// and answers from a script; with the script used up it presses the default
// button, as a user pressing Enter would.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "ui/ui_services.h"

namespace kitspan {

class ScriptedUiServices : public UiServices {
 public:
  MessageAnswer ShowMessage(const Message& message) override;

  // The next message is answered with `answer`.
  void QueueAnswer(MessageAnswer answer) { answers_.push_back(answer); }

  const std::vector<Message>& shown() const { return shown_; }
  // The texts of the messages shown, in order.
  std::vector<std::string> shownTexts() const;
  void Clear() { shown_.clear(); }

 private:
  std::deque<MessageAnswer> answers_;
  std::vector<Message> shown_;
};

}  // namespace kitspan
