/*
 * Turns a code into a reference to a constant, valid throughout the run.
 */
#include "engine/document_kind.h"

namespace kitspan {

const DocumentKind& SelectDocumentKind(std::string_view code) {
  if (code == "PO") return kPurchaseOrderKind;
  if (code == "SO") return kSalesOrderKind;
  return kInvoiceKind;
}

}  // namespace kitspan
