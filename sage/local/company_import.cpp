// Company import: a company made from its JSON document.
#include <atomic>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include "lib/date.h"
#include "lib/file.h"
#include "lib/text.h"
#include "sage/local/company_folder.h"
#include "sage/local/company_io.h"
#include "sage/local/company_json.h"
#include "sage/local/database.h"
#include "sage/local/line_codec.h"
#include "sage/local/local_connection.h"
#include "sage/local/password_hash.h"
#include "sage/local/schema.h"

namespace kitspan::standin {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// The sections of a company document, in the order export writes them.
enum class Section {
  // Holds no records: SetupFromJson turns it into the CompanySetup that CompanyBuilder::Start
  // takes, so Add refuses it and ImportCompany steps over it.
  kCompany,
  kUsers,
  kControl,
  kSetup,
  kStock,
  kCustomers,
  kSuppliers,
  kCustomerPrices,
  kSupplierPrices,
  kInvoices,
  kSalesOrders,
  kPurchaseOrders,
};

// `table` is set for sections whose records fill a field table, and `document` as well when those
// records carry lines. Users have neither, so Builder::Add must pick them out before it
// dereferences `table`.
struct SectionDef {
  Section section;
  const char* name;
  std::optional<TableId> table;
  std::optional<DocumentKind> document;
};

// ImportCompany adds the sections in this order, whatever their order in the file. The name is
// both the JSON key and the start of the label in error messages.
const SectionDef kSections[] = {
    {Section::kCompany, "company", std::nullopt, std::nullopt},
    {Section::kUsers, "users", std::nullopt, std::nullopt},
    {Section::kControl, "control", TableId::kControl, std::nullopt},
    {Section::kSetup, "setup", TableId::kSetup, std::nullopt},
    {Section::kStock, "stock", TableId::kStock, std::nullopt},
    {Section::kCustomers, "customers", TableId::kCustomer, std::nullopt},
    {Section::kSuppliers, "suppliers", TableId::kSupplier, std::nullopt},
    {Section::kCustomerPrices, "customer_prices", TableId::kCustomerPrice, std::nullopt},
    {Section::kSupplierPrices, "supplier_prices", TableId::kSupplierPrice, std::nullopt},
    {Section::kInvoices, "invoices", TableId::kInvoice, DocumentKind::kInvoice},
    {Section::kSalesOrders, "sales_orders", TableId::kSalesOrder, DocumentKind::kSalesOrder},
    {Section::kPurchaseOrders, "purchase_orders", TableId::kPurchaseOrder,
     DocumentKind::kPurchaseOrder},
};

const SectionDef* FindSection(std::string_view name) {
  for (const SectionDef& section : kSections) {
    if (name == section.name) return &section;
  }
  return nullptr;
}

// An expected failure of one record: the text that follows its label, after
// a colon, or after a space when it names a part of the record ("items[2]: ...").
struct RecordError {
  std::string text;
  bool part = false;
};

std::string TypeName(FieldType type) {
  switch (type) {
    case FieldType::kText: return "a text";
    case FieldType::kInteger: return "a whole number";
    case FieldType::kDouble: return "a number";
    case FieldType::kDate: return "a date written YYYY-MM-DD";
  }
  return "";
}

// The JSON value as the field's value, checked for the field's type.
Variant FromJson(const FieldDef& field, const json& value) {
  const auto wrong = [&]() -> RecordError {
    return RecordError{field.name + " must be " + TypeName(field.type)};
  };
  // A null counts as leaving the key out: the row already starts with the same empty value from
  // EmptyRow.
  if (value.is_null()) return EmptyValue(field);
  switch (field.type) {
    case FieldType::kText:
      if (!value.is_string()) throw wrong();
      return Variant(value.get<std::string>());
    case FieldType::kInteger: {
      if (!value.is_number()) throw wrong();
      const double number = value.get<double>();
      if (value.is_number_integer() || value.is_number_unsigned()) {
        // The library keeps signed and unsigned whole numbers apart, so each is compared in its
        // own type before it is narrowed. 3000000000 is refused here instead of wrapping to a
        // negative number.
        if (value.is_number_unsigned()
                ? value.get<uint64_t>() > INT32_MAX
                : (value.get<int64_t>() > INT32_MAX || value.get<int64_t>() < INT32_MIN)) {
          throw RecordError{field.name + " must be a whole number from -2147483648 to 2147483647"};
        }
        return Variant(static_cast<int32_t>(value.get<int64_t>()));
      }
      // A number written with a fraction or exponent passes when it is whole: 12.0 gives 12 and
      // 1e3 gives 1000, while 12.5 is refused. The range must be tested before the cast, which is
      // undefined for a double that does not fit.
      if (number != std::floor(number) || number > INT32_MAX || number < INT32_MIN) throw wrong();
      return Variant(static_cast<int32_t>(number));
    }
    case FieldType::kDouble:
      if (!value.is_number()) throw wrong();
      return Variant(value.get<double>());
    case FieldType::kDate: {
      if (!value.is_string()) throw wrong();
      const std::string text = value.get<std::string>();
      int32_t day = 0;
      // An empty text is a date left blank and stays day 0; other text has to parse.
      if (!text.empty() && !ParseIsoDate(text, day)) throw wrong();
      return Variant(SdoDate{day});
    }
  }
  throw wrong();
}

// Holds a value for each field of the table, in table order and whatever the data version, so a
// field's index is also its index in the row and its place among the bound parameters.
Row EmptyRow(const TableDef& table) {
  Row row;
  row.reserve(table.fields().size());
  for (const FieldDef& field : table.fields()) row.push_back(EmptyValue(field));
  return row;
}

// Fills `row` from a JSON record; keys the table does not have go to
// `other` (the caller knows "items" and "Text") or are refused.
template <typename OtherKey>
void FillRow(const TableDef& table, int dataVersion, const json& record, Row& row,
             OtherKey&& other) {
  // Iterating a list would yield "0", "1" and so on as keys, so without this check a list would be
  // reported as having an unknown field.
  if (!record.is_object()) throw RecordError{"a record must be a JSON object"};
  for (const auto& [key, value] : record.items()) {
    // The lookup takes the company's data version into account, so the version decides which keys
    // are accepted as fields.
    const int index = table.IndexOf(key, dataVersion);
    if (index < 0) {
      if (!other(key, value)) throw RecordError{"unknown field " + key};
      continue;
    }
    const FieldDef& field = table.field(index);
    try {
      // StoredValue signals a refusal with SdoError, which Add does not catch, so it is turned
      // into a RecordError here. A RecordError from FromJson passes straight through.
      row[static_cast<size_t>(index)] = StoredValue(field, dataVersion, FromJson(field, value));
    } catch (const SdoError& refused) {
      throw RecordError{refused.what()};
    }
  }
}

// `before` and `after` are extra column names placed around the table's own and must bring their
// own commas. `hidden` must be their number: 3 fields and one extra column need 4 placeholders.
std::string InsertSql(const TableDef& table, const std::string& before, int hidden,
                      const std::string& after) {
  return "INSERT INTO " + QuotedName(table.sqlName()) + "(" + before + ColumnList(table) + after +
         ") VALUES(" + Placeholders(static_cast<int>(table.fields().size()) + hidden) + ")";
}

// Makes a company all or nothing. Begin opens a temporary database, Add puts records in it, and
// Finish moves it into place and writes setup.dta. A builder destroyed before Finish succeeds
// removes what it made.
class Builder final : public CompanyBuilder {
 public:
  Builder(fs::path folder, bool madeFolder, CompanySetup setup)
      : folder_(std::move(folder)), madeFolder_(madeFolder), setup_(std::move(setup)) {}

