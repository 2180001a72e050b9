// ConsoleUiServices: the UiServices of kitspan-cli. A message is written to
// the error stream as "title: text". A question is asked on the input stream
// when it is interactive; otherwise, or when the input ends, it takes the
// fixed answer the program was started with (for example --yes) or else the
// default button.
#pragma once

#include <iosfwd>
#include <optional>

#include "ui/ui_services.h"

namespace kitspan {

class ConsoleUiServices : public UiServices {
 public:
  ConsoleUiServices(std::istream& in, std::ostream& out, bool interactive);

  // Every question is answered with `answer` without asking, when the message
  // offers that button; otherwise the default button is taken.
  void SetFixedAnswer(std::optional<MessageAnswer> answer) { fixedAnswer_ = answer; }

  MessageAnswer ShowMessage(const Message& message) override;

 private:
  std::istream& in_;
  std::ostream& out_;
  bool interactive_;
  std::optional<MessageAnswer> fixedAnswer_;
};

}  // namespace kitspan
