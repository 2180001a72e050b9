// A stand-in company written from and to one JSON document, so that users and
// tests can set up data. Record keys are the field names; a line's free text
// is "Text"; dates are "YYYY-MM-DD"; a missing field takes its empty or zero
// value. Top-level keys: "company", "users", "control", "setup", "stock",
// "customers", "suppliers", "customer_prices", "supplier_prices", "invoices",
// "sales_orders", "purchase_orders" (documents carry their lines in "items").
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "lib/status.h"

namespace kitspan {

// Makes the company in `dataPath` from the JSON text. All or nothing: bad
// JSON, an unknown field, a wrong type or a too-long text fails with an error
// naming the record and field, and nothing is written. Fails when the folder
// already holds a company.
Status ImportCompany(const std::string& jsonText, const std::string& dataPath);
// The same from a document already parsed (the demo company's large
// documents skip the text form).
Status ImportCompany(const nlohmann::json& company, const std::string& dataPath);

// The whole company as JSON in the import shape, every field of every record
// and line in a stable order, passwords never: two exports of the same data
// are byte-identical.
Result<std::string> ExportCompany(const std::string& dataPath);

}  // namespace kitspan
