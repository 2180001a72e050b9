/*
 * Turns a shortage report into the text that is shown or exported: table cells, a sorted item
 * list, CSV and a one-line summary. ItemColumns and ItemCells describe the same ten columns by
 * position, and ItemsCsv joins the two, taking its rows from ItemsShortFirst. Nothing here changes
 * the report.
 */
#include "frontend/shortages_table.h"

#include <algorithm>

#include "lib/number.h"

namespace kitspan {
namespace {

// Inside a quoted field each quote is doubled, so 5" pipe becomes "5"" pipe".
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::string Count(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

// The order of the tests decides: with 4 short now and 1 short after orders the item is "short",
// with 4 and 0 it is "on order", even if some are also to be built.
std::string ItemState(const ShortageItem& item) {
  if (item.shortAfterOrders > 0) return "short";
  if (item.shortNow > 0) return "on order";
  if (item.toBuild > 0) return "build";
  return "";
}

// Built once and shared. A column added or moved here needs the same change in ItemCells, as only
// the position links them.
const std::vector<ItemColumn>& ItemColumns() {
  static const std::vector<ItemColumn> columns = {
      {"Stock code", "stock_code", false},
      {"Description", "description", false},
      {"Needed", "needed", true},
      {"Free", "free", true},
      {"On order", "on_order", true},
      {"Short now", "short_now", true},
      {"Short after orders", "short_after_orders", true},
      {"To build", "to_build", true},
      {"Supplier", "supplier", false},
      {"State", "state", false},
  };
  return columns;
}

std::vector<std::string> ItemCells(const ShortageItem& item) {
  return {item.stockCode,
          item.description,
          FormatNumber(item.needed),
          FormatNumber(item.free),
          FormatNumber(item.onOrder),
          FormatNumber(item.shortNow),
          FormatNumber(item.shortAfterOrders),
          FormatNumber(item.toBuild),
          item.supplier,
          ItemState(item)};
}

// The pointers lead into report.items, so the report must outlive the list and its items must not
// be added to or removed meanwhile.
std::vector<const ShortageItem*> ItemsShortFirst(const ShortageReport& report) {
  std::vector<const ShortageItem*> items;
  for (const ShortageItem& item : report.items) items.push_back(&item);
  // Being stable, the sort leaves items that tie on all three tests in the report's own order.
  std::stable_sort(items.begin(), items.end(), [](const ShortageItem* a, const ShortageItem* b) {
    if (a->Short() != b->Short()) return a->Short();
    if (a->shortAfterOrders != b->shortAfterOrders)
      return a->shortAfterOrders > b->shortAfterOrders;
    return a->shortNow > b->shortNow;
  });
  return items;
}

std::string MissingText(const std::vector<MissingItem>& missing) {
  std::string text;
  for (const MissingItem& item : missing) {
    if (!text.empty()) text += ", ";
    text += FormatNumber(item.quantity) + " x " + item.stockCode;
  }
  return text;
}

std::string ItemsCsv(const ShortageReport& report) {
  std::string csv;
  for (const ItemColumn& column : ItemColumns()) {
    csv += (csv.empty() ? "" : ",") + std::string(column.csvName);
  }
  csv += "\r\n";
  for (const ShortageItem* item : ItemsShortFirst(report)) {
    std::string line;
    for (const std::string& cell : ItemCells(*item)) {
      line += (line.empty() ? "" : ",") + CsvField(cell);
    }
    csv += line + "\r\n";
  }
  return csv;
}

std::string ShortageSummary(const ShortageReport& report) {
  const size_t shortItems = static_cast<size_t>(std::count_if(
      report.items.begin(), report.items.end(), [](const ShortageItem& i) { return i.Short(); }));
  // Must come first: a report without orders could also have no short items and would then claim
  // that every order can be met.
  if (report.orders.empty()) return "No sales order has anything left to send";
  if (shortItems == 0) {
    return "Every open sales order can be met from stock (" +
           Count(report.orders.size(), "order", "orders") + ")";
  }
  // With 2 of 5 orders held up and 3 short items this gives "2 sales orders of 5 held up: 3 items
  // short".
  return Count(static_cast<size_t>(report.OrdersHeldUp()), "sales order", "sales orders") + " of " +
         std::to_string(report.orders.size()) + " held up: " + Count(shortItems, "item", "items") +
         " short";
}

}  // namespace kitspan