  ~Builder() override {
    if (!finished_) Discard();
  }

  Status Begin() {
    // The lock comes before any database file is touched, so two builders cannot work in the same
    // folder at once. A result that is ok but empty means somebody else holds it.
    Result<std::unique_ptr<FileLock>> lock =
        FileLock::TryAcquire(folder_ / "locks" / "import.lock");
    if (!lock.ok()) return Fail(lock.message());
    if (!lock.value()) return Fail("Another company is being made in " + Utf8OfPath(folder_));
    importLock_ = std::move(lock.value());
    // The counter gives each builder in this process its own file name, such as company.db.new-0.
    // It starts from 0 again in a new process, so files left by an interrupted run may bear the
    // same name and are removed first.
    static std::atomic<unsigned> counter{0};
    temporary_ =
        folder_ / (std::string(kCompanyDatabaseName) + ".new-" + std::to_string(counter++));
    RemoveDatabaseFiles(temporary_);
    try {
      database_ = std::make_unique<Database>(temporary_, Database::Mode::kBuild);
      database_->Execute(CreateTablesSql().c_str());
      // One transaction stays open over all the Add calls until Finish commits it, which spares a
      // commit for each record.
      database_->Execute("BEGIN");
    } catch (const DataError& error) {
      return Fail(error.what());
    }
    return Status::Ok();
  }

