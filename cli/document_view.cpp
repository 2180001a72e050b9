#include "cli/document_view.h"

#include <algorithm>
#include <array>
#include <sstream>
#include <string_view>

#include "lib/date.h"
#include "lib/number.h"
#include "lib/text.h"

namespace kitspan {
namespace {

// Keeps the order in which FieldNames() gives the names; the JSON output relies on that order.
std::vector<ShownField> ReadFields(SdoObject& record) {
  std::vector<ShownField> fields;
  for (std::string& name : record.FieldNames()) {
    Variant value = record.Field(name);
    // The name is moved only here, after Field(name) has used it; moving it earlier would look up
    // an emptied name.
    fields.push_back({std::move(name), std::move(value)});
  }
  return fields;
}

// Compares names exactly, case included, and returns the first match or null. The pointer leads
// into the caller's vector, so it is good only while that vector is unchanged.
const Variant* FindField(const std::vector<ShownField>& fields, std::string_view name) {
  for (const ShownField& field : fields) {
    if (field.name == name) return &field.value;
  }
  return nullptr;
}

// One cell's text: control characters (a line's text may hold line breaks)
// would break the table's rows.
std::string CellText(std::string text) {
  for (char& c : text) {
    // The cast matters where char is signed: the bytes of a UTF-8 character such as "²" would be
    // negative, count as below 0x20 and be blanked. Each control character becomes one space, so
    // "a\r\nb" keeps its length.
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  return text;
}

// Day 0 is a date field's empty value: no date.
std::string DateText(const Variant& value) {
  const int32_t day = value.AsDayNumber();
  return day == 0 ? std::string() : FormatIsoDate(day);
}

// Dates and doubles have their own formats; every other kind is shown as its text with control
// characters blanked.
std::string ValueText(const Variant& value) {
  switch (value.kind()) {
    case Variant::Kind::kDate: return DateText(value);
    case Variant::Kind::kDouble: return FormatNumber(value.AsDouble());
    default: return CellText(value.AsText());
  }
}

// An absent field and an empty one both give "", which lets the header loop in FormatDocumentTable
// skip them with one test.
std::string FieldText(const std::vector<ShownField>& fields, std::string_view name) {
  const Variant* value = FindField(fields, name);
  return value == nullptr ? std::string() : ValueText(*value);
}

// An absent field gives "", but a zero that is present gives "0.00"; blanking the zeros of a text
// line is left to FormatDocumentTable. The amount passes through RoundAmount before it is written
// with two decimals, so 2.5 becomes "2.50".
std::string MoneyText(const std::vector<ShownField>& fields, std::string_view name) {
  const Variant* value = FindField(fields, name);
  if (value == nullptr) return std::string();
  std::ostringstream text;
  text.setf(std::ios::fixed);
  text.precision(2);
  text << RoundAmount(value->AsDouble());
  return text.str();
}

// An absent field counts as zero, so a line that lacks these fields altogether is treated as a
// text line.
bool IsZero(const std::vector<ShownField>& fields, std::string_view name) {
  const Variant* value = FindField(fields, name);
  return value == nullptr || value->AsDouble() == 0;
}

// Pads to a width in characters: "12.5" at width 5, aligned right, becomes " 12.5". Longer text is
// returned uncut, and that early return also keeps the unsigned subtraction below from wrapping
// round.
std::string Padded(const std::string& text, size_t width, bool right) {
  const size_t length = CharacterCount(text);
  if (length >= width) return text;
  const std::string padding(width - length, ' ');
  return right ? padding + text : text + padding;
}

// The header fields a reader looks at first, where the document has them.
constexpr std::array kHeaderFieldsOfInterest = {
    "INVOICE_TYPE_CODE", "ACCOUNT_REF",   "NAME",      "CUST_ORDER_NUMBER",
    "SUPP_ORDER_NUMBER", "POSTED_CODE",   "STATUS",    "DELETED_FLAG",
    "DESPATCH_DATE",     "DELIVERY_DATE", "TAKEN_BY",  "NOTES_1",
    "NOTES_2",           "NOTES_3",       "ITEMS_NET", "ITEMS_TAX",
};

struct Column {
  const char* heading;
  bool right;  // numbers are aligned to the right
};

// The order here is fixed by FormatDocumentTable, which fills its row cells in the same order and
// blanks the numeric cells by index 3 to 6. Adding or moving a column means changing all three
// places.
constexpr std::array<Column, 9> kLineColumns = {{{"#", true},
                                                 {"Stock code", false},
                                                 {"Description", false},
                                                 {"Qty", true},
                                                 {"Unit price", true},
                                                 {"Net", true},
                                                 {"Tax", true},
                                                 {"Job ref", false},
                                                 {"Text", false}}};

// Numbers stay JSON numbers, without the rounding of the table; booleans become 1 or 0, and a date
// becomes ISO text, or "" for day 0. Text skips CellText, so line breaks survive.
nlohmann::ordered_json ValueJson(const Variant& value) {
  switch (value.kind()) {
    case Variant::Kind::kEmpty: return "";
    case Variant::Kind::kBool: return value.AsInt32() != 0 ? 1 : 0;
    case Variant::Kind::kInteger: return value.AsInt32();
    case Variant::Kind::kDouble: return value.AsDouble();
    case Variant::Kind::kDate: return DateText(value);
    case Variant::Kind::kText: return value.AsText();
  }
  return "";
}

}  // namespace

Result<std::optional<ShownDocument>> ReadShownDocument(SdoWorkspace& workspace,
                                                       const DocumentKind& kind, int32_t number) {
  ShownDocument document{kind, number, {}, {}};
  // An SdoError from any call in the block ends the read, and its message is returned behind the
  // kind and number, as in "Cannot read Invoice 7: ...". Fields gathered up to then are dropped.
  try {
    std::unique_ptr<SdoObject> header = workspace.CreateObject(kind.headerObject);
    header->SetField(kind.numberField, Variant(number));
    if (!header->Find(false)) return std::optional<ShownDocument>();
    document.header = ReadFields(*header);
    std::unique_ptr<SdoObject> lines = header->Link();
    // The line index is ignored because the lines object itself stands at the current line: both
    // ReadFields and Text() read from it, so they must be called inside this callback.
    ForEachLine(*lines, [&](int32_t) {
      document.lines.push_back(ShownLine{ReadFields(*lines), lines->Text()});
    });
  } catch (const SdoError& error) {
    return Status::Error(std::string("Cannot read ") + std::string(kind.displayName) + " " +
                         std::to_string(number) + ": " + error.what());
  }
  return std::optional<ShownDocument>(std::move(document));
}

std::string FormatDocumentTable(const ShownDocument& document) {
  std::ostringstream out;
  out << document.kind.displayName << ' ' << document.number;
  if (document.kind.IsInvoice()) {
    const Variant* type = FindField(document.header, "INVOICE_TYPE_CODE");
    const int code = type == nullptr ? 0 : static_cast<int>(type->AsDouble());
    out << (IsCreditNoteType(code) ? " (credit note)" : " (invoice)");
  }
  const Variant* deleted = FindField(document.header, "DELETED_FLAG");
  if (deleted != nullptr && deleted->AsDouble() != 0) out << " (deleted)";
  out << '\n';

  std::vector<std::string_view> names = {document.kind.dateField};
  for (std::string_view name : kHeaderFieldsOfInterest) {
    if (name != document.kind.numberField) names.push_back(name);
  }
  size_t nameWidth = 0;
  for (std::string_view name : names) nameWidth = std::max(nameWidth, name.size());
  for (std::string_view name : names) {
    const std::string text = FieldText(document.header, name);
    if (text.empty()) continue;  // absent, or an empty text or date
    out << "  " << Padded(std::string(name), nameWidth, false) << "  " << text << '\n';
  }
  out << '\n';

  std::vector<std::array<std::string, kLineColumns.size()>> rows;
  int lineNumber = 0;
  for (const ShownLine& line : document.lines) {
    std::array<std::string, kLineColumns.size()> row = {std::to_string(++lineNumber),
                                                        FieldText(line.fields, "STOCK_CODE"),
                                                        FieldText(line.fields, "DESCRIPTION"),
                                                        FieldText(line.fields, "QTY_ORDER"),
                                                        MoneyText(line.fields, "UNIT_PRICE"),
                                                        MoneyText(line.fields, "NET_AMOUNT"),
                                                        MoneyText(line.fields, "TAX_AMOUNT"),
                                                        FieldText(line.fields, "JOB_REFERENCE"),
                                                        CellText(line.text)};
    // A text line (a message, a title) has no quantity or money: blanks read
    // better than a row of noughts.
    if (IsZero(line.fields, "QTY_ORDER") && IsZero(line.fields, "UNIT_PRICE") &&
        IsZero(line.fields, "NET_AMOUNT") && IsZero(line.fields, "TAX_AMOUNT")) {
      for (size_t c = 3; c <= 6; ++c) row[c].clear();
    }
    rows.push_back(std::move(row));
  }
  std::array<size_t, kLineColumns.size()> widths{};
  for (size_t c = 0; c < kLineColumns.size(); ++c) {
    widths[c] = CharacterCount(kLineColumns[c].heading);
    for (const auto& row : rows) widths[c] = std::max(widths[c], CharacterCount(row[c]));
  }
  auto writeRow = [&](const auto& cells) {
    std::string text;
    for (size_t c = 0; c < kLineColumns.size(); ++c) {
      if (c > 0) text += "  ";
      text += Padded(cells[c], widths[c], kLineColumns[c].right);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out << text << '\n';
  };
  std::array<std::string, kLineColumns.size()> headings;
  for (size_t c = 0; c < kLineColumns.size(); ++c) headings[c] = kLineColumns[c].heading;
  writeRow(headings);
  for (const auto& row : rows) writeRow(row);
  out << document.lines.size() << (document.lines.size() == 1 ? " line" : " lines") << '\n';
  return out.str();
}

nlohmann::ordered_json DocumentJson(const ShownDocument& document) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  // Assigning by name means that a repeated field keeps its first position but takes the last
  // value, whereas FindField would return the first.
  for (const ShownField& field : document.header) json[field.name] = ValueJson(field.value);
  // Created as an array so that a document without lines gives [] and not null.
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  for (const ShownLine& line : document.lines) {
    nlohmann::ordered_json item = nlohmann::ordered_json::object();
    for (const ShownField& field : line.fields) item[field.name] = ValueJson(field.value);
    // Set after the fields, so it comes last in the item and would replace a field that is itself
    // named "Text".
    item["Text"] = line.text;
    items.push_back(std::move(item));
  }
  json["items"] = std::move(items);
  return json;
}

}  // namespace kitspan
