// A document's form in the journal's text, made as the document is read,
// and the journal's text of one value.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "sage/sdo.h"

namespace kitspan {

// Writes `text` as a JSON text, straight into the line: false, with nothing
// sensible written, when it is not UTF-8 (the reader could not give it back
// as it was). Entries are written so, without a JSON tree: a run writes one
// per document.
bool AppendJsonText(std::string& out, std::string_view text);
// Writes a value as ValueOfJson reads it back; false as AppendJsonText.
bool AppendJsonValue(std::string& out, const Variant& value);

// A document's form as read, in the journal's text, made value by value as
// the document is read: its header's values in order, then each line's
// values and text. A form is journalled so without a copy of it. A line
// after the first is written as what differs from the line before when
// that is shorter (journal_codec.h): a document's lines mostly differ in a
// few fields, and the lines an explosion adds in all but their description.
class FormText {
 public:
  FormText() { Clear(); }
  // Empty again, its room kept for the next form.
  void Clear();
  void HeaderValue(const Variant& value) {
    if (headerValues_++ > 0) text_ += ',';
    ok_ = AppendValue(value) && ok_;
  }
  void BeginLine();
  void LineValue(const Variant& value);
  void EndLine(std::string_view text);
  // False when a text of the form was not UTF-8: the form cannot be
  // journalled.
  bool ok() const { return ok_; }
  // What follows the document's number and fingerprint in its entry line,
  // up to the entry's sequence number and check. Once per form: it ends the
  // form.
  std::string_view Finish();

 private:
  bool AppendValue(const Variant& value);
  std::string text_;
  // The value read last at each position of a line, with its journal text
  // and whether that could be made: a line read changes only the values
  // that differ, and only those are made into text again (most of a
  // document's lines repeat most of their values, and a document's first
  // line most of the last line of the document before it).
  std::vector<Variant> values_;
  std::vector<std::string> valueTexts_;
  std::vector<char> valueOk_;
  std::string lineText_;  // the text read last, as given
  std::string lineTextJson_;
  bool lineTextOk_ = true;
  bool hasLineText_ = false;
  size_t lineValues_ = 0;      // how many values the line before had
  size_t position_ = 0;        // of the next value of the line being read
  std::vector<size_t> changed_;  // the positions it changed
  bool hasPrevious_ = false;
  size_t headerValues_ = 0;
  bool inLines_ = false;
  bool ok_ = true;
};

}  // namespace kitspan
