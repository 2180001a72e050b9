// Company export: a company written as its JSON document.
#include <nlohmann/json.hpp>
#include <string>

#include "lib/date.h"
#include "lib/file.h"
#include "sage/local/company_io.h"
#include "sage/local/company_json.h"
#include "sage/local/database.h"
#include "sage/local/line_codec.h"
#include "sage/local/schema.h"

namespace kitspan::standin {
namespace {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// Gives the JSON form that import's FromJson reads back. Day number 0 stands for no date and
// becomes an empty text, which import turns into day 0 again.
json ToJson(const FieldDef& field, const Variant& value) {
  switch (field.type) {
    case FieldType::kText: return value.AsText();
    case FieldType::kInteger: return value.AsInt32();
    case FieldType::kDouble: return value.AsDouble();
    case FieldType::kDate: {
      const int32_t day = value.AsDayNumber();
      return day == 0 ? std::string() : FormatIsoDate(day);
    }
  }
  return nullptr;
}

// --- Export ---

// A value written at an indent: dump's own lines moved right.
void AppendIndented(std::string& out, const ordered_json& value, int indent) {
  // With the replace handler, bytes that are not valid UTF-8 come out as the replacement
  // character. The default handler would throw and end the whole export over one bad text.
  const std::string text = value.dump(2, ' ', false, ordered_json::error_handler_t::replace);
  const std::string margin(static_cast<size_t>(indent), ' ');
  for (char c : text) {
    out += c;
    // Line feeds inside JSON strings are escaped by dump, so a raw one here is layout and the
    // margin can't alter a value.
    if (c == '\n') out += margin;
  }
}

// `first` is the result column of the table's first field. The column number advances over fields
// that are skipped for the data version too, so the query must select the table's full field list
// in order.
ordered_json RowToJson(const TableDef& table, int dataVersion, const Use& use, int first) {
  ordered_json record = ordered_json::object();
  for (int i = 0; i < static_cast<int>(table.fields().size()); ++i) {
    const FieldDef& field = table.field(i);
    if (!field.ExistsAt(dataVersion)) continue;
    record[field.name] = ToJson(field, use.Value(first + i, field));
  }
  return record;
}

// Builds the document as text in out_, one section at a time: Member writes a whole value, while
// BeginList, Element and EndList write a list. Run is for one call per object, as it moves out_
// away at the end.
class Exporter {
 public:
  Exporter(Database& database, const CompanySetup& setup) : database_(database), setup_(setup) {}

  std::string Run() {
    out_ = "{\n";
    ordered_json company = ordered_json::object();
    company["name"] = setup_.name;
    company["data_version"] = setup_.dataVersion;
    company["edition"] = setup_.edition;
    Member("company", company);
    Users();
    for (TableId id : {TableId::kControl, TableId::kSetup}) Single(id);
    Records("stock", TableId::kStock, "\"STOCK_CODE\"");
    Records("customers", TableId::kCustomer, "\"ACCOUNT_REF\"");
    Records("suppliers", TableId::kSupplier, "\"ACCOUNT_REF\"");
    Records("customer_prices", TableId::kCustomerPrice, "\"ACCOUNT_REF\",\"STOCK_CODE\"");
    Records("supplier_prices", TableId::kSupplierPrice, "\"ACCOUNT_REF\",\"STOCK_CODE\"");
    Documents("invoices", DocumentKind::kInvoice);
    Documents("sales_orders", DocumentKind::kSalesOrder);
    // The last section passes true to leave out the comma after it. A section added below must
    // take over that argument, or the document stops being valid JSON.
    Documents("purchase_orders", DocumentKind::kPurchaseOrder, true);
    out_ += "}\n";
    return std::move(out_);
  }

 private:
  void Member(const char* name, const ordered_json& value, bool last = false) {
    out_ += "  \"" + std::string(name) + "\": ";
    AppendIndented(out_, value, 2);
    out_ += last ? "\n" : ",\n";
  }

  // A list written element by element, so a large company is never whole in memory.
  void BeginList(const char* name) {
    out_ += "  \"" + std::string(name) + "\": [";
    // One flag serves whichever list is open, so lists written this way can't be nested. Documents
    // builds its inner items as a JSON array for that reason.
    first_ = true;
  }
  void Element(const ordered_json& value) {
    out_ += first_ ? "\n    " : ",\n    ";
    first_ = false;
    AppendIndented(out_, value, 4);
  }
  void EndList(bool last = false) {
    // With no element written the list closes on the same line, as "users": [], and otherwise the
    // bracket gets its own line.
    out_ += first_ ? "]" : "\n  ]";
    out_ += last ? "\n" : ",\n";
  }

  void Users() {
    BeginList("users");
    Statement statement(database_,
                        "SELECT \"name\",\"password_hash\" FROM \"users\" ORDER BY \"name\"");
    Use use(statement);
    while (use.Step()) {
      ordered_json user = ordered_json::object();
      user["name"] = use.Text(0);
      user["password_hash"] = use.Text(1);
      Element(user);
    }
    EndList();
  }

