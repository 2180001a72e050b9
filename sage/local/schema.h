// The stand-in's field schema: every record kind of a company with its
// fields in the library's order, their types, the lengths of their texts and
// the data versions that have them. One table serves the record and posting
// objects, import and export, and the database layout; field names are only
// ever taken from here, never from a caller, wherever they reach SQL.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "sage/variant.h"

namespace kitspan::standin {

enum class FieldType { kText, kInteger, kDouble, kDate };

struct FieldDef {
  std::string name;
  FieldType type = FieldType::kText;
  // Texts: the most characters the field holds below `longerFrom`, and from
  // that data version on `longerLength` (longerFrom 0: the length never changes).
  int length = 0;
  int longerFrom = 0;
  int longerLength = 0;
  // The field is absent below this data version.
  int sinceVersion = 0;

  bool ExistsAt(int dataVersion) const { return dataVersion >= sinceVersion; }
  int MaxLength(int dataVersion) const {
    return longerFrom > 0 && dataVersion >= longerFrom ? longerLength : length;
  }
};

enum class TableId {
  kStock,
  kCustomer,
  kSupplier,
  kCustomerPrice,
  kSupplierPrice,
  kControl,
  kSetup,
  kInvoice,
  kInvoiceLine,
  kSalesOrder,
  kSalesOrderLine,
  kPurchaseOrder,
  kPurchaseOrderLine,
};
inline constexpr size_t kTableCount = static_cast<size_t>(TableId::kPurchaseOrderLine) + 1;

class TableDef {
 public:
  TableDef(TableId id, std::string sqlName, std::string objectName, std::vector<FieldDef> fields,
           std::string keyField);
  TableDef(const TableDef&) = delete;
  TableDef& operator=(const TableDef&) = delete;

  TableId id() const { return id_; }
  // The table's name in the database.
  const std::string& sqlName() const { return sqlName_; }
  // The object that reads the records ("StockRecord"), for messages.
  const std::string& objectName() const { return objectName_; }
  const std::vector<FieldDef>& fields() const { return fields_; }
  const FieldDef& field(int index) const { return fields_[static_cast<size_t>(index)]; }
  // The index of the key field, or -1 for tables looked up otherwise.
  int keyIndex() const { return keyIndex_; }

  // The index of the named field when the data version has it, else -1.
  // Names are compared exactly.
  int IndexOf(std::string_view name, int dataVersion) const;
  // The same, raising SdoError(kUnknownField) naming the field and `object`
  // when the data version does not have it.
  int RequireIndex(std::string_view name, int dataVersion, std::string_view object) const;
  // The names of the fields the data version has, in order.
  std::vector<std::string> FieldNames(int dataVersion) const;

 private:
  TableId id_;
  std::string sqlName_;
  std::string objectName_;
  std::vector<FieldDef> fields_;
  int keyIndex_ = -1;
  // Field indexes by name, open addressing: every record and posting object
  // looks names up on each read and write, so the hash is a cheap one.
  int Find(std::string_view name) const;
  std::vector<int> byName_;  // a field index per slot, -1 for none
  size_t slotMask_ = 0;
};

const TableDef& Table(TableId id);

// A table's field names resolved for the objects of one connection, which
// ask for them with every read and write. Callers name fields by texts that
// stay where they are (literals, a list of names kept for a run), so the
// field a text named the last time is tried first; the name is compared in
// full all the same, so a text reused for another name costs no more than a
// miss. Then the field after the one asked last, the first after the last
// (callers copying every field in order, line after line), and then the
// table's look-up.
class FieldResolver {
 public:
  explicit FieldResolver(const TableDef& table) : table_(table) {}

  // TableDef::RequireIndex.
  int Require(std::string_view name, int dataVersion, std::string_view object) {
    const std::vector<FieldDef>& fields = table_.fields();
    Seen& seen = seen_[SlotOf(name.data())];
    if (seen.text == name.data() && seen.size == name.size() && seen.dataVersion == dataVersion &&
        SameBytes(fields[static_cast<size_t>(seen.index)].name.data(), name.data(), name.size())) {
      last_ = seen.index;
      return last_;
    }
    size_t next = static_cast<size_t>(last_ + 1);
    if (next >= fields.size()) next = 0;
    while (next < fields.size() && !fields[next].ExistsAt(dataVersion)) ++next;
    if (next < fields.size() && fields[next].name.size() == name.size() &&
        SameBytes(fields[next].name.data(), name.data(), name.size())) {
      last_ = static_cast<int>(next);
    } else {
      last_ = table_.RequireIndex(name, dataVersion, object);
    }
    seen = Seen{name.data(), name.size(), dataVersion, last_};
    return last_;
  }

