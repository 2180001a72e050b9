/*
 * Picks the window title and number label for a run by testing an explicit command letter first
 * and, failing that, the three explode-kind switches in the settings table.
 */
#include "main/module_labels.h"

namespace kitspan {
namespace {

const ModuleLabels kInvoices{"Invoice Explosion", "Invoice Number"};
const ModuleLabels kSalesOrders{"Sales Order Explosion", "Sales Order Number"};
const ModuleLabels kPurchaseOrders{"Purchase Order Explosion", "Purchase Order Number"};

}  // namespace

ModuleLabels LabelsForRun(const std::string& commandLetter, const SettingsTable& settings) {
  if (commandLetter == "I") return kInvoices;
  if (commandLetter == "S") return kSalesOrders;
  if (commandLetter == "P") return kPurchaseOrders;
  // Offsets 0, 1 and 2 select the invoice, order and purchase switches.
  const bool invoices = settings.IsChecked(PerKind(setting::kExplodeKind, 0));
  const bool orders = settings.IsChecked(PerKind(setting::kExplodeKind, 1));
  const bool purchases = settings.IsChecked(PerKind(setting::kExplodeKind, 2));
  // Wider combinations must be tested before narrower ones: with all three kinds on, the
  // invoices-and-orders test below would match too and drop the PO from the title.
  if (invoices && orders && purchases)
    return {"SO, PO and Invoice Explosion", "Invoice/Order Number"};
  if (invoices && orders) return {"SO and Invoice Explosion", "Invoice/Order Number"};
  if (invoices && purchases) return {"PO and Invoice Explosion", "Invoice/Order Number"};
  if (orders && purchases) return {"SO and PO Explosion", "Order Number"};
  if (invoices) return kInvoices;
  if (orders) return kSalesOrders;
  if (purchases) return kPurchaseOrders;
  return {"No Module Selected", "Document Number"};
}

}  // namespace kitspan
