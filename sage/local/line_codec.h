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

}  // namespace kitspan::standin
