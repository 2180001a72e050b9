// A JSON document written a part at a time, laid out as nlohmann's dump(2)
// lays out the whole of it: for reports whose documents are read back from a
// spool after the run, so that memory stays flat however many there are.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

namespace kitspan {

// `value` as dump(2) writes it `depth` levels deep in a document dumped
// whole: every line after its first moved right.
std::string IndentedJson(const nlohmann::ordered_json& value, size_t depth);

// The array that is a member's value in the top-level object, written an
// element at a time, a few elements a write.
class StreamedJsonArray {
 public:
  explicit StreamedJsonArray(std::ostream& out) : out_(out) {}
  void Add(const nlohmann::ordered_json& element);
  // Writes what is held and the array's end ("[]" when it had none).
  void End();

 private:
  std::ostream& out_;
  std::string text_;
  bool any_ = false;
};

}  // namespace kitspan