  void Single(TableId id) {
    const TableDef& table = Table(id);
    Statement statement(database_, "SELECT " + ColumnList(table) + " FROM " +
                                       QuotedName(table.sqlName()) + " WHERE \"_row\" = 1");
    Use use(statement);
    const bool found = use.Step();
    // A missing row gives an empty object, so the section is still present in the document.
    Member(id == TableId::kControl ? "control" : "setup",
           found ? RowToJson(table, setup_.dataVersion, use, 0) : ordered_json::object());
  }

  // `name` is the JSON section and `order` is SQL put into the statement as it stands, so column
  // names in it must come already quoted. The fixed order makes exports of the same data
  // comparable.
  void Records(const char* name, TableId id, const std::string& order) {
    const TableDef& table = Table(id);
    BeginList(name);
    Statement statement(database_, "SELECT " + ColumnList(table) + " FROM " +
                                       QuotedName(table.sqlName()) + " ORDER BY " + order);
    Use use(statement);
    while (use.Step()) Element(RowToJson(table, setup_.dataVersion, use, 0));
    EndList();
  }

  // Walks the headers in key order and, for each, looks up the one row that holds all of its lines
  // packed in a blob. The lines are decoded and nested under the header's own fields.
  void Documents(const char* name, DocumentKind kind, bool last = false) {
    const DocumentDef& document = Document(kind);
    const TableDef& header = Table(document.header);
    const TableDef& lines = Table(document.lines);
    const std::string key = QuotedName(header.field(header.keyIndex()).name);
    BeginList(name);
    Statement headers(database_, "SELECT " + ColumnList(header) + " FROM " +
                                     QuotedName(header.sqlName()) + " ORDER BY " + key);
    // Prepared once outside the loop and bound to a new document number for each header.
    Statement lineRows(database_, "SELECT " + QuotedName(kLinesColumn) + " FROM " +
                                      QuotedName(lines.sqlName()) + " WHERE " +
                                      QuotedName(kLineDocumentColumn) + " = ?1");
    Use each(headers);
    while (each.Step()) {
      ordered_json record = RowToJson(header, setup_.dataVersion, each, 0);
      ordered_json items = ordered_json::array();
      Use line(lineRows);
      line.Bind(1, each.Integer(header.keyIndex()));
      DocumentLines read;
      // No row means a document without lines: `read` stays empty and the items come out as []. A
      // row that can't be decoded stops the export, so a document is not written with lines
      // silently missing.
      if (line.Step() && !DecodeLines(lines, line.Blob(0), read)) {
        throw DataError("The lines of " + std::string(document.displayName) + " " +
                            std::to_string(each.Integer(header.keyIndex())) + " are damaged",
                        SQLITE_CORRUPT);
      }
      for (size_t n = 0; n < read.rows.size(); ++n) {
        ordered_json item = ordered_json::object();
        for (int i = 0; i < static_cast<int>(lines.fields().size()); ++i) {
          const FieldDef& field = lines.field(i);
          // The index i still counts fields that this data version lacks, because decoded rows are
          // indexed by the table's full field list.
          if (field.ExistsAt(setup_.dataVersion))
            item[field.name] = ToJson(field, read.rows[n][static_cast<size_t>(i)]);
        }
        item[kTextKey] = read.texts[n];
        items.push_back(std::move(item));
      }
      // Set after the header fields, and ordered_json keeps insertion order, so the items come
      // last in the record.
      record[kItemsKey] = std::move(items);
      Element(record);
    }
    EndList(last);
  }

  Database& database_;
  const CompanySetup& setup_;
  std::string out_;
  bool first_ = true;
};

}  // namespace
}  // namespace kitspan::standin

namespace kitspan {

Result<std::string> ExportCompany(const std::string& dataPath) {
  const Result<CompanySetup> setup = ReadCompanySetup(dataPath);
  if (!setup.ok()) return setup.status();
  try {
    standin::Database database(PathFromUtf8(dataPath) / kCompanyDatabaseName,
                               standin::Database::Mode::kShared,
                               IsReadOnlyCompany(dataPath) ? standin::Database::Access::kReadOnly
                                                           : standin::Database::Access::kReadWrite);
    // Checked before a single record is read, so known damage is reported with the database's path
    // and not as a failed query halfway through.
    if (const std::string damage = database.FirstDamage(); !damage.empty()) {
      return Status::Error("The company data \"" +
                           Utf8OfPath(PathFromUtf8(dataPath) / kCompanyDatabaseName) +
                           "\" is damaged: " + damage);
    }
    // One read transaction: the export is one moment of the company.
    database.Execute("BEGIN");
    std::string text = standin::Exporter(database, *setup).Run();
    database.Execute("COMMIT");
    return text;
  } catch (const standin::DataError& error) {
    // Errors from opening, checking and reading all arrive here. The COMMIT is then skipped, which
    // loses nothing because the transaction only read, and the partial text is dropped with the
    // exporter.
    return Status::Error(error.what());
  }
}

}  // namespace kitspan
