// The purchase orders proposed from the shortages report, and those raised
// through the stand-in's posting, read back from the company.
#include "engine/purchase_orders.h"

#include <gtest/gtest.h>

#include "engine/testing/stand_in_fixture.h"
#include "engine/testing/test_company.h"
#include "lib/date.h"

namespace kitspan {
namespace {

using namespace test_company;

// Builds a report item directly, with no company behind it. `found` keeps its default, so a case
// about an item missing from the stock file clears it afterwards.
ShortageItem Short(const std::string& code, double shortAfter, const std::string& supplier,
                   double reorder = 0, bool assembly = false) {
  ShortageItem item;
  item.stockCode = code;
  item.description = code + " desc";
  // One more than the gap after orders, so the two cannot be confused: a proposal made from this
  // figure would order 6 of B instead of 5, and would order E, whose gap after orders is 0.
  item.shortNow = shortAfter + 1;
  item.shortAfterOrders = shortAfter;
  item.supplier = supplier;
  item.reorderQuantity = reorder;
  item.isAssembly = assembly;
  return item;
}

TEST(PurchaseOrders, OneOrderPerSupplierForThePartsShortAfterOrders) {
  ShortageReport report;
  ShortageItem missing = Short("GHOST", 2, "");
  missing.found = false;
  // A and B share a supplier, one below its reorder quantity and one above. D has no supplier, E
  // is no longer short, and KIT has a supplier but is an assembly.
  report.items = {Short("A", 2, "S1", 10),
                  Short("B", 5, "S1", 2),
                  Short("C", 1.5, "S2"),
                  Short("D", 3, ""),
                  Short("E", 0, "S1", 10),
                  Short("KIT", 1, "S1", 0, true),
                  missing};
  const PurchaseProposal proposal = ProposePurchaseOrders(report);
  // The sizes are asserted, not just expected, because the lines below index into the vectors.
  ASSERT_EQ(proposal.orders.size(), 2u);
  EXPECT_EQ(proposal.orders[0].supplier, "S1");
  ASSERT_EQ(proposal.orders[0].lines.size(), 2u);
  EXPECT_EQ(proposal.orders[0].lines[0].stockCode, "A");
  EXPECT_EQ(proposal.orders[0].lines[0].quantity, 10);  // raised to the reorder quantity
  EXPECT_EQ(proposal.orders[0].lines[0].shortAfterOrders, 2);
  EXPECT_EQ(proposal.orders[0].lines[1].quantity, 5);
  EXPECT_EQ(proposal.orders[1].supplier, "S2");
  EXPECT_EQ(proposal.orders[1].lines[0].quantity, 1.5);
  // A, B and C; the items set aside are not counted.
  EXPECT_EQ(proposal.LineCount(), 3u);
  std::vector<std::string> notOrdered;
  for (const ShortageItem& item : proposal.notOrdered) notOrdered.push_back(item.stockCode);
  // In the report's order, and without E, which needs nothing.
  EXPECT_EQ(notOrdered, (std::vector<std::string>{"D", "KIT", "GHOST"}));
}

// A stock record with what the proposal and the posting read from it: `supplier` and `reorder`
// shape the order, while `cost`, `taxCode` and the purchase nominal code end up on its line.
json Part(const std::string& code, double inStock, const std::string& supplier, double reorder,
          double cost, int taxCode) {
  json stock = Stock(code, code + " desc");
  stock["QTY_IN_STOCK"] = inStock;
  stock["SUPPLIER_REF"] = supplier;
  stock["QTY_REORDER"] = reorder;
  stock["LAST_PURCHASE_PRICE"] = cost;
  stock["TAX_CODE"] = taxCode;
  stock["PURCHASE_NOMINAL_CODE"] = "5001";
  return stock;
}

// Runs the whole path: sales orders for a kit and a part become shortages, then a proposal, then
// posted orders, which are checked in the exported company. C's supplier has no purchase ledger
// record, so one order fails beside one that succeeds.
TEST(PurchaseOrders, RaisedOrdersAreStoredPricedAndNumberedAndReadBack) {
  json company = {
      {"control", {{"T0_Rate", 0}, {"T1_Rate", 20}}},
      {"stock",
       {Stock("KIT", "Kit", {{"A", 2}, {"B", 1}}), Part("A", 1, "S1", 10, 2.5, 1),
        Part("B", 0, "S1", 0, 4, 0), Part("C", 0, "NOBODY", 0, 1, 1)}},
      {"customers", {{{"ACCOUNT_REF", "A001"}, {"NAME", "A Customer"}}}},
      {"suppliers", {{{"ACCOUNT_REF", "S1"}, {"NAME", "Parts Supplier Ltd"}}}},
      {"supplier_prices", {{{"ACCOUNT_REF", "S1"}, {"STOCK_CODE", "B"}, {"UNIT_PRICE", 3.75}}}},
      {"purchase_orders", {Order(7, {Line("A", "A", 1)}, {{"ACCOUNT_REF", "S1"}})}},
      {"sales_orders", {Order(1, {Line("KIT", "Kit", 3), Line("C", "C", 1)})}}};
  StandInCompany stored(company);
  StandInConnection connection(stored.path());
  ASSERT_TRUE(connection.OpenSageConnection());
  ShortageReport report;
  ASSERT_TRUE(ReadShortages(connection.Workspace(), 50, nullptr, report));
  const PurchaseProposal proposal = ProposePurchaseOrders(report);
  const int32_t today = DayNumberOf(CivilDate{2024, 3, 15});
  // Data version 30 is high enough for Pricing to be used. The callback's text would show up as
  // the reason if an Update were refused.
  const std::vector<RaisedOrder> raised = RaisePurchaseOrders(
      connection.Workspace(), proposal, today, 30, [] { return std::string("refused"); });
  connection.CloseSageConnection();

  ASSERT_EQ(raised.size(), 2u);
  // NOBODY sorts before S1, so the order that cannot be raised comes first, and the S1 order after
  // it shows that the loop carried on.
  EXPECT_EQ(raised[0].supplier, "NOBODY");
  EXPECT_FALSE(raised[0].raised);
  EXPECT_EQ(raised[0].why, "the supplier NOBODY is not in the purchase ledger");
  EXPECT_TRUE(raised[1].raised);
  EXPECT_EQ(raised[1].number, 8);  // after the highest
  EXPECT_EQ(raised[1].lines, 2u);

  const json exported = stored.Export();
  ASSERT_EQ(exported["purchase_orders"].size(), 2u);
  // Index 0 is order 7, which the company started with.
  const json& order = exported["purchase_orders"][1];
  EXPECT_EQ(order["ORDER_NUMBER"], 8);
  EXPECT_EQ(order["ACCOUNT_REF"], "S1");
  EXPECT_EQ(order["NAME"], "Parts Supplier Ltd");
  EXPECT_EQ(order["ORDER_DATE"], "2024-03-15");
  // A: 6 needed, 1 free: 5 short, raised to 10 at 2.50 and 20%; B: 3 at 3.75, zero-rated.
  EXPECT_EQ(order["ITEMS_NET"], 36.25);
  // All of it from A: 20% of 25.00. B's 11.25 carries tax code 0, whose rate is 0.
  EXPECT_EQ(order["ITEMS_TAX"], 5.0);
  const json& lines = order["items"];
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["STOCK_CODE"], "A");
  EXPECT_EQ(lines[0]["QTY_ORDER"], 10.0);
  // The supplier's price list has no entry for A, and the price expected equals its last purchase
  // price.
  EXPECT_EQ(lines[0]["UNIT_PRICE"], 2.5);
  EXPECT_EQ(lines[0]["NET_AMOUNT"], 25.0);
  EXPECT_EQ(lines[0]["TAX_AMOUNT"], 5.0);
  EXPECT_EQ(lines[0]["NOMINAL_CODE"], "5001");
  EXPECT_EQ(lines[1]["STOCK_CODE"], "B");
  EXPECT_EQ(lines[1]["QTY_ORDER"], 3.0);
  // The supplier's listed price, not B's last purchase price of 4, which shows that Pricing was
  // asked.
  EXPECT_EQ(lines[1]["UNIT_PRICE"], 3.75);
  EXPECT_EQ(lines[1]["TAX_CODE"], 0);
}

// Covers both fallbacks for older data: the price comes from the stock record, and the nominal
// code from NOMINAL_CODE.
TEST(PurchaseOrders, BelowDataVersion11TheItemsLastPurchasePriceIsTaken) {
  json part = Part("A", 0, "S1", 0, 2.5, 1);
  part.erase("PURCHASE_NOMINAL_CODE");  // not in data of that age
  part["NOMINAL_CODE"] = "5000";
  json company = {
      {"company", {{"name", "Old Ltd"}, {"data_version", 10}, {"edition", "Sage 50"}}},
      {"control", {{"T0_Rate", 0}, {"T1_Rate", 17.5}}},
      {"stock", {part}},
      {"customers", {{{"ACCOUNT_REF", "A001"}, {"NAME", "A Customer"}}}},
      {"suppliers", {{{"ACCOUNT_REF", "S1"}, {"NAME", "Parts Supplier Ltd"}}}},
      // What the pricing of later data would give: not asked for.
      {"supplier_prices", {{{"ACCOUNT_REF", "S1"}, {"STOCK_CODE", "A"}, {"UNIT_PRICE", 9.99}}}},
      {"sales_orders", {Order(1, {Line("A", "A", 2)})}}};
  StandInCompany stored(company);
  StandInConnection connection(stored.path(), "10");
  ASSERT_TRUE(connection.OpenSageConnection());
  ShortageReport report;
  ASSERT_TRUE(ReadShortages(connection.Workspace(), 10, nullptr, report));
  // The empty callback is allowed: it is tested before it is called, and then only after a refused
  // Update.
  const std::vector<RaisedOrder> raised =
      RaisePurchaseOrders(connection.Workspace(), ProposePurchaseOrders(report),
                          DayNumberOf(CivilDate{2024, 3, 15}), 10, {});
  connection.CloseSageConnection();
  ASSERT_EQ(raised.size(), 1u);
  // Prints the reason when the order was not raised, as the number used below would then be 0.
  EXPECT_TRUE(raised[0].raised) << raised[0].why;
  const json lines = stored.Lines("purchase_orders", raised[0].number);
  ASSERT_EQ(lines.size(), 1u);
  // Taking 9.99 here would mean that the supplier's price list had been used.
  EXPECT_EQ(lines[0]["UNIT_PRICE"], 2.5);
  EXPECT_EQ(lines[0]["NOMINAL_CODE"], "5000");
  // 2 at 2.50 is 5.00; the tax of 0.875 is rounded up to the penny.
  EXPECT_EQ(lines[0]["TAX_AMOUNT"], 0.88);  // 5.00 at 17.5%
}

}  // namespace
}  // namespace kitspan