  Status Add(std::string_view sectionName, const json& record) override {
    // The first failure is final: later calls to Add, and Finish too, return it again without
    // touching the database. That is what keeps a half-added record from ever being committed.
    if (!failure_.ok()) return failure_;
    const SectionDef* section = FindSection(sectionName);
    if (section == nullptr || section->section == Section::kCompany) {
      return Fail("There is no section \"" + std::string(sectionName) + "\" in a company");
    }
    // Counted before the record is checked and numbered from 0, so the third invoice is labelled
    // "invoices[2]" just as in the JSON file.
    const int index = counts_[static_cast<int>(section->section)]++;
    std::string label = section->name;
    const bool single =
        section->section == Section::kControl || section->section == Section::kSetup;
    if (!single) label += "[" + std::to_string(index) + "]";
    try {
      // The control and setup records are single, so a second one is an error; it would otherwise
      // overwrite the first. The message reads "control is given twice".
      if (single && index > 0) throw RecordError{"is given twice", true};
      switch (section->section) {
        // The label is passed by reference, so AddUser and AddRecord can add the record's name or
        // key to it before they throw. The handlers below then report "stock[4] (BOLT): ...".
        case Section::kUsers: AddUser(record, label); break;
        case Section::kControl:
        case Section::kSetup: FillSingle(*section->table, record); break;
        default:
          if (section->document) {
            AddDocument(*section->document, record);
          } else {
            AddRecord(*section->table, record, label);
          }
      }
    } catch (const RecordError& error) {
      return Fail(label + (error.part ? " " : ": ") + error.text);
    } catch (const DataError& error) {
      if (error.duplicate()) return Fail(label + ": another record has the same key");
      return Fail(label + ": " + error.what());
    }
    return Status::Ok();
  }

  Status Finish() override {
    if (!failure_.ok()) return failure_;
    if (counts_[static_cast<int>(Section::kUsers)] == 0) {
      return Fail("users: a company needs at least one user, or nobody can log in to it");
    }
    const fs::path database = folder_ / kCompanyDatabaseName;
    try {
      // The order matters. The data is committed and the database closed before its file is
      // renamed, since an open file may not be movable.
      database_->Execute("COMMIT");
      database_->FinishBuild();
      database_.reset();
      // Without a setup.dta the folder was not taken for a company, but it may still hold a
      // company.db. That file and its side files must go, or an old journal could end up beside
      // the new database.
      RemoveDatabaseFiles(database);
      fs::rename(temporary_, database);
    } catch (const DataError& error) {
      return Fail(error.what());
    } catch (const fs::filesystem_error& error) {
      return Fail("The company data could not be put in place: " + std::string(error.what()));
    }
    // Written last because Start judges by setup.dta whether a folder holds a company: until it is
    // there, the folder does not count as one. If it cannot be written, the database just put in
    // place is taken away again.
    const Status written = WriteCompanySetup(Utf8OfPath(folder_), setup_);
    if (!written.ok()) {
      RemoveDatabaseFiles(database);
      return Fail(written.message());
    }
    // From here on the destructor leaves the folder alone.
    finished_ = true;
    importLock_.reset();
    return Status::Ok();
  }

