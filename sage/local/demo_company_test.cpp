/*
 * Checks the generated demo company from two sides: as stored in a folder, by creating it and
 * exporting it again, and as the JSON document MakeDemoCompany returns. The fixture's tests write
 * to disk, each under its own scratch folder. The DemoCompanyShape tests work on JSON alone, and
 * most share one company of the default size, which they must leave unchanged. Size and day are
 * passed in explicitly throughout, so a failure repeats on the next run.
 */
#include "sage/local/demo_company.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "lib/date.h"
#include "lib/file.h"
#include "lib/scratch_folder.h"
#include "sage/local/company_io.h"
#include "sage/local/local_sdo.h"

namespace kitspan {
namespace {

using nlohmann::json;

// A fixed day, so that no test depends on the day it runs.
const int32_t kToday = DayNumberOf({2025, 3, 14});

class DemoCompanyTest : public testing::Test {
 protected:
  std::string Folder(const std::string& name) const { return scratch_.Sub(name); }

  ScratchFolder scratch_;  // of this test alone, whoever else runs the suite
};

// The demo company of the default size, made once: the tests only read it.
const json& DefaultCompany() {
  // Built on the first call and kept until the program ends, so references and pointers into it
  // stay valid in every test.
  static const json company = MakeDemoCompany(kDemoDefaultInvoices, kToday);
  return company;
}

// The pointers lead into `company`, which must outlive the map and stay unchanged. Items sharing a
// code would collapse into one entry, so the map's size counts distinct codes.
std::map<std::string, const json*> StockByCode(const json& company) {
  std::map<std::string, const json*> stock;
  for (const json& item : company["stock"]) stock[item["STOCK_CODE"].get<std::string>()] = &item;
  return stock;
}

// Levels of assemblies below and including `code`: 0 for a part.
int AssemblyDepth(const std::map<std::string, const json*>& stock, const std::string& code) {
  // at() throws for an unknown code, so a component that is not itself a stock item fails the
  // test.
  const json& item = *stock.at(code);
  int deepest = 0;
  for (int n = 1; n <= 50; ++n) {
    const auto component = item.find("COMPONENT_CODE_" + std::to_string(n));
    // Components are numbered from 1 without gaps, so the first missing number ends the list.
    if (component == item.end()) break;
    deepest = std::max(deepest, AssemblyDepth(stock, component->get<std::string>()));
  }
  // A kit made only of parts gives 0 + 1 = 1, and a kit holding that kit gives 2. The recursion
  // ends only at parts, so no assembly may contain itself, even indirectly.
  return item.contains("COMPONENT_CODE_1") ? deepest + 1 : 0;
}

// Records may leave a field out, so the caller says which value an absent one stands for.
int IntegerOr(const json& record, const char* field, int otherwise) {
  const auto value = record.find(field);
  return value == record.end() ? otherwise : value->get<int>();
}

TEST_F(DemoCompanyTest, SameSizeAndDayMakeByteIdenticalCompanies) {
  ASSERT_TRUE(CreateDemoCompany(Folder("one"), 30, kToday).ok());
  ASSERT_TRUE(CreateDemoCompany(Folder("two"), 30, kToday).ok());
  const Result<std::string> one = ExportCompany(Folder("one"));
  const Result<std::string> two = ExportCompany(Folder("two"));
  ASSERT_TRUE(one.ok()) << one.message();
  ASSERT_TRUE(two.ok()) << two.message();
  // Comparing the whole export means that a clock reading or unseeded random choice reaching the
  // stored data would show here.
  EXPECT_EQ(*one, *two);
}

TEST_F(DemoCompanyTest, StreamedCompanyIsTheWholeDocumentImported) {
  const Result<DemoCompanySummary> streamed = CreateDemoCompany(Folder("streamed"), 12, kToday);
  ASSERT_TRUE(streamed.ok()) << streamed.message();
  const json whole = MakeDemoCompany(12, kToday);
  const Status imported = ImportCompany(whole, Folder("whole"));
  ASSERT_TRUE(imported.ok()) << imported.message();
  // Both ways of filling a folder must agree, so a change to the streaming has to be matched in
  // the whole document.
  EXPECT_EQ(*ExportCompany(Folder("streamed")), *ExportCompany(Folder("whole")));

  EXPECT_EQ(streamed->stockItems, whole["stock"].size());
  // Orders follow from the number of invoices: 12 invoices bring 12 / 2 = 6 sales orders and 12 /
  // 4 = 3 purchase orders.
  EXPECT_EQ(streamed->invoices, 12u);
  EXPECT_EQ(streamed->salesOrders, 6u);
  EXPECT_EQ(streamed->purchaseOrders, 3u);
  EXPECT_EQ(streamed->users, 2u);
}

TEST_F(DemoCompanyTest, DemoUsersLogInWithTheDemoPassword) {
  ASSERT_TRUE(CreateDemoCompany(Folder("demo"), 1, kToday).ok());
  for (const char* user : {kDemoUserName, kDemoClerkName}) {
    // A new engine for each user, so the second login owes nothing to the first.
    std::unique_ptr<SdoEngine> engine = CreateLocalSdoEngine();
    SdoWorkspace& workspace = engine->Workspace("MainSpace");
    // The wrong password goes first, on the same workspace, which also shows that a refused login
    // does not block the right one after it.
    EXPECT_FALSE(workspace.Connect(Folder("demo"), user, "not the password")) << user;
    ASSERT_TRUE(workspace.Connect(Folder("demo"), user, kDemoPassword))
        << user << ": " << engine->LastError().text;
    workspace.Disconnect();
  }
}

TEST_F(DemoCompanyTest, FolderHoldingACompanyIsRefused) {
  ASSERT_TRUE(CreateDemoCompany(Folder("demo"), 1, kToday).ok());
  const Result<DemoCompanySummary> again = CreateDemoCompany(Folder("demo"), 1, kToday);
  ASSERT_FALSE(again.ok());
  // The wording is checked too, so that a failure for some other reason does not pass as the
  // refusal.
  EXPECT_NE(again.message().find("holds a company"), std::string::npos) << again.message();
}

TEST(DemoCompanyShape, StockHasNestedAndLargeAssemblies) {
  const json& company = DefaultCompany();
  const auto stock = StockByCode(company);
  EXPECT_GE(stock.size(), 200u);
  EXPECT_LE(stock.size(), 400u);

  std::map<int, int> byDepth;
  size_t mostComponents = 0;
  int overTen = 0;
  for (const auto& [code, item] : stock) {
    ++byDepth[AssemblyDepth(stock, code)];
    // Counted without the limit of 50 that AssemblyDepth has, so a 51st component would show up in
    // the maximum checked below.
    size_t components = 0;
    while (item->contains("COMPONENT_CODE_" + std::to_string(components + 1))) ++components;
    mostComponents = std::max(mostComponents, components);
    if (components > 10) ++overTen;
  }
  EXPECT_GT(byDepth[1], 0);
  EXPECT_GT(byDepth[2], 0);
  EXPECT_GT(byDepth[3], 0);
  // The map is ordered by depth, so its last key is the deepest nesting found.
  EXPECT_EQ(byDepth.rbegin()->first, 3) << "nesting goes no deeper than three levels";
  EXPECT_GE(overTen, 3);
  EXPECT_EQ(mostComponents, 50u);
}

TEST(DemoCompanyShape, AccountsHaveEveryDiscountTypeAndOwnPrices) {
  const json& company = DefaultCompany();
  for (const char* section : {"customers", "suppliers"}) {
    std::set<int> types;
    for (const json& account : company[section])
      types.insert(IntegerOr(account, "DISCOUNT_TYPE", 0));
    for (int type = 0; type <= 6; ++type) EXPECT_TRUE(types.count(type)) << section << " " << type;
    // Types 0 to 6 are seven values, so an eighth distinct one must lie outside them.
    EXPECT_GT(types.size(), 7u) << section << " also have types beyond 0 to 6";
  }
  EXPECT_FALSE(company["customer_prices"].empty());
  EXPECT_FALSE(company["supplier_prices"].empty());

  int withBreaks = 0;
  for (const json& item : company["stock"]) {
    if (item.contains("DISC_A_LEVEL_1_QTY") || item.contains("DISC_E_LEVEL_1_QTY")) ++withBreaks;
  }
  EXPECT_GT(withBreaks, 20);
}

TEST(DemoCompanyShape, ControlHoldsTheUkVatRates) {
  const json& control = DefaultCompany()["control"];
  EXPECT_EQ(control["T0_Rate"], 0.0);
  EXPECT_EQ(control["T1_Rate"], 20.0);
  EXPECT_EQ(control["T2_Rate"], 0.0);
  EXPECT_EQ(control["T5_Rate"], 5.0);
  EXPECT_EQ(control["T9_Rate"], 0.0);
}

TEST(DemoCompanyShape, DocumentsAreRecentVariedAndAThirdAssemblies) {
  const json& company = DefaultCompany();
  const auto stock = StockByCode(company);
  std::set<int> invoiceTypes;
  int deleted = 0, posted = 0, allocated = 0, ordered = 0;
  size_t lines = 0, assemblyLines = 0;
  const auto scan = [&](const char* section, const char* dateField,
                        const std::function<void(const json&)>& flags) {
    // Starts again for each section, since each has its own numbering and date order.
    int previous = 0;
    for (const json& document : company[section]) {
      int32_t day = 0;
      // A failed ASSERT returns from the lambda only: the rest of this section is skipped and the
      // test goes on.
      ASSERT_TRUE(ParseIsoDate(document[dateField].get<std::string>(), day));
      EXPECT_LE(day, kToday);
      // The window is kDemoDays days long and ends today, so the day exactly kDemoDays ago is
      // already outside it.
      EXPECT_GT(day, kToday - kDemoDays);
      EXPECT_GE(day, previous) << "numbered in date order";
      previous = day;
      deleted += IntegerOr(document, "DELETED_FLAG", 0);
      flags(document);
      for (const json& line : document["items"]) {
        ++lines;
        // A line whose code is not in stock still counts towards the total, but not as an assembly
        // line.
        const auto item = stock.find(line["STOCK_CODE"].get<std::string>());
        if (item != stock.end() && item->second->contains("COMPONENT_CODE_1")) ++assemblyLines;
      }
    }
  };
  scan("invoices", "INVOICE_DATE", [&](const json& invoice) {
    invoiceTypes.insert(IntegerOr(invoice, "INVOICE_TYPE_CODE", 0));
    posted += IntegerOr(invoice, "POSTED_CODE", 0);
  });
  scan("sales_orders", "ORDER_DATE",
       [&](const json& order) { allocated += IntegerOr(order, "STATUS", 0) != 0; });
  scan("purchase_orders", "ORDER_DATE",
       [&](const json& order) { ordered += IntegerOr(order, "STATUS", 0) != 0; });

  EXPECT_EQ(company["invoices"].size(), 200u);
  EXPECT_EQ(company["sales_orders"].size(), 100u);
  EXPECT_EQ(company["purchase_orders"].size(), 50u);
  EXPECT_TRUE(invoiceTypes.count(0));
  EXPECT_TRUE(invoiceTypes.count(3)) << "product credit notes";
  EXPECT_TRUE(invoiceTypes.count(4)) << "service credit notes";
  EXPECT_GT(deleted, 0);
  EXPECT_GT(posted, 0);
  EXPECT_GT(allocated, 0);
  EXPECT_GT(ordered, 0);
  const double share = static_cast<double>(assemblyLines) / static_cast<double>(lines);
  EXPECT_GT(share, 0.25);
  EXPECT_LT(share, 0.42);
  // 350 is the 200 + 100 + 50 documents checked above, so 2625 to 2975 lines pass, an average of
  // 7.5 to 8.5.
  EXPECT_NEAR(static_cast<double>(lines) / 350.0, 8.0, 0.5);
}

TEST(DemoCompanyShape, OnlyTheDatesDependOnToday) {
  const json earlier = MakeDemoCompany(20, kToday - 100);
  json later = MakeDemoCompany(20, kToday);
  // Without a real difference to begin with, the equality at the end would prove nothing about
  // dates.
  EXPECT_NE(earlier, later);
  // Put the earlier dates into the later company: nothing else differs.
  later["control"]["FINANCIAL_YEAR"] = earlier["control"]["FINANCIAL_YEAR"];
  for (const char* section : {"invoices", "sales_orders", "purchase_orders"}) {
    for (size_t i = 0; i < later[section].size(); ++i) {
      // The list covers all three sections, so a document need not have every field. The check
      // matters because operator[] would insert a missing field into `later`.
      for (const char* field : {"INVOICE_DATE", "ORDER_DATE", "DESPATCH_DATE", "DELIVERY_DATE"}) {
        if (later[section][i].contains(field))
          later[section][i][field] = earlier[section][i][field];
      }
    }
  }
  EXPECT_EQ(earlier, later);
}

}  // namespace
}  // namespace kitspan
