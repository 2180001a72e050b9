// A company database damaged on the disk: the login refuses it naming the
// company, a scan stops with an error instead of going round for ever, and a
// failed open leaves no file open.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "lib/file.h"
#include "sage/local/company_folder.h"
#include "sage/local/company_io.h"
#include "sage/local/local_sdo.h"
#include "sage/local/standin_test_support.h"

namespace kitspan {
namespace {

namespace fs = std::filesystem;
using standin_test::kManager;
using standin_test::kManagerPassword;

// The small company with ten sales orders, all on one page of their table.
nlohmann::json TenSalesOrders() {
  nlohmann::json company = standin_test::SmallCompany();
  company["company"]["name"] = "Damaged Ltd";
  company["sales_orders"] = nlohmann::json::array();
  for (int number = 1; number <= 10; ++number) {
    company["sales_orders"].push_back(
        {{"ORDER_NUMBER", number},
         {"ORDER_DATE", "2024-03-15"},
         {"ACCOUNT_REF", "A001"},
         {"NAME", "A Customer"},
         {"items", nlohmann::json::array({{{"STOCK_CODE", "PART-A"}, {"QTY_ORDER", number}}})}});
  }
  return company;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class DamagedCompanyTest : public testing::Test {
 protected:
  void SetUp() override { standin_test::MakeCompany(DataPath(), TenSalesOrders()); }

  std::string DataPath() const { return folder_.Sub("company"); }
  fs::path DatabaseFile() const { return folder_.path() / "company" / kCompanyDatabaseName; }
  bool Connect(SdoEngine& engine) {
    return engine.Workspace("MainSpace").Connect(DataPath(), kManager, kManagerPassword);
  }

  standin_test::ScratchFolder folder_;
};

// The orders' headers are checked whole, their lines by their keys.
TEST_F(DamagedCompanyTest, LoginAndExportRefuseTheDamagedCompanyNamingIt) {
  for (const char* table : {"sales_orders", "sales_order_lines"}) {
    SCOPED_TRACE(table);
    fs::remove_all(DataPath());
    standin_test::MakeCompany(DataPath(), TenSalesOrders());
    standin_test::ZeroTableRows(DatabaseFile(), table);
    auto engine = CreateLocalSdoEngine();
    EXPECT_FALSE(Connect(*engine));
    EXPECT_EQ(engine->LastError().code, SdoErrorCode::kFailed);
    const std::string text = engine->LastError().text;
    EXPECT_TRUE(Contains(text, "\"Damaged Ltd\"") && Contains(text, DataPath()) &&
                Contains(text, "is damaged"))
        << text;

    const Result<std::string> exported = ExportCompany(DataPath());
    ASSERT_FALSE(exported.ok());
    EXPECT_TRUE(Contains(exported.message(), Utf8OfPath(DatabaseFile()) + "\" is damaged"))
        << exported.message();
  }
}

// Damage written in the same tick of the file's clock as the write before
// the login's check leaves the file's size and time as they were: the next
// login of the process must check the file again all the same.
TEST_F(DamagedCompanyTest, DamageInTheSameTickAsTheCheckedStateIsFoundAtTheNextLogin) {
  {
    auto engine = CreateLocalSdoEngine();
    ASSERT_TRUE(Connect(*engine)) << engine->LastError().text;
    engine->Workspace("MainSpace").Disconnect();
  }
  const auto written = fs::last_write_time(DatabaseFile());
  standin_test::ZeroTableRows(DatabaseFile(), "stock");
  fs::last_write_time(DatabaseFile(), written);
  auto engine = CreateLocalSdoEngine();
  EXPECT_FALSE(Connect(*engine));
  EXPECT_TRUE(Contains(engine->LastError().text, "is damaged")) << engine->LastError().text;
}

// A key the login's check cannot see as damage: a stock code stored as bytes
// by some other program sorts after every text, so the next key after it is
// itself again. The scan must not hand it back for ever.
TEST_F(DamagedCompanyTest, AScanOverARepeatingKeyStopsWithAnError) {
  {
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(Utf8OfPath(DatabaseFile()).c_str(), &other), SQLITE_OK);
    EXPECT_EQ(
        sqlite3_exec(other, "INSERT INTO \"stock\"(\"STOCK_CODE\") VALUES(CAST('PART-A' AS BLOB))",
                     nullptr, nullptr, nullptr),
        SQLITE_OK)
        << sqlite3_errmsg(other);
    sqlite3_close(other);
  }
  auto engine = CreateLocalSdoEngine();
  ASSERT_TRUE(Connect(*engine)) << engine->LastError().text;
  auto stock = engine->Workspace("MainSpace").CreateObject("StockRecord");
  int moves = 0;
  try {
    for (bool on = stock->MoveFirst(); on && moves < 1000; on = stock->MoveNext()) ++moves;
    ADD_FAILURE() << "the scan ended after " << moves << " moves without an error";
  } catch (const SdoError& error) {
    EXPECT_EQ(error.code(), SdoErrorCode::kFailed);
    EXPECT_TRUE(Contains(error.what(), "\"Damaged Ltd\"") &&
                Contains(error.what(), "STOCK_CODE PART-A"))
        << error.what();
  }
}

TEST_F(DamagedCompanyTest, AFailedOpenOfATruncatedDatabaseLeavesItClosed) {
  ASSERT_TRUE(WriteFileAtomically(DatabaseFile(), std::string(20000, 'x')).ok());
#ifdef __linux__
  const auto openFiles = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  const auto before = openFiles();
#endif
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto engine = CreateLocalSdoEngine();
    EXPECT_FALSE(Connect(*engine));
    EXPECT_TRUE(Contains(engine->LastError().text, "is damaged")) << engine->LastError().text;
  }
#ifdef __linux__
  EXPECT_EQ(openFiles(), before);
#endif
  // A file still open would not go on Windows.
  std::error_code error;
  EXPECT_TRUE(fs::remove(DatabaseFile(), error)) << error.message();
}

}  // namespace
}  // namespace kitspan