 private:
  // Keeps the first error only and returns that one, even when called again with another text.
  Status Fail(const std::string& text) {
    if (failure_.ok()) failure_ = Status::Error(text);
    return failure_;
  }

  static void RemoveDatabaseFiles(const fs::path& file) {
    std::error_code ignored;
    // SQLite may leave a write-ahead log, its shared-memory file or a rollback journal beside the
    // database. They belong to that one database, so they are removed with it. Files that are not
    // there are no error.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      fs::path path = file;
      path += suffix;
      fs::remove(path, ignored);
    }
  }

  // The database is closed and the lock let go before their files are removed, as Windows does not
  // delete files that are held open.
  void Discard() {
    database_.reset();
    if (!temporary_.empty()) RemoveDatabaseFiles(temporary_);
    importLock_.reset();
    std::error_code ignored;
    // A folder this builder made goes as a whole. One that was there before may hold the user's
    // own files, so only the lock file and an empty "locks" folder are taken out of it.
    if (madeFolder_) {
      fs::remove_all(folder_, ignored);
    } else {
      fs::remove(folder_ / "locks" / "import.lock", ignored);
      fs::remove(folder_ / "locks", ignored);  // only when empty
    }
  }

  // The statement for a table is built on first use and remembered, so a long list of records does
  // not assemble the same SQL again for each one.
  Statement& Insert(TableId id) {
    Statement*& statement = inserts_[static_cast<size_t>(id)];
    if (statement == nullptr) {
      const TableDef& table = Table(id);
      std::string sql;
      switch (id) {
        case TableId::kInvoice:
        case TableId::kSalesOrder:
        case TableId::kPurchaseOrder:
          // Document headers have a revision column besides their fields. It comes last, so
          // AddDocument binds it one past the row: ?11 for a header of 10 fields.
          sql = InsertSql(table, "", 1, "," + QuotedName(kRevisionColumn));
          break;
        case TableId::kInvoiceLine:
        case TableId::kSalesOrderLine:
        case TableId::kPurchaseOrderLine:
          // All lines of a document share one row: its number and a blob with the encoded lines.
          sql = "INSERT INTO " + QuotedName(table.sqlName()) + "(" +
                QuotedName(kLineDocumentColumn) + "," + QuotedName(kLinesColumn) +
                ") VALUES(?1,?2)";
          break;
        case TableId::kControl:
        case TableId::kSetup: {
          // An UPDATE adds no row, so row 1 must be there once the tables are created. Parameter i
          // + 1 belongs to field i, which matches BindRow starting at 1.
          sql = "UPDATE " + QuotedName(table.sqlName()) + " SET ";
          for (size_t i = 0; i < table.fields().size(); ++i) {
            if (i > 0) sql += ",";
            sql += QuotedName(table.fields()[i].name) + " = ?" + std::to_string(i + 1);
          }
          sql += " WHERE \"_row\" = 1";
          break;
        }
        default: sql = InsertSql(table, "", 0, "");
      }
      statement = &database_->Cached(sql);
    }
    return *statement;
  }

  // Field i goes to parameter first + i. SQLite numbers parameters from 1, so `first` is 1 for a
  // statement that begins with the table's fields.
  static void BindRow(Use& use, const TableDef& table, const Row& row, int first) {
    for (size_t i = 0; i < row.size(); ++i) {
      use.Bind(first + static_cast<int>(i), table.field(static_cast<int>(i)), row[i]);
    }
  }

