// The shortages report read from stand-in companies: the netting of the
// orders through the kits, the orders' verdicts and the buildable counts.
#include "engine/shortages.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/testing/stand_in_fixture.h"
#include "engine/testing/test_company.h"

namespace kitspan {
namespace {

using namespace test_company;

// A stock item with its levels: in stock, allocated, on order.
json Item(const std::string& code, double inStock, double onOrder = 0,
          std::vector<std::pair<std::string, double>> components = {}, double allocated = 0) {
  json stock = Stock(code, code + " desc", std::move(components));
  stock["QTY_IN_STOCK"] = inStock;
  stock["QTY_ALLOCATED"] = allocated;
  stock["QTY_ON_ORDER"] = onOrder;
  // The supplier is made from the first letter of the code, so "KIT" gets "SUPK" and "A" gets
  // "SUPA".
  stock["SUPPLIER_REF"] = "SUP" + code.substr(0, 1);
  return stock;
}

// Types 2 and 3 are the ones the stock cache reads as keeping no stock, so they are never netted.
json Typed(json stock, int itemType) {
  stock["ITEM_TYPE"] = itemType;
  return stock;
}

// With nothing despatched or allocated the whole ordered quantity is open; the other two arguments
// reduce it.
json OpenLine(const std::string& code, double ordered, double despatched = 0,
              double allocated = 0) {
  json line = Line(code, code, ordered);
  line["QTY_DESPATCH"] = despatched;
  line["QTY_ALLOCATED"] = allocated;
  return line;
}

// Runs the whole way from a stored company to the finished report, with no progress object. The
// default data version gives a component limit of 50. The checks in here are EXPECTs, because
// ASSERT cannot be used in a function that returns a value.
ShortageReport Report(const std::vector<json>& stock, const std::vector<json>& orders,
                      const std::string& dataVersion = "30") {
  json company = {{"stock", stock},
                  {"customers", {{{"ACCOUNT_REF", "A001"}, {"NAME", "A Customer"}}}},
                  {"sales_orders", orders}};
  StandInCompany stored(company);
  StandInConnection connection(stored.path());
  EXPECT_TRUE(connection.OpenSageConnection());
  ShortageReport report;
  EXPECT_TRUE(
      ReadShortages(connection.Workspace(), ComponentLimitOf(dataVersion), nullptr, report));
  connection.CloseSageConnection();
  return report;
}

// needed, short now, short after orders, to build
struct Figures {
  double needed, shortNow, shortAfterOrders, toBuild;
  friend bool operator==(const Figures&, const Figures&) = default;
};
// Lets a failed comparison print the four figures by name instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const Figures& f) {
  return out << "{needed " << f.needed << ", short now " << f.shortNow << ", short after "
             << f.shortAfterOrders << ", to build " << f.toBuild << "}";
}

// Comparing the whole map also catches an item that should not be in the report, such as a
// service.
std::map<std::string, Figures> FiguresOf(const ShortageReport& report) {
  std::map<std::string, Figures> figures;
  for (const ShortageItem& item : report.items) {
    figures[item.stockCode] = {item.needed, item.shortNow, item.shortAfterOrders, item.toBuild};
  }
  return figures;
}

// Holds only the orders that cannot be met, and checks on the way that each verdict agrees with
// its own list. An order absent from the result was met or had nothing open.
std::map<int32_t, std::vector<MissingItem>> MissingOf(const ShortageReport& report) {
  std::map<int32_t, std::vector<MissingItem>> missing;
  for (const OrderVerdict& order : report.orders) {
    EXPECT_EQ(order.canBeMet, order.missing.empty()) << "order " << order.number;
    if (!order.canBeMet) missing[order.number] = order.missing;
  }
  return missing;
}

// KIT: 2 x A, 1 x SUB (1 in stock); SUB: 3 x B (none); A: 4 free, 10 on
// order; B: 5 free. Order 1 for 3 KIT, then order 2 for 2 A.
std::vector<json> ExampleStock() {
  return {Item("KIT", 1, 0, {{"A", 2}, {"SUB", 1}}), Item("SUB", 0, 0, {{"B", 3}}),
          Item("A", 4, 10), Item("B", 5)};
}

// Order 1 takes the 1 KIT in stock and builds 2, which need 4 A and 2 SUB. That uses up A, and the
// 2 SUB need 6 B where 5 are free, so it lacks 1 B. Order 2 then finds no A and lacks 2, but the
// 10 on order cover them, so A is short now and not after orders.
TEST(Shortages, TheWorkedExampleNetsThroughTheKitsInOrder) {
  const ShortageReport report =
      Report(ExampleStock(), {Order(1, {OpenLine("KIT", 3)}), Order(2, {OpenLine("A", 2)})});
  EXPECT_EQ(
      FiguresOf(report),
      (std::map<std::string, Figures>{
          {"A", {6, 2, 0, 0}}, {"B", {6, 1, 1, 0}}, {"KIT", {3, 0, 0, 2}}, {"SUB", {2, 0, 0, 2}}}));
  EXPECT_EQ(MissingOf(report),
            (std::map<int32_t, std::vector<MissingItem>>{{1, {{"B", 1}}}, {2, {{"A", 2}}}}));
  ASSERT_EQ(report.items.size(), 4u);
  const ShortageItem& a = report.items[0];
  EXPECT_EQ(a.free, 4);
  EXPECT_EQ(a.onOrder, 10);
  EXPECT_EQ(a.supplier, "SUPA");
  EXPECT_EQ(a.description, "A desc");
  EXPECT_TRUE(report.AnythingShort());
  EXPECT_EQ(report.OrdersHeldUp(), 2);
  // The count ignores both what the orders took and the KIT in stock: one kit uses 2 of the 4 A
  // and 3 of the 5 B.
  ASSERT_EQ(report.buildable.size(), 1u);
  EXPECT_EQ(report.buildable[0].stockCode, "KIT");
  EXPECT_EQ(report.buildable[0].now, 1);  // a second needs 6 B
  EXPECT_EQ(report.buildable[0].limitedBy, "B");
}

// `figures` must name every item the orders call for, while `missing` names only the orders held
// up.
struct NettingCase {
  const char* name;
  std::vector<json> stock;
  std::vector<json> orders;
  std::map<std::string, Figures> figures;
  std::map<int32_t, std::vector<MissingItem>> missing;
};

// In the first case order 1 takes 3 of the 5 KIT and order 2 the other 2, so 1 is built and lacks
// its 2 P. In the nested case 1 TOP needs 2 MID; 1 is in stock and 1 is built from 2 P and 1 Q.
// Only 1 P is free, and the 1 on order covers the other. In the shared case order 3 is dated
// earlier, so it and order 1 take 2 of the 3 P, and order 2 is left 1 short.
TEST(Shortages, NettingTable) {
  // In the despatched case P has 10 - 6 = 4 free. Order 1 has 10 - 4 - 3 = 3 open on its first
  // line and nothing on the others, so R never appears, and order 2 finds 1 of its 2. In the
  // circular case CA needs 1 CB, which needs 2 CA again. Those are taken as a leaf, so CA shows 1
  // + 2 = 3 needed, 1 to build and 2 short.
  const std::vector<NettingCase> cases = {
      {"kits in stock are taken before any is built",
       {Item("KIT", 5, 0, {{"P", 2}}), Item("P", 0)},
       {Order(1, {OpenLine("KIT", 3)}), Order(2, {OpenLine("KIT", 3)})},
       {{"KIT", {6, 0, 0, 1}}, {"P", {2, 2, 2, 0}}},
       {{2, {{"P", 2}}}}},
      {"nested kits take their own stock at every level",
       {Item("TOP", 0, 0, {{"MID", 2}}), Item("MID", 1, 0, {{"P", 2}, {"Q", 1}}), Item("P", 1, 1),
        Item("Q", 9)},
       {Order(1, {OpenLine("TOP", 1)})},
       {{"TOP", {1, 0, 0, 1}}, {"MID", {2, 0, 0, 1}}, {"P", {2, 1, 0, 0}}, {"Q", {1, 0, 0, 0}}},
       {{1, {{"P", 1}}}}},
      {"shared components go to the orders by date, then number",
       {Item("KX", 0, 0, {{"P", 1}}), Item("KY", 0, 0, {{"P", 2}}), Item("P", 3)},
       {Order(1, {OpenLine("KX", 1)}), Order(2, {OpenLine("KY", 1)}),
        Order(3, {OpenLine("KX", 1)}, {{"ORDER_DATE", DaysAgo(1)}})},
       {{"KX", {2, 0, 0, 2}}, {"KY", {1, 0, 0, 1}}, {"P", {4, 1, 1, 0}}},
       {{2, {{"P", 1}}}}},
      {"despatched and allocated quantities are not open; free is in stock less allocated",
       {Item("P", 10, 0, {}, 6), Item("R", 2, 0, {}, 5)},
       {Order(1, {OpenLine("P", 10, 4, 3), OpenLine("P", 5, 6), OpenLine("R", 1, 0, 1)}),
        Order(2, {OpenLine("P", 2)})},
       {{"P", {5, 1, 1, 0}}},
       {{2, {{"P", 1}}}}},
      {"a converted assembly line counts no more; its posted components count as products",
       {Item("KIT", 0, 0, {{"A", 2}, {"B", 3}}), Item("A", 0), Item("B", 9)},
       {Order(1, {Line("M", "1 x KIT", 1, "KIT"), Line("A", ".. 2 x A", 2, "^^C"),
                  Line("B", ".. 3 x B", 3, "^^C"), Line("M", ".. Components:", 0, "^^T1"),
                  Line("S1", "Carriage", 1)})},
       {{"A", {2, 2, 2, 0}}, {"B", {3, 0, 0, 0}}},
       {{1, {{"A", 2}}}}},
      {"an order that cannot be met still takes the stock there is",
       {Item("P", 3), Item("Q", 1)},
       {Order(1, {OpenLine("P", 2), OpenLine("Q", 2)}), Order(2, {OpenLine("P", 2)}),
        Order(3, {OpenLine("P", 1)})},
       {{"P", {5, 2, 2, 0}}, {"Q", {2, 1, 1, 0}}},
       {{1, {{"Q", 1}}}, {2, {{"P", 1}}}, {3, {{"P", 1}}}}},
      {"a component missing from the stock file is named",
       {Item("KIT", 0, 0, {{"GHOST", 2}, {"P", 1}}), Item("P", 5)},
       {Order(1, {OpenLine("KIT", 1), OpenLine("NOWHERE", 1)})},
       {{"KIT", {1, 0, 0, 1}},
        {"GHOST", {2, 2, 2, 0}},
        {"P", {1, 0, 0, 0}},
        {"NOWHERE", {1, 1, 1, 0}}},
       {{1, {{"GHOST", 2}, {"NOWHERE", 1}}}}},
      {"non-stock items and services are sent without stock",
       {Item("KIT", 0, 0, {{"P", 1}, {"FIX", 2}}), Item("P", 0), Typed(Item("FIX", 0), 2),
        Typed(Item("LABOUR", 0), 3)},
       {Order(1, {OpenLine("KIT", 1), OpenLine("LABOUR", 3)})},
       {{"KIT", {1, 0, 0, 1}}, {"P", {1, 1, 1, 0}}},
       {{1, {{"P", 1}}}}},
      {"a circular bill is followed once round, its repeated kit taken as a part",
       {Item("CA", 0, 0, {{"CB", 1}}), Item("CB", 0, 0, {{"CA", 2}, {"P", 1}}), Item("P", 5)},
       {Order(1, {OpenLine("CA", 1)})},
       {{"CA", {3, 2, 2, 1}}, {"CB", {1, 0, 0, 1}}, {"P", {1, 0, 0, 0}}},
       {{1, {{"CA", 2}}}}},
  };
  for (const NettingCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ShortageReport report = Report(c.stock, c.orders);
    EXPECT_EQ(FiguresOf(report), c.figures);
    EXPECT_EQ(MissingOf(report), c.missing);
    // A short item and a held-up order come from the same step of the netting, so neither occurs
    // without the other.
    EXPECT_EQ(report.AnythingShort(), !c.missing.empty());
  }
}

// The single P goes to order 5, the oldest, although its number is the highest; orders 3 and 4
// follow by number. Order 2 is deleted and order 1 is fully despatched, so neither has a verdict.
// Order 1 is still counted as read, which makes 4.
TEST(Shortages, OrdersAreTakenByDateThenNumberAndDeletedOrdersAreLeftOut) {
  const ShortageReport report =
      Report({Item("P", 1)}, {Order(5, {OpenLine("P", 1)}, {{"ORDER_DATE", DaysAgo(2)}}),
                              Order(3, {OpenLine("P", 1)}), Order(4, {OpenLine("P", 1)}),
                              Order(2, {OpenLine("P", 1)}, {{"DELETED_FLAG", 1}}),
                              Order(1, {OpenLine("P", 1, 1)})});
  std::vector<int32_t> numbers;
  for (const OrderVerdict& order : report.orders) numbers.push_back(order.number);
  EXPECT_EQ(numbers, (std::vector<int32_t>{5, 3, 4}));  // order 1 has nothing open
  EXPECT_TRUE(report.orders[0].canBeMet);
  EXPECT_FALSE(report.orders[1].canBeMet);
  EXPECT_EQ(report.ordersRead, 4);
}

// Two kits need exactly the 4 P there are. KIT itself has none in stock, but a gap that can be
// built is not a shortage.
TEST(Shortages, NothingShortWhenEveryOrderCanBeMet) {
  const ShortageReport report =
      Report({Item("KIT", 0, 0, {{"P", 2}}), Item("P", 4)}, {Order(1, {OpenLine("KIT", 2)})});
  EXPECT_FALSE(report.AnythingShort());
  EXPECT_EQ(report.OrdersHeldUp(), 0);
  ASSERT_EQ(report.orders.size(), 1u);
  EXPECT_TRUE(report.orders[0].canBeMet);
}

// Where the sub-assembly has stock, 4 kits take the 2 SUB on the shelf and build 2 more from 4 of
// the 5 B; a fifth kit would need 6 B. Where A is shared, each kit uses 1 directly and 2 through
// SUB, so 10 A make 3 kits.
TEST(Shortages, BuildableCounts) {
  struct Case {
    const char* name;
    std::vector<json> stock;
    double now;
    const char* limitedBy;
  };
  // For the large count the doubling passes 67108864 and fails at 134217728, and 26 halvings close
  // the gap between them.
  const std::vector<Case> cases = {
      {"the scarcest component limits",
       {Item("KIT", 7, 0, {{"A", 2}, {"B", 1}}), Item("A", 9), Item("B", 3)},
       3,
       "B"},
      {"a sub-assembly's own stock counts before its parts",
       {Item("KIT", 0, 0, {{"SUB", 1}, {"A", 1}}), Item("SUB", 2, 0, {{"B", 2}}), Item("A", 50),
        Item("B", 5)},
       4,
       "B"},
      {"components shared by the kit and its sub-assembly are counted once",
       {Item("KIT", 0, 0, {{"SUB", 1}, {"A", 1}}), Item("SUB", 0, 0, {{"A", 2}}), Item("A", 10)},
       3,
       "A"},
      {"fractions of a component per kit",
       {Item("KIT", 0, 0, {{"CABLE", 0.5}}), Item("CABLE", 3.2)},
       6,
       "CABLE"},
      {"none when a component is missing from the stock file",
       {Item("KIT", 0, 0, {{"A", 1}, {"GHOST", 1}}), Item("A", 5)},
       0,
       "GHOST"},
      {"a large count is found without walking it",
       {Item("KIT", 0, 0, {{"A", 1}}), Item("A", 123456789)},
       123456789,
       "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The order only puts KIT on the list of kits to count; its quantity does not affect the
    // result. In the first case the 7 KIT in stock do not either.
    const ShortageReport report = Report(c.stock, {Order(1, {OpenLine("KIT", 1)})});
    ASSERT_EQ(report.buildable.size(), 1u);
    EXPECT_EQ(report.buildable[0].now, c.now);
    EXPECT_EQ(report.buildable[0].limitedBy, c.limitedBy);
  }
}

TEST(Shortages, TheComponentLimitOfTheDataVersionBoundsTheBill) {
  std::vector<std::pair<std::string, double>> components;
  std::vector<json> stock;
  for (int n = 1; n <= 11; ++n) {
    components.push_back({"P" + std::to_string(n), 1});
    stock.push_back(Item("P" + std::to_string(n), 0));
  }
  stock.push_back(Item("KIT", 0, 0, components));
  // All 11 parts are read at this limit and, with the kit itself, make 12 items. Under a limit of
  // 10 the last part would not be read.
  EXPECT_EQ(Report(stock, {Order(1, {OpenLine("KIT", 1)})}, "30").items.size(), 12u);
  EXPECT_EQ(ComponentLimitOf("11"), 10);
  EXPECT_EQ(ComponentLimitOf("12"), 50);
}

// The text starts at the kit on the order's line, so one circle entered from two sides gives two
// texts. Counting the buildable kits walks both circles again, but a text already listed is not
// added twice.
TEST(Shortages, ACircularBillIsNamed) {
  const ShortageReport report =
      Report({Item("CA", 0, 0, {{"CB", 1}}), Item("CB", 0, 0, {{"CA", 1}})},
             {Order(1, {OpenLine("CA", 1)}), Order(2, {OpenLine("CB", 1)})});
  EXPECT_EQ(report.circularAssemblies, (std::vector<std::string>{"CA > CB > CA", "CB > CA > CB"}));
}

// Answers no twice and stops the read at the third question, so two orders are read first. It
// keeps the last progress it was told.
class StopAtOnce : public ShortageProgress {
 public:
  void OrdersRead(int32_t done, int32_t total) override { last = {done, total}; }
  bool StopRequested() override { return ++asked > 2; }
  std::pair<int32_t, int32_t> last{-1, -1};
  int asked = 0;
};

TEST(Shortages, ProgressIsToldAndStopEndsTheReadWithNoReport) {
  std::vector<json> orders;
  for (int n = 1; n <= 5; ++n) orders.push_back(Order(n, {OpenLine("P", 1)}));
  json company = {{"stock", {Item("P", 1)}},
                  {"customers", {{{"ACCOUNT_REF", "A001"}, {"NAME", "A Customer"}}}},
                  {"sales_orders", orders}};
  StandInCompany stored(company);
  StandInConnection connection(stored.path());
  // An ASSERT, since nothing below can run without the connection.
  ASSERT_TRUE(connection.OpenSageConnection());
  StopAtOnce progress;
  ShortageReport report;
  EXPECT_FALSE(ReadShortages(connection.Workspace(), 50, &progress, report));
  EXPECT_TRUE(report.orders.empty());
  // Progress is told before the first order and next at the 64th, and a stopped read skips the
  // final call, so the last word is still 0 of 5.
  EXPECT_EQ(progress.last, (std::pair<int32_t, int32_t>{0, 5}));
  connection.CloseSageConnection();
}

}  // namespace
}  // namespace kitspan
