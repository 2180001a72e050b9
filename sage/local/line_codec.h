// A document's lines as one value of the database: a document's lines are
// always read whole (Link) and written whole (Update), so they are kept
// together, and a document is two rows, its header and its lines.
//
// The encoding: the number of lines, then for each line the number of fields
// written and each field in schema order (texts as length and UTF-8 bytes,
// whole numbers and dates as zigzag varints, doubles as a form byte: zero;
// a whole number, as a zigzag varint; or the 8 IEEE bytes, little end
// first), then the line's text. Fields are only ever added at the
// end of the schema, so an older value reads with the newer fields empty.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sage/local/schema.h"
#include "sage/variant.h"

namespace kitspan::standin {

struct DocumentLines {
  std::vector<std::vector<Variant>> rows;  // every field of each line, in schema order
  std::vector<std::string> texts;          // the free text of each line
};

// Writes lines one at a time, so callers need not gather them first.
// REQUIRES: every row holds the table's fields as StoredValue gives them.
class LineEncoder {
 public:
  LineEncoder(const TableDef& table, size_t count);
  void Add(const std::vector<Variant>& row, const std::string& text);
  // REQUIRES: Add was called `count` times.
  const std::string& encoded() const { return out_; }

 private:
  const TableDef& table_;
  std::string out_;
};

std::string EncodeLines(const TableDef& table, const DocumentLines& lines);

// False when the value is not lines of this encoding (damaged data).
bool DecodeLines(const TableDef& table, std::string_view encoded, DocumentLines& lines);

// A document's lines as stored, decoded a field at a time as they are asked
// for: a reader of a document's lines reads a few of its fields, so decoding
// every field of every line into values is wasted. Open finds where each
// field of each line starts, which checks the whole value as DecodeLines
// does; Field and Text decode one field.
class EncodedLines {
 public:
  // False when the value is not lines of this encoding (damaged data).
  bool Open(const TableDef& table, std::string encoded);
  size_t count() const { return count_; }
  // REQUIRES: line < count(), index a field of the table.
  Variant Field(size_t line, int index) const;
  std::string Text(size_t line) const;

 private:
  static constexpr uint32_t kNotWritten = UINT32_MAX;
  const TableDef* table_ = nullptr;
  std::string data_;
  size_t count_ = 0;
  // Per line, the offset of each field (kNotWritten for fields added to the
  // schema after the line was written) and then of the line's text.
  std::vector<uint32_t> offsets_;
};

}  // namespace kitspan::standin
