/*
 * Picks the title and number label from which of the three document kinds the list contains. The
 * order of the list and repeated kinds make no difference.
 */
#include "frontend/module_labels.h"

#include <algorithm>

namespace kitspan {

ModuleLabels LabelsForKinds(const std::vector<DocumentKind>& kinds) {
  const auto has = [&kinds](const DocumentKind& kind) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
  };
  const bool invoices = has(kInvoiceKind);
  const bool orders = has(kSalesOrderKind);
  const bool purchases = has(kPurchaseOrderKind);
  // The tests run from the largest combination down, since a smaller one also holds for a larger
  // set: with all three kinds present, the invoices and orders test would match too.
  if (invoices && orders && purchases)
    return {"SO, PO and Invoice Explosion", "Invoice/Order Number"};
  if (invoices && orders) return {"SO and Invoice Explosion", "Invoice/Order Number"};
  if (invoices && purchases) return {"PO and Invoice Explosion", "Invoice/Order Number"};
  if (orders && purchases) return {"SO and PO Explosion", "Order Number"};
  if (invoices) return {"Invoice Explosion", "Invoice Number"};
  if (orders) return {"Sales Order Explosion", "Sales Order Number"};
  if (purchases) return {"Purchase Order Explosion", "Purchase Order Number"};
  return {"No Module Selected", "Document Number"};
}

}  // namespace kitspan
