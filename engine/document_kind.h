// The three kinds of document the engine explodes and everything that
// differs between them.
#pragma once

#include <string_view>

namespace kitspan {

struct DocumentKind {
  std::string_view code;           // "Inv", "SO", "PO"
  int index;                       // 0, 1, 2: per-kind settings sit at base + index
  std::string_view displayName;    // "Invoice", "Sales Order", "Purchase Order"
  std::string_view headerObject;   // the document records: "InvoiceRecord", ...
  std::string_view postObject;     // writes a document: "InvoicePost", ...
  std::string_view accountObject;  // the customer or supplier: "SalesRecord", ...
  std::string_view numberField;    // "INVOICE_NUMBER", "ORDER_NUMBER"
  std::string_view dateField;      // "INVOICE_DATE", "ORDER_DATE"
  std::string_view statusField;    // tested by the Ignore option: "POSTED_CODE", "STATUS"

  bool IsInvoice() const { return index == 0; }
  bool IsPurchaseOrder() const { return index == 2; }
};

inline constexpr DocumentKind kInvoiceKind{"Inv",
                                           0,
                                           "Invoice",
                                           "InvoiceRecord",
                                           "InvoicePost",
                                           "SalesRecord",
                                           "INVOICE_NUMBER",
                                           "INVOICE_DATE",
                                           "POSTED_CODE"};
inline constexpr DocumentKind kSalesOrderKind{
    "SO",         1,       "Sales Order", "SOPRecord", "SOPPost", "SalesRecord", "ORDER_NUMBER",
    "ORDER_DATE", "STATUS"};
inline constexpr DocumentKind kPurchaseOrderKind{"PO",
                                                 2,
                                                 "Purchase Order",
                                                 "POPRecord",
                                                 "POPPost",
                                                 "PurchaseRecord",
                                                 "ORDER_NUMBER",
                                                 "ORDER_DATE",
                                                 "STATUS"};

// "PO" and "SO", compared exactly, select the order kinds; any other text
// ("Inv", "inv", "") selects invoices.
const DocumentKind& SelectDocumentKind(std::string_view code);

}  // namespace kitspan
