// A stand-in company written from and to one JSON document, so that users and
// tests can set up data. Record keys are the field names; a line's free text
// is "Text"; dates are "YYYY-MM-DD" ("" for no date); a missing field takes
// its empty or zero value. Top-level keys: "company", "users", "control",
// "setup", "stock", "customers", "suppliers", "customer_prices",
// "supplier_prices", "invoices", "sales_orders", "purchase_orders"
// (documents carry their lines in "items").
//
//   "company": {"name": "Stand-in Ltd", "data_version": 30, "edition": "Sage 50"}
//   "users": [{"name": "MANAGER", "password": "secret"}]  -- or, as export
//            writes it, {"name": ..., "password_hash": "pbkdf2-sha256$..."};
//            one of the two is required ("password": "" for none)
//   "control", "setup": one object of fields each
//   "customer_prices", "supplier_prices": ACCOUNT_REF, STOCK_CODE, UNIT_PRICE
//
// The fields of each record are those of the company's data version
// (sage/local/schema.cpp); JSON types must match them: texts are strings,
// numbers are numbers (whole ones for whole-number fields), dates are strings.
#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "lib/status.h"
#include "sage/local/company_folder.h"

namespace kitspan {

// Makes the company in `dataPath` from the JSON text. All or nothing: bad
// JSON, an unknown field, a wrong type or a too-long text fails with an error
// naming the record and field ("stock[3] (KIT-01): unknown field
// COMPONENT_CODE_51", "invoices[0] items[2]: DESCRIPTION is longer than 60
// characters"), and nothing is written; a folder the import made is removed
// again. Fails when the folder already holds a company.
Status ImportCompany(const std::string& jsonText, const std::string& dataPath);
// The same from a document already parsed (the demo company's large
// documents skip the text form).
Status ImportCompany(const nlohmann::json& company, const std::string& dataPath);

// The whole company as JSON in the import shape, every field of every record
// and line in a stable order (the schema's; records by key, documents by
// number), users with their password hashes and never a password: two
// exports of the same data are byte-identical, and importing an export
// elsewhere and exporting that gives the same bytes again.
Result<std::string> ExportCompany(const std::string& dataPath);

// A new company made record by record, the way ImportCompany makes one, for
// callers that make large companies without holding them in memory whole.
// The first failure stops the builder: later calls return it again, and the
// builder removes everything it made when it goes without a successful Finish.
class CompanyBuilder {
 public:
  // Starts a company in dataPath, making the folder when needed. Fails when
  // the folder holds a company already or the data cannot be made there.
  static Result<std::unique_ptr<CompanyBuilder>> Start(const std::string& dataPath,
                                                       const CompanySetup& setup);
  virtual ~CompanyBuilder() = default;

  // Adds one record to a section ("users", "stock", "customers", ...,
  // "invoices", "sales_orders", "purchase_orders"), or fills "control" or
  // "setup". Errors name the record by section and place, counted from 0
  // in the order of the calls: "stock[3] (KIT-01): ...".
  virtual Status Add(std::string_view section, const nlohmann::json& record) = 0;
  // Makes the company: after success it is there whole, after a failure
  // nothing of it is.
  virtual Status Finish() = 0;

 protected:
  CompanyBuilder() = default;
};

}  // namespace kitspan
