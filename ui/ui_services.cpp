/*
 * Gives the behaviour of a user interface without windows, which an implementation inherits
 * wherever it does not override. Calls that show something return at once, file questions come
 * back as cancelled, and printing or opening a document fails with a text for the user.
 */
#include "ui/ui_services.h"

#include "ui/form.h"

namespace kitspan {

void UiServices::ShowModal(Form&, Form*) {}
void UiServices::ShowForm(Form&) {}
void UiServices::ProcessPendingEvents() {}
void UiServices::Repaint(Form&) {}
// The task runs on the calling thread.
void UiServices::PostToUiThread(std::function<void()> task) { task(); }
void UiServices::SetHourglass(bool) {}
void UiServices::PopupMenu(Form&, Menu&, const Control*) {}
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

}  // namespace kitspan
