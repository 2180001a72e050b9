// The stand-in's field schema: every record kind of a company with its
// fields in the library's order, their types, the lengths of their texts and
// the data versions that have them. One table serves the record and posting
// objects, import and export, and the database layout; field names are only
// ever taken from here, never from a caller, wherever they reach SQL.
#pragma once

#include <algorithm>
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
  explicit FieldResolver(const TableDef& table) : table_(table) {
    for (const FieldDef& field : table.fields()) keys_.push_back(KeyOf(field.name));
  }

  // TableDef::RequireIndex.
  int Require(std::string_view name, int dataVersion, std::string_view object) {
    const std::vector<FieldDef>& fields = table_.fields();
    Seen& seen = seen_[SlotOf(name.data())];
    if (seen.text == name.data() && seen.dataVersion == dataVersion &&
        Names(static_cast<size_t>(seen.index), name)) {
      last_ = seen.index;
      return last_;
    }
    size_t next = static_cast<size_t>(last_ + 1);
    if (next >= fields.size()) next = 0;
    while (next < fields.size() && !fields[next].ExistsAt(dataVersion)) ++next;
    if (next < fields.size() && Names(next, name)) {
      last_ = static_cast<int>(next);
    } else {
      last_ = table_.RequireIndex(name, dataVersion, object);
    }
    seen = Seen{name.data(), dataVersion, last_};
    return last_;
  }

 private:
  // Where a name's text last resolved, by the text's address.
  struct Seen {
    const char* text = nullptr;
    int dataVersion = 0;
    int index = 0;
  };
  // A field's name as words to compare a text with: for names of 8 to 24
  // bytes (nearly all), the words at 0 and 8 and the last word, the second
  // moved back to end at the name's end where the name is shorter, so the
  // three cover the name whatever its length and are compared without a call
  // or a branch on the length.
  struct NameKey {
    size_t size = 0;
    uint64_t words[3] = {};
  };
  static constexpr size_t kShortestKeyed = 8;
  static constexpr size_t kLongestKeyed = 24;
  static uint64_t Word(const char* at) {
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
  }
  static void Words(const char* text, size_t size, uint64_t (&words)[3]) {
    const size_t last = size - 8;
    words[0] = Word(text);
    words[1] = Word(text + std::min<size_t>(8, last));
    words[2] = Word(text + last);
  }
  static NameKey KeyOf(const std::string& name) {
    NameKey key;
    key.size = name.size();
    if (key.size >= kShortestKeyed && key.size <= kLongestKeyed)
      Words(name.data(), key.size, key.words);
    return key;
  }
  // The field `index` is named `name`.
  bool Names(size_t index, std::string_view name) const {
    const NameKey& key = keys_[index];
    if (key.size != name.size()) return false;
    if (key.size < kShortestKeyed || key.size > kLongestKeyed)
      return table_.field(static_cast<int>(index)).name == name;
    uint64_t words[3];
    Words(name.data(), name.size(), words);
    return ((words[0] ^ key.words[0]) | (words[1] ^ key.words[1]) | (words[2] ^ key.words[2])) == 0;
  }
  static constexpr int kSlotBits = 6;
  static size_t SlotOf(const char* text) {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(text) * 0x9E3779B97F4A7C15ull) >>
                               (64 - kSlotBits));
  }

  const TableDef& table_;
  std::vector<NameKey> keys_;  // by field index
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
