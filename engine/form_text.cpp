#include "engine/form_text.h"

#include "engine/journal_codec.h"

namespace kitspan {

using namespace journal_codec;

void FormText::Clear() {
  text_.assign(",\"h\":[");
  headerValues_ = 0;
  inLines_ = false;
  ok_ = true;
}

bool FormText::AppendValue(const Variant& value) { return AppendJsonValue(text_, value); }

void FormText::BeginLine() {
  if (inLines_) {
    text_ += ",[";
  } else {
    text_ += "],\"l\":[[";
    inLines_ = true;
  }
}

void FormText::EndLine(std::string_view text) {
  ok_ = AppendJsonText(text_, text) && ok_;
  text_ += ']';
}

std::string_view FormText::Finish() {
  if (!inLines_) {
    text_ += "],\"l\":[";
    inLines_ = true;
  }
  text_ += "]";
  return text_;
}

}  // namespace kitspan
