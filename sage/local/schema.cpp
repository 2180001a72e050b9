/*
 * Builds the field list of every table once, on first use, and turns the values callers hand over
 * into the form a field stores. A chain of calls on the list builder sets the order of the fields,
 * which is also their index everywhere else. Each table then hashes its names, so look-ups go from
 * name to index to definition, with the data version checked after the name is found. On writes
 * the field's type picks the conversion, and a value that does not fit raises an SdoError before
 * anything is stored. The tables are constant once built, so references to them stay good for the
 * whole run.
 */
#include "sage/local/schema.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

#include "lib/data_versions.h"
#include "lib/date.h"
#include "lib/number.h"
#include "lib/text.h"
#include "sage/sdo.h"

namespace kitspan::standin {
namespace {

// The rate fields run from T0_Rate to T99_Rate, as the loop in ControlFields starts at 0.
constexpr int kTaxCodeCount = 100;

// Collects field definitions in call order. Each adding call returns the builder itself, so a list
// reads as one chain; inserting a call in the middle shifts the index of all fields after it.
class Fields {
 public:
  // `since` 0 means the field has no first version. The zeros before it say that the length never
  // changes.
  Fields& Text(std::string name, int length, int since = 0) {
    fields_.push_back({std::move(name), FieldType::kText, length, 0, 0, since});
    return *this;
  }
  // `length` holds below data version `from`, and `longer` from that version on. The field itself
  // exists at every version; only its limit moves.
  Fields& LongerText(std::string name, int length, int from, int longer) {
    fields_.push_back({std::move(name), FieldType::kText, length, from, longer, 0});
    return *this;
  }
  Fields& Integer(std::string name) { return Add(std::move(name), FieldType::kInteger); }
  Fields& Double(std::string name, int since = 0) {
    return Add(std::move(name), FieldType::kDouble, since);
  }
  Fields& Date(std::string name) { return Add(std::move(name), FieldType::kDate); }
  // Both ends count: "ADDRESS_", 1, 5 adds ADDRESS_1 to ADDRESS_5, all of the same length.
  Fields& Texts(const std::string& stem, int first, int last, int length) {
    for (int n = first; n <= last; ++n) Text(stem + std::to_string(n), length);
    return *this;
  }
  // Moves the list out, so it must be the last call on a builder. It returns by value, which lets
  // a chain start from a temporary Fields that is gone after the statement.
  std::vector<FieldDef> Take() { return std::move(fields_); }

