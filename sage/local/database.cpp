#include "sage/local/database.h"

#include <algorithm>

#include "lib/file.h"

namespace kitspan::standin {
namespace {

bool IsBusy(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

bool IsDamage(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

const char* ColumnType(FieldType type) {
  switch (type) {
    case FieldType::kText: return " TEXT NOT NULL DEFAULT ''";
    case FieldType::kInteger:
    case FieldType::kDate: return " INTEGER NOT NULL DEFAULT 0";
    case FieldType::kDouble: return " REAL NOT NULL DEFAULT 0";
  }
  return "";
}

std::string ColumnDefinitions(const TableDef& table) {
  std::string sql;
  for (int i = 0; i < static_cast<int>(table.fields().size()); ++i) {
    const FieldDef& field = table.field(i);
    if (!sql.empty()) sql += ", ";
    sql += QuotedName(field.name);
    if (i == table.keyIndex() && field.type == FieldType::kInteger) {
      sql += " INTEGER PRIMARY KEY";
    } else {
      sql += ColumnType(field.type);
      if (i == table.keyIndex()) sql += " UNIQUE";
    }
  }
  return sql;
}

}  // namespace

bool DataError::busy() const { return IsBusy(code_); }
bool DataError::duplicate() const {
  return code_ == SQLITE_CONSTRAINT_PRIMARYKEY || code_ == SQLITE_CONSTRAINT_UNIQUE;
}

Statement::Statement(Database& database, std::string_view sql) : database_(database) {
  const int code = sqlite3_prepare_v3(database.get(), sql.data(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &statement_, nullptr);
  if (code != SQLITE_OK) database.Fail(code, "The company data could not be read");
}

Statement::~Statement() { sqlite3_finalize(statement_); }

Use::Use(Statement& statement) : statement_(statement), raw_(statement.get()) {
  statement.database().BeforeUse();
}

Use::~Use() { sqlite3_reset(raw_); }

Use& Use::Bind(int index, int64_t value) {
  sqlite3_bind_int64(raw_, index, value);
  return *this;
}

Use& Use::Bind(int index, double value) {
  sqlite3_bind_double(raw_, index, value);
  return *this;
}

Use& Use::Bind(int index, std::string_view text) {
  sqlite3_bind_text(raw_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return *this;
}

Use& Use::BindBlob(int index, std::string_view bytes) {
  sqlite3_bind_blob(raw_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
  return *this;
}

Use& Use::Bind(int index, const FieldDef& field, const Variant& value) {
  switch (field.type) {
    case FieldType::kText: {
      // The text is copied by SQLite (SQLITE_TRANSIENT), so a view will do.
      if (const std::string* text = value.IfText()) return Bind(index, std::string_view(*text));
      const std::string text = value.AsText();
      return Bind(index, std::string_view(text));
    }
    case FieldType::kInteger: return Bind(index, static_cast<int64_t>(value.AsInt32()));
    case FieldType::kDouble: return Bind(index, value.AsDouble());
    case FieldType::kDate: return Bind(index, static_cast<int64_t>(value.AsDayNumber()));
  }
  return *this;
}

Use& Use::BindKept(int index, const FieldDef& field, const Variant& value) {
  const std::string* text = field.type == FieldType::kText ? value.IfText() : nullptr;
  if (text == nullptr) return Bind(index, field, value);
  sqlite3_bind_text(raw_, index, text->data(), static_cast<int>(text->size()), SQLITE_STATIC);
  return *this;
}

bool Use::Step() {
  const int code = sqlite3_step(raw_);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  statement_.database().Fail(code, "The company data could not be used");
}

void Use::Run() {
  while (Step()) {
  }
}

std::string Use::Text(int column) const {
  const unsigned char* text = sqlite3_column_text(raw_, column);
  if (text == nullptr) return std::string();
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<size_t>(sqlite3_column_bytes(raw_, column)));
}

std::string_view Use::Blob(int column) const {
  const void* bytes = sqlite3_column_blob(raw_, column);
  if (bytes == nullptr) return std::string_view();
  return std::string_view(static_cast<const char*>(bytes),
                          static_cast<size_t>(sqlite3_column_bytes(raw_, column)));
}

Variant Use::Value(int column, const FieldDef& field) const {
  switch (field.type) {
    case FieldType::kText: return Variant(Text(column));
    case FieldType::kInteger: return Variant(static_cast<int32_t>(Integer(column)));
    case FieldType::kDouble: return Variant(Double(column));
    case FieldType::kDate: return Variant(SdoDate{static_cast<int32_t>(Integer(column))});
  }
  return Variant();
}

namespace {

// The file as an SQLite URI for reading alone. A reader of a WAL database
// needs its shared-memory file, which SQLite cannot make in a folder this
// process cannot write; with no write-ahead log beside the file nobody is
// writing it, and it is read as immutable (without that file and without
// locks). With a log there, a writer elsewhere may be at work: the reader
// uses the log and shared memory as they are.
std::string ReadOnlyUri(const std::filesystem::path& file) {
  std::error_code error;
  std::filesystem::path logFile = file;
  logFile += "-wal";
  const bool immutable = !std::filesystem::exists(logFile, error) && file.has_parent_path() &&
                         !IsWritable(file.parent_path());
  std::string path = Utf8OfPath(std::filesystem::absolute(file, error));
  std::string uri = path.starts_with("/") ? "file://" : "file:///";
  for (const char c : path) {
    if (c == '\\') {
      uri += '/';
    } else if (c == '%' || c == '?' || c == '#') {
      static const char kHex[] = "0123456789ABCDEF";
      uri += '%';
      uri += kHex[static_cast<unsigned char>(c) >> 4];
      uri += kHex[static_cast<unsigned char>(c) & 15];
    } else {
      uri += c;
    }
  }
  return uri + (immutable ? "?mode=ro&immutable=1" : "?mode=ro");
}

}  // namespace

Database::Database(const std::filesystem::path& file, Mode mode, Access access)
    : groupReads_(mode == Mode::kSharedGroupedReads) {
  const bool create = mode == Mode::kBuild;
  const bool readOnly = access == Access::kReadOnly && !create;
  const int flags =
      readOnly ? SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI
               : SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
  const std::string name = name_ = Utf8OfPath(file);
  sqlite3* opened = nullptr;
  const int code =
      sqlite3_open_v2(readOnly ? ReadOnlyUri(file).c_str() : name.c_str(), &opened, flags, nullptr);
  // Held at once: a failure from here on, the pragmas' included, closes it.
  db_.reset(opened);
  if (code != SQLITE_OK) {
    const std::string reason = db_ ? sqlite3_errmsg(db_.get()) : sqlite3_errstr(code);
    throw DataError("The company data \"" + name + "\" could not be opened: " + reason, code);
  }
  sqlite3_extended_result_codes(db_.get(), 1);
  sqlite3_busy_timeout(db_.get(), kBusyTimeoutMilliseconds);
  if (create) {
    Execute("PRAGMA journal_mode=MEMORY; PRAGMA synchronous=OFF; PRAGMA cache_size=-65536");
  } else if (readOnly) {
    // The journal's settings are the writers' business.
    Execute("PRAGMA cache_size=-2048; PRAGMA temp_store=MEMORY");
  } else {
    Execute("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=-2048");
    // A document's savepoint keeps the pages it changes in memory, not in a
    // file of its own; and freed pages are not written over with zeros, which
    // would write each freed page to the log once more (this SQLite is built
    // to zero them by default).
    Execute("PRAGMA temp_store=MEMORY; PRAGMA secure_delete=FAST");
    // A checkpoint (which syncs) after every 16 MB of log rather than SQLite's
    // 1000 pages: a run rewriting many documents pays for far fewer syncs,
    // and each commit is still all or nothing.
    Execute(("PRAGMA wal_autocheckpoint=" + std::to_string(kCheckpointPages)).c_str());
  }
}

void Database::BeforeUse() {
  if (!groupReads_ || writing_) return;
  const auto now = std::chrono::steady_clock::now();
  if (reading_ && now - readSince_ < kLongestRead) return;
  EndGroupedRead();
  Execute("BEGIN");
  reading_ = true;
  readSince_ = now;
  // Read inside the transaction: the version its reads see.
  const int64_t version = DataVersion();
  if (!oldestReadVersion_) oldestReadVersion_ = version;
}

int64_t Database::DataVersion() {
  Statement& statement = Cached("PRAGMA data_version");
  const int code = sqlite3_step(statement.get());
  const int64_t version = code == SQLITE_ROW ? sqlite3_column_int64(statement.get(), 0) : -1;
  sqlite3_reset(statement.get());
  if (code != SQLITE_ROW) Fail(code, "The company data could not be read");
  return version;
}

std::optional<int64_t> Database::TakeOldestReadVersion() {
  std::optional<int64_t> oldest = oldestReadVersion_;
  oldestReadVersion_.reset();
  return oldest;
}

void Database::EndGroupedRead() {
  if (!reading_) return;
  reading_ = false;
  if (!sqlite3_get_autocommit(db_.get()))
    sqlite3_exec(db_.get(), "COMMIT", nullptr, nullptr, nullptr);
}

void Database::FinishBuild() {
  // The checkpoint syncs the whole file, pages written without syncs included.
  const std::string sql = "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA user_version=" +
                          std::to_string(kDatabaseFormat) + "; PRAGMA wal_checkpoint(TRUNCATE)";
  Execute(sql.c_str());
}

Database::~Database() { cache_.clear(); }

void Database::Execute(const char* sql) {
  const int code = sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr);
  if (code != SQLITE_OK) Fail(code, "The company data could not be used");
}

namespace {

// The first line of a quick check's report that is not "ok"; empty when
// there is none. The report may begin with a line naming the schema
// ("*** in database main ***").
std::string FirstReported(Use& check) {
  while (check.Step()) {
    const std::string found = check.Text(0);
    if (found == "ok") continue;
    for (std::string_view rest = found; !rest.empty();) {
      const size_t end = rest.find('\n');
      const std::string_view line = rest.substr(0, end);
      if (!line.empty() && !line.starts_with("***")) return std::string(line);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return found;
  }
  return std::string();
}

}  // namespace

std::string Database::FirstDamage() {
  Use check(Cached("PRAGMA quick_check"));
  return FirstReported(check);
}

std::string Database::FirstDamage(const std::vector<std::string>& keysOnly) {
  std::vector<std::string> tables;
  {
    Use names(Cached("SELECT \"name\" FROM \"sqlite_schema\" WHERE \"type\" = 'table'"));
    while (names.Step()) tables.push_back(names.Text(0));
  }
  for (const std::string& table : tables) {
    const bool keys = std::find(keysOnly.begin(), keysOnly.end(), table) != keysOnly.end();
    // Table names come from the file itself, so they are quoted, never trusted.
    Statement statement(*this, keys ? "SELECT \"rowid\" FROM " + QuotedName(table)
                                    : "PRAGMA quick_check(" + QuotedName(table) + ")");
    Use check(statement);
    if (!keys) {
      if (std::string damage = FirstReported(check); !damage.empty()) return damage;
      continue;
    }
    // The keys of a sound table rise from 1; records written over read
    // back with key 0, or out of order.
    int64_t previous = 0;
    try {
      while (check.Step()) {
        const int64_t key = check.Integer(0);
        if (key <= previous) {
          return "the table " + table + " has the key " + std::to_string(key) + " out of order";
        }
        previous = key;
      }
    } catch (const DataError&) {
      return "the table " + table + " cannot be read (" + sqlite3_errmsg(db_.get()) + ")";
    }
  }
  return std::string();
}

Statement& Database::Cached(const std::string& sql) {
  std::unique_ptr<Statement>& statement = cache_[sql];
  if (!statement) statement = std::make_unique<Statement>(*this, sql);
  return *statement;
}

void Database::Fail(int code, std::string_view what) const {
  std::string reason = sqlite3_errmsg(db_.get());
  if (IsBusy(code)) {
    reason = "another run holds the company and did not let it go within " +
             std::to_string(kBusyTimeoutMilliseconds / 1000) + " seconds";
  }
  if (IsDamage(code)) {
    throw DataError("The company data " + name_ + " is damaged (" + reason + ")", code);
  }
  throw DataError(std::string(what) + ": " + reason, code);
}

void Database::RunKept(const char* sql) {
  Statement& statement = Cached(sql);
  const int code = sqlite3_step(statement.get());
  sqlite3_reset(statement.get());
  if (code != SQLITE_DONE && code != SQLITE_ROW) Fail(code, "The company data could not be used");
}

std::string QuotedName(std::string_view name) {
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string Placeholders(int count, int first) {
  std::string list;
  for (int i = 0; i < count; ++i) {
    if (i > 0) list += ",";
    list += "?" + std::to_string(first + i);
  }
  return list;
}

std::string ColumnList(const TableDef& table) {
  std::string list;
  for (const FieldDef& field : table.fields()) {
    if (!list.empty()) list += ",";
    list += QuotedName(field.name);
  }
  return list;
}

std::string CreateTablesSql() {
  std::string sql;
  for (TableId id : {TableId::kStock, TableId::kCustomer, TableId::kSupplier}) {
    const TableDef& table = Table(id);
    sql += "CREATE TABLE " + QuotedName(table.sqlName()) + "(" + ColumnDefinitions(table) + ");\n";
  }
  for (TableId id : {TableId::kCustomerPrice, TableId::kSupplierPrice}) {
    const TableDef& table = Table(id);
    sql += "CREATE TABLE " + QuotedName(table.sqlName()) + "(" + ColumnDefinitions(table) +
           ", PRIMARY KEY(\"ACCOUNT_REF\",\"STOCK_CODE\")) WITHOUT ROWID;\n";
  }
  for (TableId id : {TableId::kControl, TableId::kSetup}) {
    const TableDef& table = Table(id);
    sql += "CREATE TABLE " + QuotedName(table.sqlName()) +
           "(\"_row\" INTEGER PRIMARY KEY CHECK(\"_row\" = 1), " + ColumnDefinitions(table) +
           ");\n";
    sql += "INSERT INTO " + QuotedName(table.sqlName()) + "(\"_row\") VALUES(1);\n";
  }
  for (DocumentKind kind : kDocumentKinds) {
    const DocumentDef& document = Document(kind);
    const TableDef& header = Table(document.header);
    const TableDef& lines = Table(document.lines);
    sql += "CREATE TABLE " + QuotedName(header.sqlName()) + "(" + ColumnDefinitions(header) + ", " +
           QuotedName(kRevisionColumn) + " INTEGER NOT NULL DEFAULT 1);\n";
    sql += "CREATE TABLE " + QuotedName(lines.sqlName()) + "(" + QuotedName(kLineDocumentColumn) +
           " INTEGER PRIMARY KEY, " + QuotedName(kLinesColumn) + " BLOB NOT NULL);\n";
  }
  sql +=
      "CREATE TABLE \"users\"(\"name\" TEXT NOT NULL COLLATE NOCASE PRIMARY KEY, "
      "\"password_hash\" TEXT NOT NULL);\n";
  sql += "PRAGMA user_version = " + std::to_string(kDatabaseFormat) + ";\n";
  return sql;
}

}  // namespace kitspan::standin
