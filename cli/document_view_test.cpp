/*
 * Checks the text table on a hand-built credit note with no workspace behind it. One test covers
 * the title, the skipping of empty header fields, column alignment with multi-byte characters, the
 * blank numbers of a text line and the closing count.
 */
#include "cli/document_view.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "lib/text.h"

namespace kitspan {
namespace {

// Derives the net from quantity and price, so two noughts make all four numeric fields zero, the
// condition for a text line.
ShownLine Line(const char* code, const char* description, double quantity, double price) {
  return {{{"STOCK_CODE", code},
           {"DESCRIPTION", description},
           {"QTY_ORDER", quantity},
           {"UNIT_PRICE", price},
           {"NET_AMOUNT", quantity * price},
           {"TAX_AMOUNT", 0.0}},
          ""};
}

// Keeps the blank line between header and table as an empty string, but the final line break adds
// no extra entry.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(FormatDocumentTable, ColumnsLineUpByCharactersAndTextLinesShowNoNumbers) {
  ShownDocument document{kInvoiceKind, 7, {{"INVOICE_TYPE_CODE", int32_t{3}}, {"NOTES_1", ""}}, {}};
  document.lines = {Line("CBL-002", "Cable, 2.5mm² twin & earth – grey", 12.5, 1.1),
                    Line("PART", "A plain part with a longer description than the cable", 3, 2),
                    Line("M", "Deliver to the rear", 0, 0)};
  const std::vector<std::string> lines = Lines(FormatDocumentTable(document));

  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Invoice 7 (credit note)");
  EXPECT_EQ(lines[1], "  INVOICE_TYPE_CODE  3") << "empty texts are left out";
  size_t headings = 0;
  while (headings < lines.size() && lines[headings].find("Stock code") == std::string::npos) {
    ++headings;
  }
  // The headings, three rows and the count make five lines, with nothing after them.
  ASSERT_EQ(headings + 5, lines.size());
  // The quantity column ends in the same character column on every row.
  const std::string heading = lines[headings];
  // Positions from find() are bytes; counting the characters before them makes rows comparable, as
  // "²" and "–" take several bytes each.
  const size_t qtyEnd = CharacterCount(heading.substr(0, heading.find("Qty") + 3));
  for (size_t row = headings + 1; row < headings + 3; ++row) {
    const std::string& line = lines[row];
    // The spaces around 3 keep the search off other digits. The width of 2 below covers the
    // leading space and the digit, not the trailing space.
    const size_t quantity = line.find(row == headings + 1 ? "12.5" : " 3 ");
    ASSERT_NE(quantity, std::string::npos) << line;
    const size_t width = row == headings + 1 ? 4 : 2;
    EXPECT_EQ(CharacterCount(line.substr(0, quantity + width)), qtyEnd) << line;
  }
  // "M" is padded to the 10 characters of "Stock code" and followed by the two-space gap, hence 11
  // spaces; the cleared numbers leave nothing after the description.
  EXPECT_EQ(lines[headings + 3], "3  M           Deliver to the rear");
  EXPECT_EQ(lines.back(), "3 lines");
}

}  // namespace
}  // namespace kitspan