 private:
  // Fields other than texts carry zero lengths; the conversions look at a length for text fields
  // only.
  Fields& Add(std::string name, FieldType type, int since = 0) {
    fields_.push_back({std::move(name), type, 0, 0, 0, since});
    return *this;
  }
  std::vector<FieldDef> fields_;
};

std::vector<FieldDef> StockFields() {
  Fields fields;
  fields.Text("STOCK_CODE", 30)
      .LongerText("DESCRIPTION", kShortDescriptionLength, kLongDescriptionFrom,
                  kLongDescriptionLength)
      .Integer("ITEM_TYPE")
      .Integer("STOCK_CAT")
      .Text("UNIT_OF_SALE", 8)
      .Double("SALES_PRICE")
      .Double("LAST_PURCHASE_PRICE")
      .Integer("TAX_CODE")
      .Text("NOMINAL_CODE", 8)
      .Text("PURCHASE_NOMINAL_CODE", 8, kPurchaseNominalFrom)
      .Integer("DEPT_NUMBER")
      .Text("SUPPLIER_REF", 8)
      .Text("SUPPLIER_PART_NUMBER", 16)
      .Text("BARCODE", 60)
      .Text("LOCATION", 16)
      .Double("UNIT_WEIGHT")
      .Double("QTY_IN_STOCK")
      .Double("QTY_ALLOCATED")
      .Double("QTY_ON_ORDER")
      .Double("QTY_REORDER_LEVEL")
      .Double("QTY_REORDER")
      .Text("WEB_DESCRIPTION", 255)
      .Text("WEB_LONGDESCRIPTION", 1023)
      .Integer("INACTIVE_FLAG");
  // Components past the smaller count came with a later data version. Code and quantity of one
  // number share the same `since`, so a version has both or neither.
  for (int n = 1; n <= kComponentCount; ++n) {
    const int since = n > kFewerComponentCount ? kMoreComponentsFrom : 0;
    fields.Text("COMPONENT_CODE_" + std::to_string(n), 30, since)
        .Double("COMPONENT_QTY_" + std::to_string(n), since);
  }
  // Five bands of ten levels with two fields each make 100 fields, from DISC_A_LEVEL_1_QTY and
  // DISC_A_LEVEL_1_RATE to DISC_E_LEVEL_10_RATE.
  for (char band = 'A'; band <= 'E'; ++band) {
    for (int level = 1; level <= 10; ++level) {
      const std::string stem = std::string("DISC_") + band + "_LEVEL_" + std::to_string(level);
      fields.Double(stem + "_QTY").Double(stem + "_RATE");
    }
  }
  return fields.Take();
}

// Customers and suppliers both take this list, so a field added here appears in both tables.
std::vector<FieldDef> AccountFields() {
  return Fields()
      .Text("ACCOUNT_REF", 8)
      .Text("NAME", 60)
      .Texts("ADDRESS_", 1, 5, 60)
      .Text("CONTACT_NAME", 30)
      .Text("TELEPHONE", 30)
      .Text("FAX", 30)
      .Text("E_MAIL", 255)
      .Text("WEB_ADDRESS", 255)
      .Text("VAT_REG_NUMBER", 20)
      .Text("COUNTRY_CODE", 2)
      .Integer("CURRENCY")
      .Text("DEF_NOM_CODE", 8)
      .Integer("DEF_TAX_CODE")
      .Double("DISCOUNT_RATE")
      .Integer("DISCOUNT_TYPE")
      .Double("CREDIT_LIMIT")
      .Double("BALANCE")
      .Integer("PAYMENT_DUE_DAYS")
      .Integer("ACCOUNT_STATUS")
      .Integer("INACTIVE_FLAG")
      .Take();
}

// A price belongs to an account and a stock code together. No single field identifies the record,
// which is why both price tables are built without a key field.
std::vector<FieldDef> PriceFields() {
  return Fields().Text("ACCOUNT_REF", 8).Text("STOCK_CODE", 30).Double("UNIT_PRICE").Take();
}

// The rate names are in mixed case ("T1_Rate"), unlike the rest, and look-ups compare case
// exactly.
std::vector<FieldDef> ControlFields() {
  Fields fields;
  fields.Date("FINANCIAL_YEAR").Text("DEBTORS_CONTROL", 8).Text("CREDITORS_CONTROL", 8);
  for (int code = 0; code < kTaxCodeCount; ++code)
    fields.Double("T" + std::to_string(code) + "_Rate");
  return fields.Take();
}

std::vector<FieldDef> SetupFields() {
  return Fields()
      .Text("BASE_CURRENCY", 3)
      .Integer("STOCK_QTYDP")
      .Integer("STOCK_UNITDP")
      .Integer("ALLOW_NEGATIVE_STOCK")
      .Integer("SALES_DEPARTMENT")
      .Text("SALES_NOMINAL", 8)
      .Integer("SALES_TAXCODE")
      .Text("COUNTRY_CODE", 2)
      .Take();
}

// The header of a document: its own leading fields, then those all three share.
std::vector<FieldDef> HeaderFields(DocumentKind kind) {
  Fields fields;
  if (kind == DocumentKind::kInvoice) {
    fields.Integer("INVOICE_NUMBER")
        .Date("INVOICE_DATE")
        .Integer("INVOICE_TYPE_CODE")
        .Integer("POSTED_CODE")
        .Integer("DELETED_FLAG");
  } else {
    // With the date on the next line an order has five leading fields, as many as an invoice, so
    // ACCOUNT_REF has index 5 in all three headers.
    fields.Integer("ORDER_NUMBER").Date("ORDER_DATE").Integer("STATUS").Integer("DELETED_FLAG");
    fields.Date(kind == DocumentKind::kSalesOrder ? "DESPATCH_DATE" : "DELIVERY_DATE");
  }
  fields.Text("ACCOUNT_REF", 8)
      .Text("NAME", 60)
      .Texts("ADDRESS_", 1, 5, 60)
      .Text("DEL_NAME", 60)
      .Texts("DEL_ADDRESS_", 1, 5, 60)
      .Text("CONTACT_NAME", 30)
      .Text("TELEPHONE", 30)
      .Text(kind == DocumentKind::kPurchaseOrder ? "SUPP_ORDER_NUMBER" : "CUST_ORDER_NUMBER", 30)
      .Texts("NOTES_", 1, 3, 60)
      .Text("TAKEN_BY", 60)
      .Text("GLOBAL_NOM_CODE", 8)
      .Integer("GLOBAL_TAX_CODE")
      .Integer("GLOBAL_DEPT_NUMBER")
      .Text("GLOBAL_DETAILS", 60)
      .Integer("CURRENCY")
      .Double("FOREIGN_RATE")
      .Double("SETTLEMENT_DISC_RATE")
      .Integer("SETTLEMENT_DUE_DAYS")
      .Double("CARR_NET")
      .Double("CARR_TAX")
      .Text("CARR_NOM_CODE", 8)
      .Integer("CARR_TAX_CODE")
      .Double("ITEMS_NET")
      .Double("ITEMS_TAX");
  return fields.Take();
}

// One list serves the lines of all three document kinds. It holds no document number, and the line
// tables are built without a key field.
std::vector<FieldDef> LineFields() {
  return Fields()
      .Text("STOCK_CODE", 30)
      .LongerText("DESCRIPTION", kShortDescriptionLength, kLongDescriptionFrom,
                  kLongDescriptionLength)
      .Double("QTY_ORDER")
      .Double("UNIT_PRICE")
      .Text("UNIT_OF_SALE", 8)
      .Double("FULL_NET_AMOUNT")
      .Double("DISCOUNT_RATE")
      .Double("DISCOUNT_AMOUNT")
      .Double("NET_AMOUNT")
      .Integer("TAX_CODE")
      .Double("TAX_RATE")
      .Double("TAX_AMOUNT")
      .Text("NOMINAL_CODE", 8)
      .Integer("DEPT_NUMBER")
      .LongerText("JOB_REFERENCE", kShortJobReferenceLength, kLongJobReferenceFrom,
                  kLongJobReferenceLength)
      .Integer("SERVICE_FLAG")
      .Text("COMMENT_1", 60)
      .Text("COMMENT_2", 60)
      .Date("DUE_DATE")
      .Double("QTY_ALLOCATED")
      .Double("QTY_DESPATCH")
      .Take();
}

// Holds one definition per table. An empty key name matches no field, so those tables keep a key
// index of -1. A document's header and line tables share one object name, as do the two price
// tables, so that name does not identify a table.
struct Schema {
  TableDef stock{TableId::kStock, "stock", "StockRecord", StockFields(), "STOCK_CODE"};
  TableDef customer{TableId::kCustomer, "customers", "SalesRecord", AccountFields(), "ACCOUNT_REF"};
  TableDef supplier{TableId::kSupplier, "suppliers", "PurchaseRecord", AccountFields(),
                    "ACCOUNT_REF"};
  TableDef customerPrice{TableId::kCustomerPrice, "customer_prices", "Pricing", PriceFields(), ""};
  TableDef supplierPrice{TableId::kSupplierPrice, "supplier_prices", "Pricing", PriceFields(), ""};
  TableDef control{TableId::kControl, "control", "ControlData", ControlFields(), ""};
  TableDef setup{TableId::kSetup, "setup", "SetupData", SetupFields(), ""};
  TableDef invoice{TableId::kInvoice, "invoices", "InvoiceRecord",
                   HeaderFields(DocumentKind::kInvoice), "INVOICE_NUMBER"};
  TableDef invoiceLine{TableId::kInvoiceLine, "invoice_lines", "InvoiceRecord", LineFields(), ""};
  TableDef salesOrder{TableId::kSalesOrder, "sales_orders", "SOPRecord",
                      HeaderFields(DocumentKind::kSalesOrder), "ORDER_NUMBER"};
  TableDef salesOrderLine{TableId::kSalesOrderLine, "sales_order_lines", "SOPRecord", LineFields(),
                          ""};
  TableDef purchaseOrder{TableId::kPurchaseOrder, "purchase_orders", "POPRecord",
                         HeaderFields(DocumentKind::kPurchaseOrder), "ORDER_NUMBER"};
  TableDef purchaseOrderLine{TableId::kPurchaseOrderLine, "purchase_order_lines", "POPRecord",
                             LineFields(), ""};

