#include "ui/frm_please_wait.h"

namespace kitspan {

FrmPleaseWait::FrmPleaseWait()
    : Form("frmPleaseWait", 4800, 840),
      lblMessage(Add(ControlKind::kLabel, "lblMessage", {240, 300, 4320, 255})) {
  SetCaption("Please Wait");
  showInTaskbar = false;
  centred = true;
  // The wait ends when what it waits for ends, not by the close box.
  onCloseRequest = [] { return false; };
}

PleaseWait::PleaseWait(UiServices& ui, const std::string& text)
    : ui_(ui), form_(std::make_unique<FrmPleaseWait>()) {
  form_->lblMessage.SetText(text);
  ui_.ShowForm(*form_);
  ui_.Repaint(*form_);
}

PleaseWait::~PleaseWait() { form_->Close(); }

void PleaseWait::SetText(const std::string& text) {
  form_->lblMessage.SetText(text);
  ui_.Repaint(*form_);
}

}  // namespace kitspan
