#include "sage/local/line_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace kitspan::standin {
namespace {

DocumentLines Sample(const TableDef& table) {
  DocumentLines lines;
  for (int n = 0; n < 3; ++n) {
    std::vector<Variant> row;
    for (const FieldDef& field : table.fields()) row.push_back(EmptyValue(field));
    lines.rows.push_back(row);
    lines.texts.push_back(n == 1 ? std::string("caf\xC3\xA9\0\n", 7) : "");
  }
  const auto set = [&](int line, const char* name, const Variant& value) {
    lines.rows[static_cast<size_t>(line)][static_cast<size_t>(table.IndexOf(name, 30))] = value;
  };
  set(0, "STOCK_CODE", "KIT");
  set(0, "QTY_ORDER", -2.5);
  set(0, "TAX_CODE", std::numeric_limits<int32_t>::min());
  set(1, "DEPT_NUMBER", std::numeric_limits<int32_t>::max());
  set(1, "DUE_DATE", SdoDate{45366});
  set(2, "UNIT_PRICE", 0.1 + 0.2);
  set(2, "NET_AMOUNT", -0.0);
  set(2, "FULL_NET_AMOUNT", -1e300);
  set(2, "TAX_AMOUNT", 123456789012.0);
  set(2, "DESCRIPTION", std::string(120, 'd'));
  return lines;
}

TEST(LineCodecTest, LinesReadBackAsWritten) {
  const TableDef& table = Table(TableId::kInvoiceLine);
  const DocumentLines lines = Sample(table);
  const std::string encoded = EncodeLines(table, lines);
  DocumentLines read;
  ASSERT_TRUE(DecodeLines(table, encoded, read));
  EXPECT_EQ(read.rows, lines.rows);
  const int net = table.IndexOf("NET_AMOUNT", 30);
  EXPECT_TRUE(std::signbit(read.rows[2][static_cast<size_t>(net)].AsDouble()));
  EXPECT_EQ(read.texts, lines.texts);

  ASSERT_TRUE(DecodeLines(table, EncodeLines(table, DocumentLines{}), read));
  EXPECT_TRUE(read.rows.empty());

  // Fields never written (no value) are stored as the fields' empty values.
  std::vector<Variant> empties;
  for (const FieldDef& field : table.fields()) empties.push_back(EmptyValue(field));
  const DocumentLines unset{{std::vector<Variant>(table.fields().size())}, {""}};
  EXPECT_EQ(EncodeLines(table, unset), EncodeLines(table, DocumentLines{{empties}, {""}}));
}

// Read a field at a time, the lines give what decoding them whole gives,
// the fields of lines written before the schema grew included.
TEST(LineCodecTest, LinesReadFieldByFieldAsWritten) {
  const TableDef& table = Table(TableId::kInvoiceLine);
  const DocumentLines lines = Sample(table);
  LineEncoder first(table, 1);
  first.Add(lines.rows[0], lines.texts[0]);
  // The last: one line written when the schema had two fields.
  for (const std::string& encoded :
       {EncodeLines(table, lines), first.encoded(), std::string("\x01\x02\x00\x00\x00", 5)}) {
    DocumentLines whole;
    ASSERT_TRUE(DecodeLines(table, encoded, whole));
    EncodedLines lazy;
    ASSERT_TRUE(lazy.Open(table, encoded));
    ASSERT_EQ(lazy.count(), whole.rows.size());
    for (size_t line = 0; line < lazy.count(); ++line) {
      for (int index = 0; index < static_cast<int>(table.fields().size()); ++index) {
        EXPECT_EQ(lazy.Field(line, index), whole.rows[line][static_cast<size_t>(index)])
            << line << " " << table.field(index).name;
      }
      EXPECT_EQ(lazy.Text(line), whole.texts[line]);
    }
  }
}

TEST(LineCodecTest, DamagedValuesAreRefused) {
  const TableDef& table = Table(TableId::kInvoiceLine);
  const std::string encoded = EncodeLines(table, Sample(table));
  DocumentLines read;
  // Cut short anywhere, or with bytes after the end.
  for (size_t size = 1; size < encoded.size(); size += 7) {
    EXPECT_FALSE(DecodeLines(table, encoded.substr(0, size), read)) << size;
  }
  EXPECT_FALSE(DecodeLines(table, encoded + "x", read));
  // More fields than the table has; an amount of no form this encoding has
  // (QTY_ORDER, after two empty texts); the same line whole.
  const std::string manyFields("\x01\x7f", 2);
  const std::string noForm("\x01\x03\x00\x00\x05\x00", 6);
  const std::string sound("\x01\x03\x00\x00\x01\x04\x00", 7);
  EXPECT_FALSE(DecodeLines(table, manyFields, read));
  EXPECT_FALSE(DecodeLines(table, noForm, read));
  EXPECT_TRUE(DecodeLines(table, sound, read));
  // Read a field at a time, the same values are refused when opened, cut at
  // any byte.
  EncodedLines lazy;
  for (size_t size = 1; size < encoded.size(); ++size) {
    EXPECT_FALSE(lazy.Open(table, encoded.substr(0, size))) << size;
  }
  EXPECT_FALSE(lazy.Open(table, encoded + "x"));
  EXPECT_FALSE(lazy.Open(table, manyFields));
  EXPECT_FALSE(lazy.Open(table, noForm));
  EXPECT_TRUE(lazy.Open(table, sound));
  EXPECT_EQ(lazy.Field(0, table.IndexOf("QTY_ORDER", 30)), Variant(2.0));
}

}  // namespace
}  // namespace kitspan::standin
