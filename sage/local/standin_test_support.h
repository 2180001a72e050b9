// Tests only: scratch folders and small stand-in companies.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <system_error>

#include "lib/file.h"
#include "lib/scratch_folder.h"
#include "sage/local/company_io.h"
#include "sage/local/password_hash.h"

namespace kitspan::standin_test {

using kitspan::ScratchFolder;

inline constexpr const char* kManager = "MANAGER";
inline constexpr const char* kManagerPassword = "secret";
// A second user, whose password is empty.
inline constexpr const char* kClerk = "CLERK";

// A stored password hash of few iterations: a login with it costs a fraction
// of a millisecond instead of the tenth of a second a stored password costs.
inline std::string QuickPasswordHash(std::string_view password) {
  const Result<std::string> hash = standin::HashPassword(password, 1000);
  EXPECT_TRUE(hash.ok()) << hash.message();
  return hash.ok() ? *hash : std::string();
}

// A small company: two users, tax rates, an assembly of two parts, two
// customers (one with its own price), a supplier, invoices 3, 1 and 2 (in
// that order; 2 has no lines) and sales order 7.
inline nlohmann::json SmallCompany(int dataVersion = 30) {
  using nlohmann::json;
  return json{
      {"company",
       {{"name", "Stand-in Ltd"}, {"data_version", dataVersion}, {"edition", "Sage 50"}}},
      {"users",
       json::array({{{"name", kManager}, {"password_hash", QuickPasswordHash(kManagerPassword)}},
                    {{"name", kClerk}, {"password_hash", QuickPasswordHash("")}}})},
      {"control", {{"T0_Rate", 0}, {"T1_Rate", 20}, {"T5_Rate", 5}}},
      {"setup", {{"BASE_CURRENCY", "GBP"}, {"SALES_NOMINAL", "4000"}}},
      {"stock",
       json::array({{{"STOCK_CODE", "KIT"},
                     {"DESCRIPTION", "Kit"},
                     {"SALES_PRICE", 30.5},
                     {"COMPONENT_CODE_1", "PART-A"},
                     {"COMPONENT_QTY_1", 2},
                     {"COMPONENT_CODE_2", "PART-B"},
                     {"COMPONENT_QTY_2", 1}},
                    {{"STOCK_CODE", "PART-A"},
                     {"DESCRIPTION", "Part A"},
                     {"SALES_PRICE", 10},
                     {"LAST_PURCHASE_PRICE", 6},
                     {"TAX_CODE", 1}},
                    {{"STOCK_CODE", "PART-B"}, {"DESCRIPTION", "Part B"}, {"SALES_PRICE", 4.25}}})},
      {"customers", json::array({{{"ACCOUNT_REF", "A001"},
                                  {"NAME", "A Customer"},
                                  {"DISCOUNT_RATE", 5},
                                  {"DISCOUNT_TYPE", 2}},
                                 {{"ACCOUNT_REF", "A002"}, {"NAME", "Another Customer"}}})},
      {"suppliers", json::array({{{"ACCOUNT_REF", "S001"}, {"NAME", "A Supplier"}}})},
      {"customer_prices",
       json::array({{{"ACCOUNT_REF", "A001"}, {"STOCK_CODE", "PART-A"}, {"UNIT_PRICE", 9.99}}})},
      {"supplier_prices",
       json::array({{{"ACCOUNT_REF", "S001"}, {"STOCK_CODE", "PART-A"}, {"UNIT_PRICE", 5.5}}})},
      {"invoices",
       json::array(
           {{{"INVOICE_NUMBER", 3},
             {"INVOICE_DATE", "2024-03-17"},
             {"ACCOUNT_REF", "A002"},
             {"items", json::array({{{"STOCK_CODE", "PART-A"}, {"QTY_ORDER", 1}},
                                    {{"STOCK_CODE", "PART-B"}, {"QTY_ORDER", 2}}})}},
            {{"INVOICE_NUMBER", 1},
             {"INVOICE_DATE", "2024-03-15"},
             {"ACCOUNT_REF", "A001"},
             {"POSTED_CODE", 1},
             {"items",
              json::array({{{"STOCK_CODE", "KIT"},
                            {"DESCRIPTION", "Kit"},
                            {"QTY_ORDER", 2},
                            {"Text", "first"}},
                           {{"STOCK_CODE", "M"}, {"DESCRIPTION", "Message"}, {"Text", "second"}},
                           {{"STOCK_CODE", "PART-B"}, {"QTY_ORDER", 5}, {"Text", "third"}}})}},
            {{"INVOICE_NUMBER", 2}, {"INVOICE_DATE", "2024-03-16"}, {"DELETED_FLAG", 1}}})},
      {"sales_orders",
       json::array({{{"ORDER_NUMBER", 7},
                     {"ORDER_DATE", "2024-03-15"},
                     {"ACCOUNT_REF", "A001"},
                     {"items", json::array({{{"STOCK_CODE", "KIT"}, {"QTY_ORDER", 1}}})}}})},
  };
}

// Makes the company in the folder; the test fails when it cannot.
inline void MakeCompany(const std::string& dataPath, const nlohmann::json& company) {
  const Status made = ImportCompany(company, dataPath);
  ASSERT_TRUE(made.ok()) << made.message();
}

// Damages a company database as a disk might: writes zeros over the second
// half of the table's first page, where a small table keeps its rows. The
// rows then read back with key 0 and empty fields. The database must have
// no write-ahead log pending (a company just made or imported has none).
inline void ZeroTableRows(const std::filesystem::path& database, const char* table) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(Utf8OfPath(database).c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  int64_t page = 0;
  int64_t pageSize = 0;
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM "
                     "sqlite_schema WHERE name = ?1",
                     -1, &statement, nullptr);
  sqlite3_bind_text(statement, 1, table, -1, SQLITE_STATIC);
  if (sqlite3_step(statement) == SQLITE_ROW) {
    page = sqlite3_column_int64(statement, 0);
    pageSize = sqlite3_column_int64(statement, 1);
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  ASSERT_GT(page, 0) << "no table " << table;
  std::fstream file(database, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp((page - 1) * pageSize + pageSize / 2);
  const std::string zeros(static_cast<size_t>(pageSize / 2), '\0');
  file.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
  ASSERT_TRUE(file.good());
}

}  // namespace kitspan::standin_test