  // The text of a record's key field for its label, when it has one.
  static void LabelWithKey(const TableDef& table, const json& record, std::string& label) {
    // Runs before the record is checked, so it must cope with a record that is not an object, has
    // no key field or has a key that is not a text. The label then stays as it was.
    if (!record.is_object() || table.keyIndex() < 0) return;
    const auto key = record.find(table.field(table.keyIndex()).name);
    if (key != record.end() && key->is_string()) label += " (" + key->get<std::string>() + ")";
  }

  static bool NoOtherKey(const std::string&, const json&) { return false; }

  void FillSingle(TableId id, const json& record) {
    const TableDef& table = Table(id);
    // Fields the record leaves out are written as empty values, replacing whatever the row held.
    Row row = EmptyRow(table);
    FillRow(table, setup_.dataVersion, record, row, NoOtherKey);
    Use use(Insert(id));
    BindRow(use, table, row, 1);
    use.Run();
  }

  void AddRecord(TableId id, const json& record, std::string& label) {
    const TableDef& table = Table(id);
    LabelWithKey(table, record, label);
    Row row = EmptyRow(table);
    FillRow(table, setup_.dataVersion, record, row, NoOtherKey);
    const auto require = [&](const char* name) {
      const int index = table.IndexOf(name, setup_.dataVersion);
      if (row[static_cast<size_t>(index)].AsText().empty())
        throw RecordError{std::string(name) + " is missing"};
    };
    // A price is identified by account and stock code together, so both must be given. The other
    // tables need only their key field.
    if (id == TableId::kCustomerPrice || id == TableId::kSupplierPrice) {
      require("ACCOUNT_REF");
      require("STOCK_CODE");
    } else {
      require(table.field(table.keyIndex()).name.c_str());
    }
    Use use(Insert(id));
    BindRow(use, table, row, 1);
    use.Run();
  }

  // Stores the header first, then the lines in a single row under the same number. An error in a
  // line may come after the header is in; the failure kept by Add then stops Finish from
  // committing it.
  void AddDocument(DocumentKind kind, const json& record) {
    const DocumentDef& document = Document(kind);
    const TableDef& header = Table(document.header);
    const TableDef& lines = Table(document.lines);
    const int version = setup_.dataVersion;
    Row row = EmptyRow(header);
    const json* items = nullptr;
    FillRow(header, version, record, row, [&](const std::string& key, const json& value) {
      if (key != kItemsKey) return false;
      // Only the address is kept: the list stays inside `record`, which outlives this call. The
      // lines are read after the header, as they need its number.
      items = &value;
      return true;
    });
    const int32_t number = row[static_cast<size_t>(header.keyIndex())].AsInt32();
    // A number left out is an empty value and is caught here as well as zero and negative ones.
    if (number < 1) throw RecordError{header.field(header.keyIndex()).name + " must be 1 or more"};
    {
      Use use(Insert(document.header));
      BindRow(use, header, row, 1);
      // The hidden revision column: an imported document starts at revision 1.
      use.Bind(static_cast<int>(row.size()) + 1, int64_t{1});
      use.Run();
    }
    // Without "items", or with null, no lines row is written at all. An empty list goes on and
    // stores a row holding no lines.
    if (items == nullptr || items->is_null()) return;
    if (!items->is_array()) throw RecordError{"items must be a list of lines"};
    LineEncoder encoder(lines, items->size());
    for (size_t n = 0; n < items->size(); ++n) {
      const std::string itemLabel = "items[" + std::to_string(n) + "]";
      Row line = EmptyRow(lines);
      std::string text;
      try {
        FillRow(lines, version, (*items)[n], line, [&](const std::string& key, const json& value) {
          if (key != kTextKey) return false;
          if (!value.is_string() && !value.is_null()) throw RecordError{"Text must be a text"};
          if (value.is_string()) text = value.get<std::string>();
          return true;
        });
      } catch (const RecordError& error) {
        // Names the line within its document. With `part` set, Add joins the two by a space:
        // "invoices[2] items[0]: unknown field X".
        throw RecordError{itemLabel + ": " + error.text, true};
      }
      encoder.Add(line, text);
    }
    Use use(Insert(document.lines));
    use.Bind(1, static_cast<int64_t>(number)).BindBlob(2, encoder.encoded());
    use.Run();
  }

