// The demonstration company: a stand-in company with the data of a small UK
// firm that makes and sells assembled goods, for the demo, the benchmarks and
// trying the program out. It holds the UK VAT codes, a few hundred stock items
// of which a third are assemblies nested up to three levels deep (some with
// more than ten components, one with fifty), customers and suppliers with
// every discount type, own prices and quantity-break levels, and invoices,
// credit notes, sales orders and purchase orders over the last sixty days,
// some deleted, posted or allocated.
//
// The company is deterministic: the same size gives the same company, byte
// for byte, except that the documents' dates count back from `today`, so that
// a run finds recent documents whenever the company is made.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "lib/status.h"
#include "sage/local/company_folder.h"

namespace kitspan {

inline constexpr const char* kDemoCompanyName = "Kitspan Demo Ltd";
inline constexpr int kDemoDataVersion = 30;
// The demo company's users, MANAGER and CLERK, share one password. It is
// demonstration data, shown to the user so that they can log in, and guards
// nothing.
inline constexpr const char* kDemoUserName = "MANAGER";
inline constexpr const char* kDemoClerkName = "CLERK";
inline constexpr const char* kDemoPassword = "demo";
// Invoices and credit notes of the default company.
inline constexpr int kDemoDefaultInvoices = 200;
// The documents' dates lie in the last this many days, today included.
inline constexpr int kDemoDays = 60;

// The demo company in the shape ImportCompany takes: `invoices` invoices and
// credit notes, half as many sales orders and a quarter as many purchase
// orders (at least one of each), with eight lines each on average, dated in
// the sixty days up to the day number `today` and numbered from 1 in date
// order.
// REQUIRES: invoices >= 1
nlohmann::json MakeDemoCompany(int invoices, int32_t today);

// What CreateDemoCompany made.
struct DemoCompanySummary {
  size_t users = 0;
  size_t stockItems = 0;
  size_t assemblies = 0;
  size_t customers = 0;
  size_t suppliers = 0;
  size_t invoices = 0;  // credit notes included
  size_t creditNotes = 0;
  size_t salesOrders = 0;
  size_t purchaseOrders = 0;
  size_t lines = 0;  // of all documents
};

// Makes the same company as MakeDemoCompany in dataPath, handing it to the
// stand-in record by record (CompanyBuilder), so that memory does not grow
// with the number of documents. All or nothing, as ImportCompany; fails when
// the folder already holds a company.
// REQUIRES: invoices >= 1
Result<DemoCompanySummary> CreateDemoCompany(const std::string& dataPath, int invoices,
                                             int32_t today);

}  // namespace kitspan
