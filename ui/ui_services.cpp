#include "ui/ui_services.h"

#include "ui/form.h"

namespace kitspan {

MessageAnswer AnswerOfButton(MessageButtons buttons, int button) {
  using A = MessageAnswer;
  auto pick = [button](std::initializer_list<A> answers) {
    int index = (button >= 1 && button <= static_cast<int>(answers.size())) ? button - 1 : 0;
    return *(answers.begin() + index);
  };
  switch (buttons) {
    case MessageButtons::kOk: return A::kOk;
    case MessageButtons::kOkCancel: return pick({A::kOk, A::kCancel});
    case MessageButtons::kYesNo: return pick({A::kYes, A::kNo});
    case MessageButtons::kYesNoCancel: return pick({A::kYes, A::kNo, A::kCancel});
    case MessageButtons::kRetryCancel: return pick({A::kRetry, A::kCancel});
    case MessageButtons::kAbortRetryIgnore: return pick({A::kAbort, A::kRetry, A::kIgnore});
  }
  return A::kOk;
}

const char* ButtonText(MessageAnswer answer) {
  switch (answer) {
    case MessageAnswer::kOk: return "OK";
    case MessageAnswer::kCancel: return "Cancel";
    case MessageAnswer::kYes: return "Yes";
    case MessageAnswer::kNo: return "No";
    case MessageAnswer::kRetry: return "Retry";
    case MessageAnswer::kAbort: return "Abort";
    case MessageAnswer::kIgnore: return "Ignore";
  }
  return "OK";
}

void UiServices::ShowModal(Form&, Form*) {}
void UiServices::ShowForm(Form&) {}
void UiServices::ProcessPendingEvents() {}
void UiServices::Repaint(Form&) {}
void UiServices::PostToUiThread(std::function<void()> task) { task(); }
void UiServices::SetHourglass(bool) {}
void UiServices::PopupMenu(Form&, Menu&) {}
std::optional<std::string> UiServices::ChooseFile(const FileQuestion&, Form*) {
  return std::nullopt;
}
std::optional<std::string> UiServices::ChooseSaveFile(const FileQuestion&, Form*) {
  return std::nullopt;
}
Status UiServices::PrintRichText(Form&, Control&) {
  return Status::Error("There is no printer to print on here");
}
Status UiServices::OpenDocument(const std::string& target) {
  return Status::Error("Cannot open " + target + ": there is no desktop to open it on");
}

void UiServices::Tell(const std::string& text, const std::string& title, MessageIcon icon) {
  ShowMessage(Message{text, title, icon, MessageButtons::kOk, 1});
}

}  // namespace kitspan
