#include "cli/json_stream.h"

#include "cli/record_spool.h"

namespace kitspan {

std::string IndentedJson(const nlohmann::ordered_json& value, size_t depth) {
  const std::string text = value.dump(2);
  const std::string margin(2 * depth, ' ');
  std::string moved;
  moved.reserve(text.size());
  for (const char c : text) {
    moved += c;
    if (c == '\n') moved += margin;
  }
  return moved;
}

void StreamedJsonArray::Add(const nlohmann::ordered_json& element) {
  text_ += any_ ? ",\n    " : "[\n    ";
  any_ = true;
  text_ += IndentedJson(element, 2);
  if (text_.size() >= RecordSpool::kDefaultMemoryLimit) {
    out_ << text_;
    text_.clear();
  }
}

void StreamedJsonArray::End() {
  out_ << text_ << (any_ ? "\n  ]" : "[]");
  text_.clear();
}

}  // namespace kitspan
