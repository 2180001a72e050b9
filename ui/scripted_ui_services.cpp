#include "ui/scripted_ui_services.h"

namespace kitspan {

MessageAnswer ScriptedUiServices::ShowMessage(const Message& message) {
  shown_.push_back(message);
  if (answers_.empty()) return AnswerOfButton(message.buttons, message.defaultButton);
  MessageAnswer answer = answers_.front();
  answers_.pop_front();
  return answer;
}

std::vector<std::string> ScriptedUiServices::shownTexts() const {
  std::vector<std::string> texts;
  for (const Message& message : shown_) texts.push_back(message.text);
  return texts;
}

}  // namespace kitspan