 private:
  // Where a name's text last resolved, by the text's address.
  struct Seen {
    const char* text = nullptr;
    size_t size = 0;
    int dataVersion = 0;
    int index = 0;
  };
  static constexpr int kSlotBits = 6;
  static size_t SlotOf(const char* text) {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(text) * 0x9E3779B97F4A7C15ull) >>
                               (64 - kSlotBits));
  }
  // The `size` bytes at `a` and `b` are the same. Field names are short: up
  // to 32 bytes are compared a word at a time in place, the last word
  // overlapping the one before, rather than through a call.
  static bool SameBytes(const char* a, const char* b, size_t size) {
    if (size > 32) return std::memcmp(a, b, size) == 0;
    if (size >= 8) {
      uint64_t differ = 0;
      for (size_t at = 0; at + 8 < size; at += 8)
        differ |= Word<uint64_t>(a + at) ^ Word<uint64_t>(b + at);
      return (differ | (Word<uint64_t>(a + size - 8) ^ Word<uint64_t>(b + size - 8))) == 0;
    }
    if (size >= 4) {
      return ((Word<uint32_t>(a) ^ Word<uint32_t>(b)) |
              (Word<uint32_t>(a + size - 4) ^ Word<uint32_t>(b + size - 4))) == 0;
    }
    for (size_t at = 0; at < size; ++at) {
      if (a[at] != b[at]) return false;
    }
    return true;
  }
  template <class T>
  static T Word(const char* at) {
    T word;
    std::memcpy(&word, at, sizeof word);
    return word;
  }

  const TableDef& table_;
  int last_ = -1;
  Seen seen_[size_t{1} << kSlotBits];
};

// The three document kinds: a header table and a line table.
enum class DocumentKind { kInvoice, kSalesOrder, kPurchaseOrder };
inline constexpr DocumentKind kDocumentKinds[] = {DocumentKind::kInvoice, DocumentKind::kSalesOrder,
                                                  DocumentKind::kPurchaseOrder};

struct DocumentDef {
  DocumentKind kind;
  TableId header;
  TableId lines;
  const char* recordObject;  // "InvoiceRecord"
  const char* postObject;    // "InvoicePost"
  const char* displayName;   // "Invoice", for messages
  const char* lockName;      // "invoice", the stem of the document's lock file
  // Header fields the scan reads from every document, kept beside the key.
  std::vector<std::string> scanFields;
};

const DocumentDef& Document(DocumentKind kind);

// The value a field holds before anything is written to it: "", 0 or day 0.
Variant EmptyValue(const FieldDef& field);

// `value` as the field stores it at the data version: a text for text fields
// (numbers as their decimal text, dates as dd/mm/yyyy), a whole number for
// integers (halves to the even neighbour), a double, or a date. Texts written
// to number fields must be a number in full ("12", " 2.5 "); texts written to
// dates are "dd/mm/yyyy" or "YYYY-MM-DD", "" being no date. Raises
// SdoError(kValueRefused) naming the field for a text longer than the field
// holds or a value that cannot be converted; texts are never cut.
Variant StoredValue(const FieldDef& field, int dataVersion, const Variant& value);

// StoredValue(field, dataVersion, value) written into `stored`, which is left
// as it was when the value is refused.
void AssignStoredValue(const FieldDef& field, int dataVersion, const Variant& value,
                       Variant& stored);
// The same, taking a text over in place of copying it.
void AssignStoredValue(const FieldDef& field, int dataVersion, Variant&& value, Variant& stored);

// The number a text holds in full (blanks around it aside): "12", " -2.5 ",
// "1e3". False for anything else, "" and "12abc" included.
bool ParseNumberText(std::string_view text, double& number);

}  // namespace kitspan::standin