  // Gathers and checks all the fields before anything is stored. A password is hashed here, while
  // a ready hash goes in as given, so a user can be moved without the password being known.
  void AddUser(const json& record, std::string& label) {
    if (!record.is_object()) throw RecordError{"a user must be a JSON object"};
    std::string name;
    std::optional<std::string> password;
    std::optional<std::string> hash;
    for (const auto& [key, value] : record.items()) {
      if (key != "name" && key != "password" && key != "password_hash") {
        throw RecordError{"unknown field " + key};
      }
      // Null is refused too, unlike in the other records, so a password of null cannot pass for an
      // empty one.
      if (!value.is_string()) throw RecordError{key + " must be a text"};
      if (key == "name") name = value.get<std::string>();
      if (key == "password") password = value.get<std::string>();
      if (key == "password_hash") hash = value.get<std::string>();
    }
    if (!name.empty()) label += " (" + name + ")";
    if (name.empty()) throw RecordError{"name is missing"};
    if (password && hash) throw RecordError{"give either password or password_hash, not both"};
    // A user left without either would get the empty password unasked.
    if (!password && !hash) {
      throw RecordError{"give a password or a password_hash (\"password\": \"\" for none)"};
    }
    if (hash && !IsPasswordHash(*hash)) {
      throw RecordError{"password_hash is not a password hash this program made"};
    }
    if (!hash) {
      Result<std::string> made = HashPassword(*password);
      if (!made.ok()) throw RecordError{made.message()};
      hash = *made;
    }
    Use use(database_->Cached("INSERT INTO \"users\"(\"name\",\"password_hash\") VALUES(?1,?2)"));
    use.Bind(1, std::string_view(name)).Bind(2, std::string_view(*hash));
    // Caught here for a message that speaks of users; Add would only say that another record has
    // the same key. Other database errors go on to Add.
    try {
      use.Run();
    } catch (const DataError& error) {
      if (error.duplicate()) throw RecordError{"another user has the same name"};
      throw;
    }
  }

  fs::path folder_;
  bool madeFolder_;
  CompanySetup setup_;
  fs::path temporary_;
  std::unique_ptr<FileLock> importLock_;
  std::unique_ptr<Database> database_;
  // Indexed by the value of TableId, so the array must reach past the highest one.
  Statement* inserts_[13] = {};  // owned by database_
  // Records offered so far, indexed by the value of Section: 12 slots for 12 sections. A new
  // section needs a slot here and a row in kSections.
  int counts_[12] = {};
  Status failure_;
  bool finished_ = false;
};

Result<CompanySetup> SetupFromJson(const json& company) {
  CompanySetup setup;
  // With no "company" section, or a null one, the defaults of CompanySetup are used.
  if (company.is_null()) return setup;
  const auto fail = [](const std::string& why) { return Status::Error("company: " + why); };
  if (!company.is_object()) return fail("must be a JSON object");
  for (const auto& [key, value] : company.items()) {
    if (key == "name" || key == "edition") {
      if (!value.is_string()) return fail(key + " must be a text");
      (key == "name" ? setup.name : setup.edition) = value.get<std::string>();
    } else if (key == "data_version") {
      // Only a number written as whole passes: 30 is accepted, 30.0 and "30" are not.
      if (!value.is_number_integer() || value.get<int64_t>() < 1 || value.get<int64_t>() > 999) {
        return fail("data_version must be a whole number from 1 to 999");
      }
      setup.dataVersion = value.get<int>();
    } else {
      return fail("unknown field " + key);
    }
  }
  if (setup.edition != kEditionSage50 && setup.edition != kEditionInstant) {
    return fail(std::string("edition must be \"") + kEditionSage50 + "\" or \"" + kEditionInstant +
                "\"");
  }
  // Refused here, before anything is made: a company Sage could not open.
  if (const size_t length = CharacterCount(setup.name); length > kLongestCompanyName) {
    return fail("name holds " + std::to_string(length) + " characters, but a company name holds " +
                std::to_string(kLongestCompanyName));
  }
  return setup;
}

}  // namespace
}  // namespace kitspan::standin

