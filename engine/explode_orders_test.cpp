// Sales and purchase orders through the whole scan: their status filters,
// the customer's and the supplier's prices, and the purchase nominal codes.
#include <gtest/gtest.h>

#include "engine/explode.h"
#include "engine/testing/explode_call.h"
#include "engine/testing/recording_run_host.h"
#include "engine/testing/stand_in_fixture.h"
#include "engine/testing/test_company.h"
#include "lib/fixed_clock.h"
#include "settings/presets.h"

namespace kitspan {
namespace {

using namespace test_company;

// These numbers select the kind's own entry in PerKind settings, so each must match the
// DocumentKind handed to the run: a setting made under the other number would not affect the scan
// under test.
constexpr int kSalesOrders = 1;
constexpr int kPurchaseOrders = 2;

// Keeps one host across several runs, so a test can change a setting and run again over the same
// stored orders.
struct OrderRun {
  RecordingRunHost host;
  // Rows and checks are emptied first, so expectations see this call alone. No saveOptions is
  // given: the record pointer reaches only the caller's settings table, where a test can read it.
  // The fixed clock keeps the cut-off day the same whenever the test runs.
  void Explode(EngineConnection& connection, SettingsTable& settings, const DocumentKind& kind,
               bool checkOnly) {
    host.rows.clear();
    host.checks.clear();
    EngineServices services{host, settings, connection, {}, checkOnly};
    ExplodeDocuments(services, CallAsRequested(host, FixedClock(kTestToday), kind, false));
  }
  // Joins type and number, as in "SO 1", in the order reported. Only a check run fills this list.
  std::vector<std::string> Checked() const {
    std::vector<std::string> seen;
    for (const DocumentCheck& check : host.checks) seen.push_back(check.type + " " + check.number);
    return seen;
  }
};

// Blank titles and no sub-assembly lines leave just the kit's line and its components after an
// explosion, so the tests can address lines by index.
SettingsTable OrderSettings(int kind) {
  SettingsTable settings = PresetSettings();
  settings.SetEntry(PerKind(setting::kPostComponents, kind), "Y");
  settings.SetEntry(PerKind(setting::kTitleLineOne, kind), "");
  settings.SetEntry(PerKind(setting::kTitleLineTwo, kind), "");
  settings.SetEntry(PerKind(setting::kShowSubAssembly, kind), "N");
  return settings;
}

TEST(ExplodeOrders, SalesOrdersAreFilteredByStatusAndPricedForTheCustomer) {
  json company = KitCompany({Invoice(1, {Line("KIT", "Kit", 1)})});
  // Order 1 passes every filter; each of the others differs from it in one respect, so a wrong
  // selection shows which filter failed.
  company["sales_orders"] = {
      Order(1, {Line("KIT", "Kit", 1)}),
      Order(2, {Line("KIT", "Kit", 1)}, {{"STATUS", 1}}),  // allocated
      Order(3, {Line("KIT", "Kit", 1)}, {{"DELETED_FLAG", 1}}),
      Order(4, {Line("KIT", "Kit", 1)}, {{"ORDER_DATE", DaysAgo(30)}}),
  };
  // PART-B is left out on purpose, to show the fallback to the item's price.
  company["customer_prices"] = {
      {{"ACCOUNT_REF", "A001"}, {"STOCK_CODE", "PART-A"}, {"UNIT_PRICE", 7.5}}};
  StandInCompany stored(company);
  StandInConnection connection(stored.path());
  SettingsTable settings = OrderSettings(kSalesOrders);
  OrderRun run;

  // The check runs come first because they write nothing: the order lines and the record pointer
  // are unchanged when the real run starts.
  run.Explode(connection, settings, kSalesOrderKind, true);
  EXPECT_EQ(run.Checked(), (std::vector<std::string>{"SO 1", "SO 2"}));
  settings.SetEntry(PerKind(setting::kIgnoreStatus, kSalesOrders), "Y");  // Ignore Allocated
  run.Explode(connection, settings, kSalesOrderKind, true);
  EXPECT_EQ(run.Checked(), (std::vector<std::string>{"SO 1"}));

  run.Explode(connection, settings, kSalesOrderKind, false);
  EXPECT_EQ(run.host.rows, (std::vector<ResultRow>{{"SO", "1", "KIT", "Kit"}}));
  // Orders 2 to 4 were passed over, and the pointer stays at the order that was exploded.
  EXPECT_EQ(settings.Entry(PerKind(setting::kRecordPointer, kSalesOrders)), "1");
  const json lines = stored.Lines("sales_orders", 1);
  ASSERT_EQ(lines.size(), 3u);
  // The kit's own line becomes an M line, while the components are posted under their own stock
  // codes.
  EXPECT_EQ(lines[0]["STOCK_CODE"], "M");
  EXPECT_EQ(lines[1]["STOCK_CODE"], "PART-A");
  EXPECT_EQ(lines[1]["UNIT_PRICE"], 7.5);  // the customer's own price
  // Two of PART-A at 7.5 make 15.
  EXPECT_EQ(lines[1]["NET_AMOUNT"], 15);
  EXPECT_EQ(lines[2]["STOCK_CODE"], "PART-B");
  EXPECT_EQ(lines[2]["UNIT_PRICE"], 10);  // no price of the customer's: the item's
  EXPECT_EQ(stored.Lines("sales_orders", 2).size(), 1u);
  EXPECT_EQ(stored.Lines("invoices", 1).size(), 1u);  // another kind: untouched
}

TEST(ExplodeOrders, PurchaseOrdersTakeTheSuppliersPriceAndThePurchaseNominalCode) {
  // The versions lie on either side of two changes: supplier prices apply at 12 but not at 10, the
  // purchase nominal code at 13 but not at 12.
  const struct {
    int dataVersion;
    double unitPrice;
    const char* nominalCode;
  } cases[] = {
      {10, 4, "5000"},  // no Pricing: the item's last purchase price
      {12, 3, "5000"},  // the supplier's price; no purchase nominal code yet
      {13, 3, "5100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("data version " + std::to_string(c.dataVersion));
    json part = Stock("PART-A", "Part A");
    part.update({{"LAST_PURCHASE_PRICE", 4},
                 {"NOMINAL_CODE", "5000"},
                 {"DISC_A_LEVEL_1_QTY", 1},  // quantity breaks are for sales only
                 {"DISC_A_LEVEL_1_RATE", 50}});
    // With both codes present at 13, the expected 5100 proves that the purchase code wins over the
    // item's 5000.
    if (c.dataVersion >= 13) part["PURCHASE_NOMINAL_CODE"] = "5100";
    const json company = {
        {"company",
         {{"name", "Orders Ltd"}, {"data_version", c.dataVersion}, {"edition", "Sage 50"}}},
        {"control", {{"T0_Rate", 0}, {"T1_Rate", 20}}},
        {"stock", {Stock("KIT", "Kit", {{"PART-A", 2}}), part}},
        {"suppliers", {{{"ACCOUNT_REF", "S001"}, {"DISCOUNT_RATE", 10}, {"DISCOUNT_TYPE", 2}}}},
        {"supplier_prices",
         {{{"ACCOUNT_REF", "S001"}, {"STOCK_CODE", "PART-A"}, {"UNIT_PRICE", 3}}}},
        {"purchase_orders",
         {Order(1, {Line("KIT", "Kit", 1)}, {{"ACCOUNT_REF", "S001"}}),
          Order(2, {Line("KIT", "Kit", 1)}, {{"ACCOUNT_REF", "S001"}, {"STATUS", 1}})}}};
    StandInCompany stored(company);
    // The version goes to the connection as well as into the company data, because the engine asks
    // the connection for it.
    StandInConnection connection(stored.path(), std::to_string(c.dataVersion));
    SettingsTable settings = OrderSettings(kPurchaseOrders);
    settings.SetEntry(setting::kUseProductNominal, "Y");
    settings.SetEntry(PerKind(setting::kIgnoreStatus, kPurchaseOrders), "Y");  // Ignore Ordered
    OrderRun run;
    run.Explode(connection, settings, kPurchaseOrderKind, false);
    EXPECT_EQ(run.host.rows, (std::vector<ResultRow>{{"PO", "1", "KIT", "Kit"}}));
    const json lines = stored.Lines("purchase_orders", 1);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1]["UNIT_PRICE"], c.unitPrice);
    EXPECT_EQ(lines[1]["NOMINAL_CODE"], c.nominalCode);
    // At version 12 the two parts cost 2 x 3 = 6 in full and 5.4 after the supplier's 10%; at
    // version 10 they cost 8 and 7.2. Had the item's 50% break been applied too, the net would be
    // lower.
    EXPECT_EQ(lines[1]["FULL_NET_AMOUNT"], 2 * c.unitPrice);
    EXPECT_EQ(lines[1]["NET_AMOUNT"], 2 * c.unitPrice * 0.9);  // the supplier's 10% only
    EXPECT_EQ(lines[1]["DISCOUNT_RATE"], 10);
    // Order 2 has status 1 and is ignored, so it still holds its single kit line.
    EXPECT_EQ(stored.Lines("purchase_orders", 2).size(), 1u);
  }
}

}  // namespace
}  // namespace kitspan
