/*
 * Turns a shortages report into purchase orders in two steps that the caller joins. The first
 * groups the items still short by supplier, setting aside those that cannot be bought, and touches
 * no data. The second takes that proposal to the workspace: it finds the supplier, prices and
 * taxes the lines from the stock, pricing and control records, and posts and commits one order at
 * a time. A missing supplier or a refused save becomes a result with a reason and the loop goes
 * on, while an SdoError leaves the function.
 */
#include "engine/purchase_orders.h"

#include <algorithm>
#include <map>
#include <memory>

#include "lib/data_versions.h"
#include "lib/number.h"
#include "lib/text.h"

namespace kitspan {

size_t PurchaseProposal::LineCount() const {
  size_t lines = 0;
  for (const ProposedOrder& order : orders) lines += order.lines.size();
  return lines;
}

PurchaseProposal ProposePurchaseOrders(const ShortageReport& report) {
  PurchaseProposal proposal;
  // The map's key order makes the order of the proposal: suppliers sorted by reference, whatever
  // order the report lists them in. Lines within a supplier keep the report's order.
  std::map<std::string, ProposedOrder> bySupplier;
  for (const ShortageItem& item : report.items) {
    // An item whose gap is closed by stock on order goes in neither list, even when it has a
    // reorder quantity.
    if (item.shortAfterOrders <= 0) continue;
    // A kit is short only where its bill could not be followed: that is
    // for the user to look at, not to buy.
    if (item.isAssembly || !item.found || item.supplier.empty()) {
      proposal.notOrdered.push_back(item);
      continue;
    }
    ProposedOrder& order = bySupplier[item.supplier];
    order.supplier = item.supplier;
    // Short 2 with a reorder quantity of 10 orders 10; short 5 with a reorder quantity of 2 orders
    // 5.
    order.lines.push_back({item.stockCode, item.description,
                           std::max(item.shortAfterOrders, item.reorderQuantity),
                           item.shortAfterOrders});
  }
  for (auto& [supplier, order] : bySupplier) proposal.orders.push_back(std::move(order));
  return proposal;
}

namespace {

// What a line takes from the item's stock record.
struct LineTerms {
  std::string unitOfSale;
  int16_t taxCode = 0;
  std::string nominalCode;
  double lastPurchasePrice = 0;
};

// Looks the code up on the caller's one stock record, which moves at each call, so the terms are
// copied out. A code that is not found gives the defaults: tax code 0, price 0 and no nominal
// code.
LineTerms TermsOf(SdoObject& stock, const std::string& code) {
  LineTerms terms;
  stock.SetField("STOCK_CODE", code);
  if (!stock.Find(false)) return terms;
  terms.unitOfSale = stock.Field("UNIT_OF_SALE").AsText();
  terms.taxCode = stock.Field("TAX_CODE").AsInt16();
  terms.lastPurchasePrice = stock.Field("LAST_PURCHASE_PRICE").AsDouble();
  try {
    terms.nominalCode = TrimSpaces(stock.Field("PURCHASE_NOMINAL_CODE").AsText());
  } catch (const SdoError& error) {
    // Data before the purchase nominal code: the item's one nominal code.
    if (error.code() != SdoErrorCode::kUnknownField) throw;
  }
  // Reached both when the field is unknown and when it is there but blank.
  if (terms.nominalCode.empty())
    terms.nominalCode = TrimSpaces(stock.Field("NOMINAL_CODE").AsText());
  return terms;
}

}  // namespace

std::vector<RaisedOrder> RaisePurchaseOrders(SdoWorkspace& workspace,
                                             const PurchaseProposal& proposal, int32_t today,
                                             double dataVersion,
                                             const std::function<std::string()>& lastError) {
  std::unique_ptr<SdoObject> suppliers = workspace.CreateObject("PurchaseRecord");
  std::unique_ptr<SdoObject> stock = workspace.CreateObject("StockRecord");
  std::unique_ptr<SdoObject> pricing;
  // Left null below that version; the line loop tests this pointer to choose the price.
  if (dataVersion >= kPricingFrom) pricing = workspace.CreateObject("Pricing");
  std::unique_ptr<SdoObject> control = workspace.CreateObject("ControlData");
  control->Read(1);
  std::map<int16_t, double> taxRates;
  // Reads a rate at its first use and keeps it for the whole run: tax code 1 reads T1_Rate once,
  // however many lines carry it.
  const auto rateOf = [&](int16_t code) {
    auto kept = taxRates.find(code);
    if (kept == taxRates.end()) {
      kept = taxRates.emplace(code, control->Field("T" + std::to_string(code) + "_Rate").AsDouble())
                 .first;
    }
    return kept->second;
  };

  std::vector<RaisedOrder> raised;
  for (const ProposedOrder& order : proposal.orders) {
    RaisedOrder result{order.supplier, order.lines.size(), false, 0, ""};
    suppliers->SetField("ACCOUNT_REF", order.supplier);
    if (!suppliers->Find(false)) {
      result.why = "the supplier " + order.supplier + " is not in the purchase ledger";
      raised.push_back(std::move(result));
      continue;
    }
    std::unique_ptr<SdoObject> posting = workspace.CreateObject("POPPost");
    SdoObject& header = posting->Header();
    header.SetField("ACCOUNT_REF", order.supplier);
    header.SetField("NAME", suppliers->Field("NAME"));
    header.SetField("ORDER_DATE", SdoDate{today});
    double net = 0;
    double tax = 0;
    for (const ProposedLine& line : order.lines) {
      const LineTerms terms = TermsOf(*stock, line.stockCode);
      const double price = pricing ? pricing->SupplierUnitPrice(order.supplier, line.stockCode)
                                   : terms.lastPurchasePrice;
      const double rate = rateOf(terms.taxCode);
      // Tax is worked out on the net already rounded, and the totals add up these rounded figures,
      // so they agree with the lines: 2 at 2.50 is 5.00, and 17.5% of it, 0.875, becomes 0.88.
      const double lineNet = RoundAmount(line.quantity * price);
      const double lineTax = RoundAmount(lineNet * rate / 100);
      SdoObject& item = posting->AddItem();
      item.SetField("STOCK_CODE", line.stockCode);
      item.SetField("DESCRIPTION", line.description);
      item.SetField("QTY_ORDER", line.quantity);
      item.SetField("UNIT_PRICE", price);
      item.SetField("UNIT_OF_SALE", terms.unitOfSale);
      item.SetField("FULL_NET_AMOUNT", lineNet);
      item.SetField("NET_AMOUNT", lineNet);
      item.SetField("TAX_CODE", terms.taxCode);
      item.SetField("TAX_RATE", rate);
      item.SetField("TAX_AMOUNT", lineTax);
      if (!terms.nominalCode.empty()) item.SetField("NOMINAL_CODE", terms.nominalCode);
      net += lineNet;
      tax += lineTax;
    }
    // Rounded again because sums of doubles can drift by tiny fractions.
    header.SetField("ITEMS_NET", RoundAmount(net));
    header.SetField("ITEMS_TAX", RoundAmount(tax));
    if (!posting->Update()) {
      // The callback may be empty, and may return an empty reason; either way the result ends up
      // with some text.
      result.why = lastError ? lastError() : std::string();
      if (result.why.empty()) result.why = "the library did not save it";
      raised.push_back(std::move(result));
      continue;
    }
    // Stored before it is reported, and before the next is made.
    workspace.CommitUpdates();
    result.raised = true;
    result.number = header.Field("ORDER_NUMBER").AsInt32();
    raised.push_back(std::move(result));
  }
  return raised;
}

}  // namespace kitspan
