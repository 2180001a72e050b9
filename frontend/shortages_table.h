// The shortages report as both programs show it: the items table with its
// columns, the short items first, the orders held up, and the items table as
// CSV for a spreadsheet.
#pragma once

#include <string>
#include <vector>

#include "engine/shortages.h"

namespace kitspan {

// What the report says of an item in one word: "short" (the orders cannot
// take it now and what is on order does not cover it), "on order" (short now,
// covered by what is on order), "build" (an assembly to be built), or "".
std::string ItemState(const ShortageItem& item);

// The items table's columns, as the window heads them; the CSV's header
// names them as the JSON does.
struct ItemColumn {
  const char* heading;  // "Stock code"
  const char* csvName;  // "stock_code"
  bool number;          // sorted and aligned as a number
};
const std::vector<ItemColumn>& ItemColumns();
// One item's cells, in ItemColumns' order.
std::vector<std::string> ItemCells(const ShortageItem& item);

// The items, the short ones first (most short after orders, then most short
// now), the rest by stock code.
std::vector<const ShortageItem*> ItemsShortFirst(const ShortageReport& report);

// "1 x PART-B, 2 x PART-A".
std::string MissingText(const std::vector<MissingItem>& missing);

// The items table as CSV (RFC 4180: a field with a comma, a quote or a line
// break is quoted, quotes doubled; lines end in CRLF), every item needed,
// short ones first.
std::string ItemsCsv(const ShortageReport& report);

// "2 of 5 sales orders held up: 3 items short" and the like, for a status
// line.
std::string ShortageSummary(const ShortageReport& report);

}  // namespace kitspan