namespace kitspan {

using json = nlohmann::json;
namespace fs = std::filesystem;

Result<std::unique_ptr<CompanyBuilder>> CompanyBuilder::Start(const std::string& dataPath,
                                                              const CompanySetup& setup) {
  if (dataPath.empty()) return Status::Error("No folder was given for the company");
  // Refuses a folder with any setup.dta, a real Sage company's included, so an import never
  // replaces a company. The checks up to here touch nothing on the disk.
  if (HasSetupFile(dataPath)) return Status::Error(dataPath + " holds a company already");
  if (setup.edition != kEditionSage50 && setup.edition != kEditionInstant) {
    return Status::Error("The edition \"" + setup.edition + "\" is neither \"" + kEditionSage50 +
                         "\" nor \"" + kEditionInstant + "\"");
  }
  if (const std::string problem = CompanySetupProblem(setup); !problem.empty())
    return Status::Error("The company cannot be set up: " + problem);
  const fs::path folder = PathFromUtf8(dataPath);
  std::error_code error;
  // Remembered before the folder is made: it tells the builder whether the folder is its own to
  // remove on failure.
  const bool existed = fs::exists(folder, error);
  if (existed && !fs::is_directory(folder, error))
    return Status::Error(dataPath + " is not a folder");
  if (!existed && !fs::create_directories(folder, error)) {
    return Status::Error("The folder " + dataPath + " could not be made: " + error.message());
  }
  auto builder = std::make_unique<standin::Builder>(folder, !existed, setup);
  // When Begin fails, the builder is destroyed on return, and its destructor clears up what Begin
  // had made.
  const Status begun = builder->Begin();
  if (!begun.ok()) return begun;
  return std::unique_ptr<CompanyBuilder>(std::move(builder));
}

namespace {

// Where the parser is inside the file: the path of the record being read
// ("invoices[2].items[0]") and the keys each open object has had.
class ParsePath {
 public:
  // A key given twice in one object, as "<path>: the field <key> is given twice".
  struct Duplicate {
    std::string text;
  };

  // Called by the JSON parser at each event. An object or list pushes a frame and its end pops it,
  // so the frames are the containers now open, outermost first. Returning true keeps every value;
  // a repeated key leaves by exception.
  bool operator()(int /*depth*/, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start: Open(false); break;
      case json::parse_event_t::array_start: Open(true); break;
      case json::parse_event_t::key: {
        Frame& frame = frames_.back();
        frame.key = parsed.get<std::string>();
        // The parsed object could hold only one of two equal keys, so a repeat has to be caught
        // while parsing; afterwards it would be lost silently.
        if (!frame.keys.insert(frame.key).second) {
          const std::string where = Where(frames_.size() - 1);
          throw Duplicate{(where.empty() ? "company file" : where) + ": the field " +
                          EscapeInvalidUtf8(frame.key) + " is given twice"};
        }
        break;
      }
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        // The closed object or list may itself be an element of a list, so the frame is popped
        // first and the enclosing one counted on.
        frames_.pop_back();
        ElementDone();
        break;
      case json::parse_event_t::value: ElementDone(); break;
    }
    return true;
  }

 private:
  struct Frame {
    bool array = false;
    // The position of the element being read, moved on when that element ends. Only lists use it,
    // as only objects use `key` and `keys`.
    size_t index = 0;
    std::string key;
    std::set<std::string> keys;
  };

  void Open(bool array) {
    frames_.emplace_back();
    frames_.back().array = array;
  }

  void ElementDone() {
    // A value that belongs to an object moves no index; its place is told by the key.
    if (!frames_.empty() && frames_.back().array) ++frames_.back().index;
  }

