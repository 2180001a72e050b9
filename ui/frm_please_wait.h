// frmPleaseWait: a small window with one line of text, shown while the
// program waits for something the user cannot hurry (a login, loading the
// quick access list).
#pragma once

#include <memory>
#include <string>

#include "ui/form.h"
#include "ui/ui_services.h"

namespace kitspan {

class FrmPleaseWait : public Form {
 public:
  FrmPleaseWait();
  Control& lblMessage;
};

// Shows frmPleaseWait with a text for as long as the object lives, painted
// at once (no other event runs meanwhile). Where no windows are shown (the
// console, tests) it only keeps the text.
class PleaseWait {
 public:
  PleaseWait(UiServices& ui, const std::string& text);
  ~PleaseWait();
  PleaseWait(const PleaseWait&) = delete;
  PleaseWait& operator=(const PleaseWait&) = delete;

  void SetText(const std::string& text);
  const FrmPleaseWait& form() const { return *form_; }

 private:
  UiServices& ui_;
  std::unique_ptr<FrmPleaseWait> form_;
};

}  // namespace kitspan