  // The entries must stand in the order of DocumentKind, because Document() uses the kind as the
  // index. The last member lists header fields, spelled exactly as HeaderFields adds them.
  DocumentDef documents[3] = {
      {DocumentKind::kInvoice,
       TableId::kInvoice,
       TableId::kInvoiceLine,
       "InvoiceRecord",
       "InvoicePost",
       "Invoice",
       "invoice",
       {"INVOICE_NUMBER", "INVOICE_DATE", "INVOICE_TYPE_CODE", "POSTED_CODE", "DELETED_FLAG"}},
      {DocumentKind::kSalesOrder,
       TableId::kSalesOrder,
       TableId::kSalesOrderLine,
       "SOPRecord",
       "SOPPost",
       "Sales order",
       "sales-order",
       {"ORDER_NUMBER", "ORDER_DATE", "STATUS", "DELETED_FLAG"}},
      {DocumentKind::kPurchaseOrder,
       TableId::kPurchaseOrder,
       TableId::kPurchaseOrderLine,
       "POPRecord",
       "POPPost",
       "Purchase order",
       "purchase-order",
       {"ORDER_NUMBER", "ORDER_DATE", "STATUS", "DELETED_FLAG"}},
  };
};

// A local static is built by the first call, even when several threads make it at once, and does
// not depend on the order in which other globals are set up.
const Schema& TheSchema() {
  static const Schema schema;
  return schema;
}

// Names are short and mostly share a stem ("COMPONENT_CODE_12"), so their
// length and first and last eight bytes tell them apart well enough.
size_t NameHash(std::string_view name) {
  uint64_t head = 0;
  uint64_t tail = 0;
  const size_t size = name.size();
  const size_t part = std::min<size_t>(size, 8);
  // An empty view may have a null pointer, which memcpy must not be given even for zero bytes.
  // Names under eight bytes leave the upper bytes of both words zero; "COMPONENT_CODE_12" gives
  // "COMPONEN" and "_CODE_12".
  if (part > 0) {
    std::memcpy(&head, name.data(), part);
    std::memcpy(&tail, name.data() + size - part, part);
  }
  uint64_t hash = (head * 0x9E3779B97F4A7C15ull) ^ (tail + size) * 0xC2B2AE3D27D4EB4Full;
  // Callers keep only the low bits, and the low bits of a product depend only on the low bits of
  // its factors. Folding the high bits down lets the other bytes of the name count too.
  hash ^= hash >> 29;
  return static_cast<size_t>(hash);
}

// The limit is in characters, and a text of exactly that many passes. The cheap byte count settles
// most short texts, so characters are counted only when the bytes exceed the limit.
void RefuseLongerText(const FieldDef& field, int dataVersion, std::string_view text) {
  const size_t length = static_cast<size_t>(field.MaxLength(dataVersion));
  // No text has more characters than bytes.
  if (text.size() > length && CharacterCount(text) > length) {
    throw SdoError(SdoErrorCode::kValueRefused,
                   field.name + " is longer than " + std::to_string(length) + " characters");
  }
}

// `what` completes the sentence "<field> takes ...", so callers pass a phrase such as "a date". As
// this never returns, callers need no return or break after it.
[[noreturn]] void Refuse(const FieldDef& field, const std::string& what, const Variant& value) {
  throw SdoError(SdoErrorCode::kValueRefused,
                 field.name + " takes " + what + ", not \"" + value.AsText() + "\"");
}

// An empty variant counts as 0, but an empty text is refused, since ParseNumberText finds no
// number in it. Infinities and NaN are refused whatever the kind. `what` comes from the caller so
// that the message names the type the field really takes.
double NumberOf(const FieldDef& field, const Variant& value, const char* what) {
  switch (value.kind()) {
    case Variant::Kind::kEmpty: return 0;
    case Variant::Kind::kText: {
      double number = 0;
      if (!ParseNumberText(value.AsText(), number)) Refuse(field, what, value);
      return number;
    }
    default: {
      const double number = value.AsDouble();
      if (!std::isfinite(number)) Refuse(field, what, value);
      return number;
    }
  }
}

// Integers skip the trip through double. Other values can fail in two ways with different
// messages: "abc" is no number at all, while 3000000000 is a number outside the 32-bit range.
int32_t WholeNumberOf(const FieldDef& field, const Variant& value) {
  if (value.kind() == Variant::Kind::kInteger) return value.AsInt32();
  const Result<int32_t> whole = ToInt32(NumberOf(field, value, "a whole number"));
  if (!whole.ok()) Refuse(field, "a whole number from -2147483648 to 2147483647", value);
  return *whole;
}

// "dd/mm/yyyy", as dates are shown; false for a day that does not exist.
bool ParseDayMonthYear(std::string_view text, int32_t& dayNumber) {
  // The length is tested first, which keeps the separators and the spans below inside the text.
  // Day and month therefore need two digits: "1/2/2024" is refused.
  if (text.size() != 10 || text[2] != '/' || text[5] != '/') return false;
  int parts[3] = {0, 0, 0};
  const std::pair<size_t, size_t> spans[3] = {{0, 2}, {3, 2}, {6, 4}};
  for (int i = 0; i < 3; ++i) {
    const char* begin = text.data() + spans[i].first;
    const char* end = begin + spans[i].second;
    const auto [stop, error] = std::from_chars(begin, end, parts[i]);
    // A part must be used up entirely; "1x" would otherwise pass as 1.
    if (error != std::errc() || stop != end) return false;
  }
  const CivilDate date{parts[2], parts[1], parts[0]};
  dayNumber = DayNumberOf(date);
  // Converting back exposes days that do not exist: 31/02/2023 cannot come back as itself.
  // `dayNumber` has been written by then even if the result is false, so callers use it only on
  // true.
  return CivilDateOf(dayNumber) == date;
}

// Day 0 stands for no date, which is what an empty variant and a blank text both give.
SdoDate DateOf(const FieldDef& field, const Variant& value) {
  switch (value.kind()) {
    case Variant::Kind::kDate: return SdoDate{value.AsDayNumber()};
    case Variant::Kind::kEmpty: return SdoDate{0};
    case Variant::Kind::kText: {
      const std::string text = TrimSpaces(value.AsText());
      int32_t day = 0;
      // The order matters: an empty text stops the test with `day` still 0, and otherwise the
      // first form that parses has set it.
      if (text.empty() || ParseIsoDate(text, day) || ParseDayMonthYear(text, day))
        return SdoDate{day};
      Refuse(field, "a date", value);
    }
    default: {
      // A number is taken as a day number and its fraction dropped before the conversion, so
      // 45000.75 stays on day 45000 and is not rounded to the next.
      const Result<int32_t> day = ToInt32(std::floor(NumberOf(field, value, "a date")));
      if (!day.ok()) Refuse(field, "a date", value);
      return SdoDate{*day};
    }
  }
}

}  // namespace

TableDef::TableDef(TableId id, std::string sqlName, std::string objectName,
                   std::vector<FieldDef> fields, std::string keyField)
    : id_(id),
      sqlName_(std::move(sqlName)),
      objectName_(std::move(objectName)),
      fields_(std::move(fields)) {
  // A power of two lets a mask replace the remainder. At least four slots per field keep probes
  // short and guarantee free slots, without which Find would never end on an unknown name. The 21
  // line fields need 84, so they get 128 slots and mask 127.
  size_t slots = 8;
  while (slots < fields_.size() * 4) slots *= 2;
  byName_.assign(slots, -1);
  slotMask_ = slots - 1;
  for (size_t i = 0; i < fields_.size(); ++i) {
    const std::string& name = fields_[i].name;
    if (name == keyField) keyIndex_ = static_cast<int>(i);
    // Find already works here because the slots and the mask were set before the loop, and it sees
    // the fields entered so far.
    if (Find(name) >= 0) continue;  // the first of a name is the one found
    // Takes the first free slot from the hash on, wrapping at the end. Find must walk the same
    // way, or names that were moved along would be missed.
    size_t slot = NameHash(name) & slotMask_;
    while (byName_[slot] >= 0) slot = (slot + 1) & slotMask_;
    byName_[slot] = static_cast<int>(i);
  }
}

// Ignores the data version, which lets RequireIndex tell an unknown name from one that is only too
// new.
int TableDef::Find(std::string_view name) const {
  for (size_t slot = NameHash(name) & slotMask_;; slot = (slot + 1) & slotMask_) {
    const int index = byName_[slot];
    // A free slot ends the search: names are never removed, so the one sought would have been
    // placed here at the latest.
    if (index < 0) return -1;
    // Different names can share a slot, so the whole name decides.
    if (fields_[static_cast<size_t>(index)].name == name) return index;
  }
}

int TableDef::IndexOf(std::string_view name, int dataVersion) const {
  const int index = Find(name);
  if (index < 0 || !fields_[static_cast<size_t>(index)].ExistsAt(dataVersion)) return -1;
  return index;
}

int TableDef::RequireIndex(std::string_view name, int dataVersion, std::string_view object) const {
  const int index = IndexOf(name, dataVersion);
  if (index >= 0) return index;
  std::string text = std::string(object) + " has no field " + std::string(name);
  // The version is added to the message only when the table knows the name but this data version
  // lacks it.
  if (Find(name) >= 0) text += " at data version " + std::to_string(dataVersion);
  throw SdoError(SdoErrorCode::kUnknownField, text);
}

// Positions in this list match field indexes only up to the first field the version lacks; use
// IndexOf to get an index from a name.
std::vector<std::string> TableDef::FieldNames(int dataVersion) const {
  std::vector<std::string> names;
  names.reserve(fields_.size());
  for (const FieldDef& field : fields_) {
    if (field.ExistsAt(dataVersion)) names.push_back(field.name);
  }
  return names;
}

const TableDef& Table(TableId id) {
  const Schema& schema = TheSchema();
  // Without a default case, compilers can warn when a new TableId has no entry here. The return
  // after the switch only serves values outside the enum.
  switch (id) {
    case TableId::kStock: return schema.stock;
    case TableId::kCustomer: return schema.customer;
    case TableId::kSupplier: return schema.supplier;
    case TableId::kCustomerPrice: return schema.customerPrice;
    case TableId::kSupplierPrice: return schema.supplierPrice;
    case TableId::kControl: return schema.control;
    case TableId::kSetup: return schema.setup;
    case TableId::kInvoice: return schema.invoice;
    case TableId::kInvoiceLine: return schema.invoiceLine;
    case TableId::kSalesOrder: return schema.salesOrder;
    case TableId::kSalesOrderLine: return schema.salesOrderLine;
    case TableId::kPurchaseOrder: return schema.purchaseOrder;
    case TableId::kPurchaseOrderLine: return schema.purchaseOrderLine;
  }
  return schema.stock;
}

// The kind is used directly as the array index, so it must be one of the three declared values.
const DocumentDef& Document(DocumentKind kind) {
  return TheSchema().documents[static_cast<int>(kind)];
}

// The variant has the field's own type, not the empty kind, so a field never written reads like
// one that was given "" or 0.
Variant EmptyValue(const FieldDef& field) {
  switch (field.type) {
    case FieldType::kText: return Variant(std::string());
    case FieldType::kInteger: return Variant(int32_t{0});
    case FieldType::kDouble: return Variant(0.0);
    case FieldType::kDate: return Variant(SdoDate{0});
  }
  return Variant();
}

Variant StoredValue(const FieldDef& field, int dataVersion, const Variant& value) {
  switch (field.type) {
    case FieldType::kText: {
      if (const std::string* text = value.IfText()) {
        RefuseLongerText(field, dataVersion, *text);
        return value;
      }
      // The length applies to the converted text as well: the number 123456789 is refused by a
      // text field of 8 characters.
      std::string text = value.AsText();
      RefuseLongerText(field, dataVersion, text);
      return Variant(std::move(text));
    }
    case FieldType::kInteger: return Variant(WholeNumberOf(field, value));
    case FieldType::kDouble: return Variant(NumberOf(field, value, "a number"));
    case FieldType::kDate: return Variant(DateOf(field, value));
  }
  return value;
}

// Gives the same result as StoredValue but copies a text straight into `stored`, without a variant
// in between. The length check comes before the assignment, so a refusal leaves the old value.
void AssignStoredValue(const FieldDef& field, int dataVersion, const Variant& value,
                       Variant& stored) {
  if (field.type == FieldType::kText) {
    if (const std::string* text = value.IfText()) {
      RefuseLongerText(field, dataVersion, *text);
      stored = value;
      return;
    }
  }
  stored = StoredValue(field, dataVersion, value);
}

void AssignStoredValue(const FieldDef& field, int dataVersion, Variant&& value, Variant& stored) {
  if (field.type == FieldType::kText) {
    if (const std::string* text = value.IfText()) {
      RefuseLongerText(field, dataVersion, *text);
      // Moving only after the check means that a refused text also stays with the caller. `text`
      // points into `value` and must not be used from here on.
      stored = std::move(value);
      return;
    }
  }
  // Other combinations need a conversion, so nothing is taken over and `value` stays as it was.
  stored = StoredValue(field, dataVersion, value);
}

bool ParseNumberText(std::string_view text, double& number) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  // std::from_chars accepts a leading minus but no plus, so "+5" needs its sign removed first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  // std::from_chars ignores the locale, so the decimal separator is a point on every machine.
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The end check refuses "12abc", where parsing stops after 12, and the last test refuses "inf"
  // and "nan", which from_chars accepts. `number` may have changed even when the result is false.
  return error == std::errc() && stop == text.data() + text.size() && std::isfinite(number);
}

}  // namespace kitspan::standin