  // The path of the object frames_[last] is, from the top-level section on.
  std::string Where(size_t last) const {
    std::string path;
    // Each step asks the parent how it reaches the next frame. For the first line of the third
    // invoice the parents give "invoices", "[2]", ".items" and "[0]", hence
    // "invoices[2].items[0]". The outermost object has no parent and gives "".
    for (size_t i = 1; i <= last; ++i) {
      const Frame& parent = frames_[i - 1];
      if (parent.array) {
        path += "[" + std::to_string(parent.index) + "]";
      } else {
        if (!path.empty()) path += ".";
        path += EscapeInvalidUtf8(parent.key);
      }
    }
    return path;
  }

  std::vector<Frame> frames_;
};

}  // namespace

Status ImportCompany(const std::string& jsonText, const std::string& dataPath) {
  json company;
  try {
    company = json::parse(jsonText, ParsePath());
  } catch (const ParsePath::Duplicate& duplicate) {
    return Status::Error("The company file gives a field twice: " + duplicate.text);
  } catch (const json::out_of_range& error) {
    // "number overflow parsing '1e400'": a number no double can hold.
    std::string reason = error.what();
    // Keeps the message from the first quote on, which leaves just the number, as in '1e400'. This
    // handler must stand before the one for json::exception, its base class.
    const size_t quote = reason.find('\'');
    const std::string number = quote == std::string::npos ? std::string() : reason.substr(quote);
    return Status::Error("The company file holds a number too large to use" +
                         (number.empty() ? std::string() : ": " + EscapeInvalidUtf8(number)));
  } catch (const json::exception& error) {
    std::string reason = error.what();
    const size_t start = reason.find("] ");
    if (start != std::string::npos) reason = reason.substr(start + 2);
    for (const char* stem : {"parse error at ", "parse error - ", "parse error: "}) {
      if (StartsWith(reason, stem)) reason = reason.substr(std::string_view(stem).size());
    }
    return Status::Error("The company file is not valid JSON: " + EscapeInvalidUtf8(reason));
  }
  return ImportCompany(company, dataPath);
}

Status ImportCompany(const json& company, const std::string& dataPath) {
  if (!company.is_object()) return Status::Error("The company file must hold one JSON object");
  // Section names are all checked before the builder starts, so a misspelt one is reported without
  // a folder being made.
  for (const auto& [key, value] : company.items()) {
    if (standin::FindSection(key) == nullptr)
      return Status::Error("There is no section \"" + key + "\" in a company");
  }
  const auto companyMember = company.find("company");
  const Result<CompanySetup> setup =
      standin::SetupFromJson(companyMember == company.end() ? json() : *companyMember);
  if (!setup.ok()) return setup.status();

  // `started` owns the builder. Each early return below destroys it unfinished, which discards the
  // temporary database and a folder made for it.
  Result<std::unique_ptr<CompanyBuilder>> started = CompanyBuilder::Start(dataPath, *setup);
  if (!started.ok()) return started.status();
  CompanyBuilder& builder = *started.value();
  for (const standin::SectionDef& section : standin::kSections) {
    if (section.section == standin::Section::kCompany) continue;
    const auto member = company.find(section.name);
    // A section left out or null is simply empty. For users that leads to an error in Finish,
    // which wants at least one.
    if (member == company.end() || member->is_null()) continue;
    const bool single = section.section == standin::Section::kControl ||
                        section.section == standin::Section::kSetup;
    if (single) {
      const Status added = builder.Add(section.name, *member);
      if (!added.ok()) return added;
      continue;
    }
    // Add takes one record at a time, so the list itself has to be checked here.
    if (!member->is_array())
      return Status::Error(std::string(section.name) + " must be a list of records");
    for (const json& record : *member) {
      const Status added = builder.Add(section.name, record);
      if (!added.ok()) return added;
    }
  }
  return builder.Finish();
}

}  // namespace kitspan
