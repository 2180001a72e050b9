// The purchase orders that would close the gap the shortages report finds:
// one per supplier, for every part short after what is on order arrives,
// and their creation through the library's purchase-order posting.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/shortages.h"
#include "sage/sdo.h"

namespace kitspan {

struct ProposedLine {
  std::string stockCode;
  std::string description;
  double quantity = 0;          // the shortfall, raised to the reorder quantity
  double shortAfterOrders = 0;  // the shortfall itself
};

struct ProposedOrder {
  std::string supplier;  // SUPPLIER_REF
  std::vector<ProposedLine> lines;
};

struct PurchaseProposal {
  std::vector<ProposedOrder> orders;  // by supplier
  // Items short after orders that no supplier can be asked for (no
  // SUPPLIER_REF, not in the stock file, or a kit whose bill could not be
  // followed): listed, never ordered.
  std::vector<ShortageItem> notOrdered;
  size_t LineCount() const;
};

// Every part short after orders, by supplier (a kit's gap is built from its
// parts); the quantity is the shortfall, or the item's
// QTY_REORDER when that is larger.
PurchaseProposal ProposePurchaseOrders(const ShortageReport& report);

struct RaisedOrder {
  std::string supplier;
  size_t lines = 0;
  bool raised = false;
  int32_t number = 0;  // the new order's number, when raised
  std::string why;     // why not, when not raised
};

// Creates each proposed order through "POPPost", dated `today` (a day
// number): the supplier's name from the purchase ledger, each line at the
// supplier's unit price ("Pricing"; below data version 11, which has none,
// the item's last purchase price) with the item's tax code at the
// company's rate and its purchase nominal code, and the order's totals.
// Each order is stored (CommitUpdates) before the next is made; an order
// whose supplier is not in the purchase ledger, or that the library
// refuses, is not raised and says why (`lastError` gives the library's
// reason for a refused Update). Throws SdoError from the data calls.
std::vector<RaisedOrder> RaisePurchaseOrders(SdoWorkspace& workspace,
                                             const PurchaseProposal& proposal, int32_t today,
                                             double dataVersion,
                                             const std::function<std::string()>& lastError);

}  // namespace kitspan
