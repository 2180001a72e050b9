// Test support: the records of small stand-in companies, as the JSON that
// StandInCompany imports.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "lib/date.h"

namespace kitspan::test_company {

using nlohmann::json;

// The day the tests' runs take as today (a FixedClock on it).
inline const int32_t kTestToday = DayNumberOf(CivilDate{2024, 3, 15});

inline std::string DaysAgo(int days) { return FormatIsoDate(kTestToday - days); }

inline json Stock(const std::string& code, const std::string& description,
                  std::vector<std::pair<std::string, double>> components = {}) {
  json stock = {
      {"STOCK_CODE", code}, {"DESCRIPTION", description}, {"SALES_PRICE", 10}, {"TAX_CODE", 1}};
  for (size_t n = 0; n < components.size(); ++n) {
    stock["COMPONENT_CODE_" + std::to_string(n + 1)] = components[n].first;
    stock["COMPONENT_QTY_" + std::to_string(n + 1)] = components[n].second;
  }
  return stock;
}

inline json Line(const std::string& code, const std::string& description, double quantity,
                 const std::string& jobReference = "") {
  return {{"STOCK_CODE", code},
          {"DESCRIPTION", description},
          {"QTY_ORDER", quantity},
          {"JOB_REFERENCE", jobReference}};
}

inline json Invoice(int number, std::vector<json> lines, json fields = json::object()) {
  json invoice = {{"INVOICE_NUMBER", number},
                  {"INVOICE_DATE", DaysAgo(0)},
                  {"ACCOUNT_REF", "A001"},
                  {"items", lines}};
  invoice.update(fields);
  return invoice;
}

// A sales or purchase order, dated today.
inline json Order(int number, std::vector<json> lines, json fields = json::object()) {
  json order = {{"ORDER_NUMBER", number},
                {"ORDER_DATE", DaysAgo(0)},
                {"ACCOUNT_REF", "A001"},
                {"items", lines}};
  order.update(fields);
  return order;
}

// KIT: 2 x PART-A and 1 x SUB; SUB: 3 x PART-B.
inline json KitCompany(std::vector<json> invoices) {
  return {{"control", {{"T0_Rate", 0}, {"T1_Rate", 17.5}}},
          {"stock",
           {Stock("KIT", "Kit", {{"PART-A", 2}, {"SUB", 1}}), Stock("SUB", "Sub", {{"PART-B", 3}}),
            Stock("PART-A", "Part A"), Stock("PART-B", "Part B"), Stock("WIDGET", "Widget")}},
          {"customers", {{{"ACCOUNT_REF", "A001"}, {"NAME", "A Customer"}}}},
          {"invoices", invoices}};
}

}  // namespace kitspan::test_company
