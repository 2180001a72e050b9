// The three kinds of document the program explodes and everything that
// differs between them in the Sage data. Texts that name a kind (the kind
// codes "Inv", "SO", "PO"; the command letters "I", "S", "P") are parsed into
// a DocumentKind once, where they enter the program; past that point the
// kind is passed around as this value.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace kitspan {

enum class DocumentKindId { kInvoice, kSalesOrder, kPurchaseOrder };

struct DocumentKind {
  DocumentKindId id;
  std::string_view code;           // "Inv", "SO", "PO"
  std::string_view letter;         // the command-line letter: "I", "S", "P"
  int index;                       // 0, 1, 2: per-kind settings sit at base + index
  std::string_view displayName;    // "Invoice", "Sales Order", "Purchase Order"
  std::string_view headerObject;   // the document records: "InvoiceRecord", ...
  std::string_view postObject;     // writes a document: "InvoicePost", ...
  std::string_view accountObject;  // the customer or supplier: "SalesRecord", ...
  std::string_view numberField;    // "INVOICE_NUMBER", "ORDER_NUMBER"
  std::string_view dateField;      // "INVOICE_DATE", "ORDER_DATE"
  std::string_view statusField;    // tested by the Ignore option: "POSTED_CODE", "STATUS"

  bool IsInvoice() const { return id == DocumentKindId::kInvoice; }
  bool IsPurchaseOrder() const { return id == DocumentKindId::kPurchaseOrder; }
  friend bool operator==(const DocumentKind& a, const DocumentKind& b) { return a.id == b.id; }
};

// An invoice whose INVOICE_TYPE_CODE is 3 or 4 is a credit note (of a product
// or of a service invoice); the result list calls it "Crd", any other "Inv".
constexpr bool IsCreditNoteType(double invoiceTypeCode) {
  return invoiceTypeCode == 3 || invoiceTypeCode == 4;
}
constexpr std::string_view InvoiceRowType(double invoiceTypeCode) {
  return IsCreditNoteType(invoiceTypeCode) ? "Crd" : "Inv";
}

inline constexpr DocumentKind kInvoiceKind{.id = DocumentKindId::kInvoice,
                                           .code = "Inv",
                                           .letter = "I",
                                           .index = 0,
                                           .displayName = "Invoice",
                                           .headerObject = "InvoiceRecord",
                                           .postObject = "InvoicePost",
                                           .accountObject = "SalesRecord",
                                           .numberField = "INVOICE_NUMBER",
                                           .dateField = "INVOICE_DATE",
                                           .statusField = "POSTED_CODE"};
inline constexpr DocumentKind kSalesOrderKind{.id = DocumentKindId::kSalesOrder,
                                              .code = "SO",
                                              .letter = "S",
                                              .index = 1,
                                              .displayName = "Sales Order",
                                              .headerObject = "SOPRecord",
                                              .postObject = "SOPPost",
                                              .accountObject = "SalesRecord",
                                              .numberField = "ORDER_NUMBER",
                                              .dateField = "ORDER_DATE",
                                              .statusField = "STATUS"};
inline constexpr DocumentKind kPurchaseOrderKind{.id = DocumentKindId::kPurchaseOrder,
                                                 .code = "PO",
                                                 .letter = "P",
                                                 .index = 2,
                                                 .displayName = "Purchase Order",
                                                 .headerObject = "POPRecord",
                                                 .postObject = "POPPost",
                                                 .accountObject = "PurchaseRecord",
                                                 .numberField = "ORDER_NUMBER",
                                                 .dateField = "ORDER_DATE",
                                                 .statusField = "STATUS"};

// By kind index: invoices, sales orders, purchase orders.
inline constexpr std::array<DocumentKind, 3> kDocumentKinds{kInvoiceKind, kSalesOrderKind,
                                                            kPurchaseOrderKind};

// The kind a command-line letter names ("I", "S", "P", compared exactly);
// none for any other text, the empty one included.
std::optional<DocumentKind> DocumentKindOfLetter(std::string_view letter);

// The kind a kind code names ("Inv", "SO", "PO", compared exactly), as a
// journal's run line records it; none for any other text.
std::optional<DocumentKind> DocumentKindOfCode(std::string_view code);

}  // namespace kitspan
