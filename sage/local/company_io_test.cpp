/*
 * Checks that a company survives the trip from JSON to a company database and back, and that a
 * failed import or an unfinished build leaves nothing behind. The tests take a small ready-made
 * company, change single values in it and compare either the exported bytes or the start of the
 * error message. Import is driven through both its forms, the text one for the error cases and the
 * parsed one for a folder already in use, and the builder is driven directly. Each test works in
 * subfolders of a scratch folder of its own, since GoogleTest makes a new fixture object for each
 * test.
 */
#include "sage/local/company_io.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "sage/local/local_sdo.h"
#include "sage/local/standin_test_support.h"

namespace kitspan {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class CompanyIoTest : public testing::Test {
 protected:
  // A failed export is recorded as a test failure and gives "", so the test runs on. Two failed
  // exports would compare equal, but the test still fails through the check in here.
  std::string Export(const std::string& path) {
    const Result<std::string> exported = ExportCompany(path);
    EXPECT_TRUE(exported.ok()) << exported.message();
    return exported.ok() ? *exported : "";
  }

  standin_test::ScratchFolder folder_;
};

TEST_F(CompanyIoTest, AnExportImportedElsewhereExportsTheSameBytes) {
  // The second invoice of the input has the lowest number, 1, so it comes out as invoices[0]: the
  // values set on invoices[1] below are looked for at index 0 after the export.
  json company = standin_test::SmallCompany();
  // A two-byte UTF-8 letter, quotes, a newline, a tab and a backslash: text that must be escaped
  // in JSON or kept byte for byte.
  company["stock"][0]["WEB_LONGDESCRIPTION"] = "Caf\xC3\xA9 \"quoted\"\n\ttabbed \\ back";
  company["invoices"][1]["items"][0]["DUE_DATE"] = "2024-04-01";
  // The sum is the double 0.30000000000000004, not 0.3, so a price rounded to fewer digits on the
  // way would fail the exact comparison below.
  company["invoices"][1]["items"][0]["UNIT_PRICE"] = 0.1 + 0.2;
  standin_test::MakeCompany(folder_.Sub("first"), company);
  const std::string first = Export(folder_.Sub("first"));
  EXPECT_EQ(Export(folder_.Sub("first")), first);
  EXPECT_EQ(first.find(standin_test::kManagerPassword), std::string::npos);

  const json exported = json::parse(first);
  EXPECT_EQ(exported["company"], company["company"]);
  // Users come out ordered by name, which puts CLERK before MANAGER.
  EXPECT_EQ(exported["users"][0]["name"], "CLERK");
  EXPECT_TRUE(exported["users"][0].contains("password_hash"));
  EXPECT_FALSE(exported["users"][0].contains("password"));
  EXPECT_EQ(exported["control"]["T1_Rate"], 20.0);
  EXPECT_TRUE(exported["control"].contains("T99_Rate"));
  EXPECT_EQ(exported["stock"][0]["COMPONENT_CODE_50"], "");
  EXPECT_EQ(exported["stock"][0]["WEB_LONGDESCRIPTION"],
            company["stock"][0]["WEB_LONGDESCRIPTION"]);
  const json& invoice = exported["invoices"][0];
  EXPECT_EQ(invoice["INVOICE_NUMBER"], 1);
  EXPECT_EQ(invoice["INVOICE_DATE"], "2024-03-15");
  EXPECT_EQ(invoice["items"][0]["DUE_DATE"], "2024-04-01");
  // A line without a due date still carries the field, as the empty text.
  EXPECT_EQ(invoice["items"][1]["DUE_DATE"], "");
  EXPECT_EQ(invoice["items"][2]["Text"], "third");
  EXPECT_EQ(invoice["items"][0]["UNIT_PRICE"], 0.1 + 0.2);
  // A document without lines keeps an empty list rather than losing its "items" key.
  EXPECT_EQ(exported["invoices"][1]["items"], json::array());
  EXPECT_EQ(exported["purchase_orders"], json::array());

  // The export holds password hashes alone, so this import takes the "password_hash" form. The
  // bytes can match again only if the hash is stored as given and not hashed anew.
  standin_test::MakeCompany(folder_.Sub("second"), exported);
  EXPECT_EQ(Export(folder_.Sub("second")), first);
  // The users came along with their passwords.
  auto engine = CreateLocalSdoEngine();
  EXPECT_TRUE(
      engine->Workspace("MainSpace")
          .Connect(folder_.Sub("second"), standin_test::kManager, standin_test::kManagerPassword))
      << engine->LastError().text;
}

TEST_F(CompanyIoTest, ImportErrorsNameTheRecordAndFieldAndWriteNothing) {
  const json base = standin_test::SmallCompany();
  // Works on a copy of the base, so a case differs from a good company only by its own change.
  // Texts that a json value cannot hold or dump, such as a field given twice, ill-formed UTF-8 or
  // 1e400, are written out by hand in the cases instead.
  const auto with = [&](const std::function<void(json&)>& change) {
    json company = base;
    change(company);
    return company.dump();
  };
  // The message is the expected beginning of the error, so a case may leave out the parser's own
  // wording that follows.
  struct Case {
    std::string text;
    std::string message;
  };
  // Columns count from 1: in the first text the stray } is the 12th character. In the second, byte
  // 27 opens a two-byte UTF-8 letter and byte 28 cannot continue it, so the error names column 28.
  const Case cases[] = {
      {"{\"stock\": [}", "The company file is not valid JSON: line 1, column 12: syntax error"},
      {"{\"company\": {\"name\": \"Bad \xc3\x28\"}}",
       "The company file is not valid JSON: line 1, column 28: syntax error while parsing value - "
       "invalid string: ill-formed UTF-8 byte; last read: '\"Bad \\xC3('"},
      {R"({"control": {"T1_Rate": 1e400}})",
       "The company file holds a number too large to use: '1e400'"},
      {R"({"company": {"name": "A", "name": "B"}})",
       "The company file gives a field twice: company: the field name is given twice"},
      {R"({"invoices": [{"INVOICE_NUMBER": 1}, {"items": [{}, {"QTY_ORDER": 1, "QTY_ORDER": 2}]}]})",
       "The company file gives a field twice: invoices[1].items[1]: the field QTY_ORDER is given "
       "twice"},
      {R"({"stock": [], "stock": []})",
       "The company file gives a field twice: company file: the field stock is given twice"},
      {"{}", "users: a company needs at least one user, or nobody can log in to it"},
      {with([](json& c) { c["users"] = json::array(); }),
       "users: a company needs at least one user"},
      {"[]", "The company file must hold one JSON object"},
      {with([](json& c) { c["stocks"] = json::array(); }),
       "There is no section \"stocks\" in a company"},
      {with([](json& c) { c["stock"] = json::object(); }), "stock must be a list of records"},
      {with([](json& c) {
         // The small company has three stock records, so the added one is stock[3]. Component
         // fields end at 50 here, which makes 51 the first unknown one.
         c["stock"].push_back({{"STOCK_CODE", "KIT-01"}, {"COMPONENT_CODE_51", "PART-A"}});
       }),
       "stock[3] (KIT-01): unknown field COMPONENT_CODE_51"},
      {with([](json& c) {
         // Which fields exist depends on the data version: COMPONENT_CODE_11 is unknown to version
         // 11, though later versions go up to 50.
         c["company"]["data_version"] = 11;
         c["stock"][0]["COMPONENT_CODE_11"] = "PART-A";
       }),
       "stock[0] (KIT): unknown field COMPONENT_CODE_11"},
      {with([](json& c) {
         c["company"]["data_version"] = 28;
         // One character over the limit of 60, on a third line, hence items[2].
         c["invoices"][0]["items"].push_back({{"DESCRIPTION", std::string(61, 'd')}});
       }),
       "invoices[0] items[2]: DESCRIPTION is longer than 60 characters"},
      {with([](json& c) { c["customers"][0]["DISCOUNT_TYPE"] = "2"; }),
       "customers[0] (A001): DISCOUNT_TYPE must be a whole number"},
      {with([](json& c) { c["customers"][1]["DISCOUNT_TYPE"] = 2.5; }),
       "customers[1] (A002): DISCOUNT_TYPE must be a whole number"},
      {with([](json& c) { c["customers"][0]["ACCOUNT_REF"] = "A0000001X"; }),
       "customers[0] (A0000001X): ACCOUNT_REF is longer than 8 characters"},
      {with([](json& c) { c["invoices"][1]["INVOICE_DATE"] = "15/03/2024"; }),
       "invoices[1]: INVOICE_DATE must be a date written YYYY-MM-DD"},
      {with([](json& c) { c["control"]["T1_Rate"] = "20"; }), "control: T1_Rate must be a number"},
      {with([](json& c) { c["stock"][1]["STOCK_CODE"] = "KIT"; }),
       "stock[1] (KIT): another record has the same key"},
      {with([](json& c) { c["stock"][0].erase("STOCK_CODE"); }), "stock[0]: STOCK_CODE is missing"},
      {with([](json& c) { c["customer_prices"][0].erase("STOCK_CODE"); }),
       "customer_prices[0]: STOCK_CODE is missing"},
      {with([](json& c) { c["invoices"][0]["INVOICE_NUMBER"] = 0; }),
       "invoices[0]: INVOICE_NUMBER must be 1 or more"},
      {with([](json& c) { c["invoices"][1]["INVOICE_NUMBER"] = 3; }),
       "invoices[1]: another record has the same key"},
      {with([](json& c) { c["invoices"][0]["items"][0]["Text"] = 5; }),
       "invoices[0] items[0]: Text must be a text"},
      {with([](json& c) { c["sales_orders"][0]["items"] = "none"; }),
       "sales_orders[0]: items must be a list of lines"},
      {with([](json& c) { c["company"]["edition"] = "Sage 49"; }),
       "company: edition must be \"Sage 50\" or \"Sage Instant\""},
      {with([](json& c) { c["company"]["name"] = std::string(100000, 'N'); }),
       "company: name holds 100000 characters, but a company name holds 60"},
      {with([](json& c) { c["setup"]["BASE_CURRENCY"] = "GBPX"; }),
       "setup: BASE_CURRENCY is longer than 3 characters"},
      {with([](json& c) {
         // With no name to show, the error gives the place alone, without brackets after it.
         c["users"] = json::array({{{"password", "x"}}});
       }),
       "users[0]: name is missing"},
      {with([](json& c) {
         // User names are compared without regard to case, as the users table's NOCASE key does.
         c["users"] = json::array(
             {{{"name", "MANAGER"}, {"password", "a"}}, {{"name", "manager"}, {"password", "b"}}});
       }),
       "users[1] (manager): another user has the same name"},
      {with([](json& c) {
         // Leaving out the password is not the same as an empty one: a user without a password
         // must say so with "".
         c["users"] = json::array({{{"name", "CLERK"}}});
       }),
       "users[0] (CLERK): give a password or a password_hash (\"password\": \"\" for none)"},
  };
  for (const Case& test : cases) {
    // All the cases share this path, so each relies on the failed import before it having removed
    // the folder.
    const std::string path = folder_.Sub("new");
    const Status imported = ImportCompany(test.text, path);
    // Stops the test at an import that succeeds: the company it made would have the later cases
    // refused for already being there, not for their own error.
    ASSERT_FALSE(imported.ok()) << test.message;
    EXPECT_EQ(imported.message().substr(0, test.message.size()), test.message)
        << imported.message();
    EXPECT_FALSE(fs::exists(path)) << test.message;
  }
  // A folder that was there stays, empty.
  fs::create_directories(folder_.path() / "empty");
  // Index 4 is the text with QTY_ORDER given twice. The cases are picked by position, so one
  // inserted earlier changes which text is used here.
  EXPECT_FALSE(ImportCompany(cases[4].text, folder_.Sub("empty")).ok());
  EXPECT_TRUE(fs::is_empty(folder_.path() / "empty"));
}

TEST_F(CompanyIoTest, ImportLeavesACompanyThatIsThereAlone) {
  const json company = standin_test::SmallCompany();
  standin_test::MakeCompany(folder_.Sub("company"), company);
  const std::string before = Export(folder_.Sub("company"));
  const Status again = ImportCompany(company, folder_.Sub("company"));
  ASSERT_FALSE(again.ok());
  EXPECT_NE(again.message().find("holds a company already"), std::string::npos) << again.message();
  // Comparing whole exports shows that the refused import changed no exported value.
  EXPECT_EQ(Export(folder_.Sub("company")), before);
}

TEST_F(CompanyIoTest, ABuilderThatDoesNotFinishLeavesNothing) {
  const std::string path = folder_.Sub("built");
  {
    // The inner block ends the builder's life before the folder is looked for, because the
    // clean-up happens when the builder goes.
    Result<std::unique_ptr<CompanyBuilder>> builder =
        CompanyBuilder::Start(path, CompanySetup{"B", 30});
    ASSERT_TRUE(builder.ok()) << builder.message();
    // An unfinished build already claims its folder. The refused second start must also leave the
    // first one's work alone, as the next Add shows.
    EXPECT_FALSE(CompanyBuilder::Start(path, CompanySetup{"C", 30}).ok());
    EXPECT_TRUE(builder.value()->Add("stock", json{{"STOCK_CODE", "A"}}).ok());
    // The second stock record counts as stock[1], and its key is not named because it is no text.
    const Status bad = builder.value()->Add("stock", json{{"STOCK_CODE", 5}});
    EXPECT_EQ(bad.message(), "stock[1]: STOCK_CODE must be a text");
    // Finish repeats the first failure instead of making a company from the record that was
    // accepted.
    EXPECT_EQ(builder.value()->Finish().message(), bad.message());
  }
  EXPECT_FALSE(fs::exists(path));

  // Starting again on the same path works only if the first builder left nothing there.
  Result<std::unique_ptr<CompanyBuilder>> builder =
      CompanyBuilder::Start(path, CompanySetup{"B", 30});
  ASSERT_TRUE(builder.ok()) << builder.message();
  for (int number = 1; number <= 3; ++number) {
    ASSERT_TRUE(builder.value()->Add("invoices", json{{"INVOICE_NUMBER", number}}).ok());
  }
  // The user is added after the invoices: the sections need not follow the order of the JSON
  // document.
  ASSERT_TRUE(builder.value()
                  ->Add("users", json{{"name", "MANAGER"},
                                      {"password_hash", standin_test::QuickPasswordHash("")}})
                  .ok());
  ASSERT_TRUE(builder.value()->Finish().ok());
  EXPECT_EQ(json::parse(Export(path))["invoices"].size(), 3u);
}

}  // namespace
}  // namespace kitspan
