/*
 * Checks the shortage table's row order, state words, CSV text and one-line summary against exact
 * expected strings. The tests build reports in memory, mostly through Item, which works out the
 * shortage figures from stock and orders. The functions under test then read those finished
 * figures, so a fixture has to be consistent in itself.
 */
#include "frontend/shortages_table.h"

#include <gtest/gtest.h>

namespace kitspan {
namespace {

ShortageItem Item(const std::string& code, double needed, double free, double onOrder,
                  double toBuild = 0) {
  ShortageItem item;
  item.stockCode = code;
  item.description = code + " desc";
  item.needed = needed;
  item.free = free;
  item.onOrder = onOrder;
  item.toBuild = toBuild;
  // An item to be built keeps the default shortage figures, whatever its needed and free say: KIT
  // below needs 3 with 1 free, yet its state is "build", not "short".
  if (toBuild == 0) {
    item.shortNow = std::max(0.0, needed - free);
    item.shortAfterOrders = std::max(0.0, item.shortNow - onOrder);
  }
  return item;
}

TEST(ShortagesTable, ShortItemsComeFirstMostShortAfterOrdersFirst) {
  ShortageReport report;
  report.items = {Item("A", 6, 4, 10), Item("B", 6, 5, 0), Item("C", 1, 9, 0),
                  Item("KIT", 3, 1, 0, 2), Item("D", 9, 0, 1)};
  std::vector<std::string> order, states;
  for (const ShortageItem* item : ItemsShortFirst(report)) {
    order.push_back(item->stockCode);
    states.push_back(ItemState(*item));
  }
  // Left short after orders: D 9-0-1=8, B 6-5-0=1, A 2-10, held at 0, so A is only "on order".
  EXPECT_EQ(order, (std::vector<std::string>{"D", "B", "A", "C", "KIT"}));
  EXPECT_EQ(states, (std::vector<std::string>{"short", "short", "on order", "", "build"}));
}

TEST(ShortagesTable, CsvHasTheJsonNamesAndQuotesWhatASpreadsheetWouldSplit) {
  ShortageReport report;
  ShortageItem item = Item("P-1", 2.5, 1, 0);
  item.description = "Bolt, \"M6\"\nzinc";
  item.supplier = "SUP1";
  report.items = {item};
  // The line break inside the quoted description stays a bare \n, while rows end in \r\n.
  EXPECT_EQ(ItemsCsv(report),
            "stock_code,description,needed,free,on_order,short_now,short_after_orders,to_build,"
            "supplier,state\r\n"
            "P-1,\"Bolt, \"\"M6\"\"\nzinc\",2.5,1,0,1.5,1.5,0,SUP1,short\r\n");
}

TEST(ShortagesTable, MissingAndSummaryTexts) {
  EXPECT_EQ(MissingText({{"B", 1}, {"A", 2.5}}), "1 x B, 2.5 x A");
  ShortageReport report;
  EXPECT_EQ(ShortageSummary(report), "No sales order has anything left to send");
  report.orders = {{1, 0, true, {}}, {2, 0, false, {{"A", 2}}}};
  report.items = {Item("A", 2, 0, 0)};
  EXPECT_EQ(ShortageSummary(report), "1 sales order of 2 held up: 1 item short");
  report.items = {Item("A", 2, 5, 0)};
  report.orders = {{1, 0, true, {}}};
  EXPECT_EQ(ShortageSummary(report), "Every open sales order can be met from stock (1 order)");
}

}  // namespace
}  // namespace kitspan
