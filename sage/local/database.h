// The company database: an owner for the SQLite connection and for prepared
// statements, the one place where SQLite's result codes become the program's
// errors, and the tables of the schema (sage/local/schema.h) as SQL.
//
// Every statement is prepared from text the program makes itself: column and
// table names come only from the schema, and values are always bound.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/status.h"
#include "sage/local/schema.h"
#include "sage/sdo.h"
#include "sage/variant.h"

namespace kitspan::standin {

// The layout of the tables; kept in the database's user_version.
inline constexpr int kDatabaseFormat = 1;
// Pages of write-ahead log after which a commit checkpoints it into the file.
inline constexpr int kCheckpointPages = 4096;
// How long a writer waits for another writer before giving up.
inline constexpr int kBusyTimeoutMilliseconds = 5000;

// Hidden columns: a document's revision; the document and the encoded lines
// (sage/local/line_codec.h) of a row of a line table.
inline constexpr const char* kRevisionColumn = "_revision";
inline constexpr const char* kLineDocumentColumn = "_document";
inline constexpr const char* kLinesColumn = "_lines";

// A failure of the company data, raised as the library raises its errors
// (SdoError kFailed). The text names what was being done and SQLite's
// reason; `busy` tells a writer that gave up waiting for another.
class DataError : public SdoError {
 public:
  DataError(const std::string& text, int code)
      : SdoError(SdoErrorCode::kFailed, text), code_(code) {}
  bool busy() const;
  // A key that another record has already.
  bool duplicate() const;

 private:
  int code_;  // SQLite's extended result code
};

class Database;

// One prepared statement. A use binds, steps and reads, and the Use object
// resets the statement when it goes.
class Statement {
 public:
  Statement(Database& database, std::string_view sql);  // raises DataError
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  sqlite3_stmt* get() const { return statement_; }
  Database& database() const { return database_; }

 private:
  Database& database_;
  sqlite3_stmt* statement_ = nullptr;
};

class Use {
 public:
  // Raises DataError when the read it needs cannot begin.
  explicit Use(Statement& statement);
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;
  ~Use();

  Use& Bind(int index, int64_t value);
  Use& Bind(int index, double value);
  Use& Bind(int index, std::string_view text);
  // The bytes are not copied: they must outlive the use.
  Use& BindBlob(int index, std::string_view bytes);
  // A stored value (sage/local/schema.h StoredValue) of the field's type.
  Use& Bind(int index, const FieldDef& field, const Variant& value);
  // The same, a text not copied when the value holds one: `value` must
  // outlive the use.
  Use& BindKept(int index, const FieldDef& field, const Variant& value);

  // True when a row is current; false at the end. Raises DataError.
  bool Step();
  // Steps a statement that returns no rows.
  void Run();

  int64_t Integer(int column) const { return sqlite3_column_int64(raw_, column); }
  double Double(int column) const { return sqlite3_column_double(raw_, column); }
  std::string Text(int column) const;
  std::string_view Blob(int column) const;
  // The column as the field's type.
  Variant Value(int column, const FieldDef& field) const;

 private:
  Statement& statement_;
  sqlite3_stmt* raw_;
};

class Database {
 public:
  enum class Mode {
    // An existing company database, shared by several processes: WAL (readers
    // are not blocked by a writer), a busy timeout, synchronous NORMAL (a
    // commit is still all or nothing after a crash or a kill).
    kShared,
    // A new database file being filled by one writer that throws the file
    // away when anything fails: no journal on the disk, no syncs. Finish()
    // turns it into a shared one.
    kBuild,
    // A shared database whose reads outside write transactions are grouped:
    // one read transaction serves the statements of up to kLongestRead, so
    // a look-up does not pay for taking and dropping the file's locks. The
    // reads see the company as it was when that transaction began; a write
    // transaction ends it first and so sees the latest data.
    kSharedGroupedReads,
  };
  // kReadOnly opens an existing database for reading alone, as a company
  // that cannot be written (IsReadOnlyCompany) needs; a write fails.
  enum class Access { kReadWrite, kReadOnly };
  // How long one grouped read transaction serves.
  static constexpr std::chrono::milliseconds kLongestRead{50};

  // Raises DataError.
  Database(const std::filesystem::path& file, Mode mode, Access access = Access::kReadWrite);
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  sqlite3* get() const { return db_.get(); }
  // Ends a kBuild database: WAL from now on, everything on the disk.
  void FinishBuild();
  // Runs statements that take no values: the schema, pragmas, transactions.
  void Execute(const char* sql);
  // Runs a statement that takes no values, prepared once for the connection
  // (BEGIN, COMMIT, ROLLBACK, savepoints), without starting a grouped read.
  void RunKept(const char* sql);
  // What SQLite's quick check of the whole file finds first; empty when the
  // file is sound. Raises DataError when the check itself cannot be made.
  std::string FirstDamage();
  // The same check table by table, except that of the tables named in
  // `keysOnly` (whose keys are whole numbers from 1) only the keys are read
  // and checked to rise, not the records themselves nor the pages their
  // longer values run on to: the cheaper check of the login.
  std::string FirstDamage(const std::vector<std::string>& keysOnly);
  // A statement prepared once for the life of the connection.
  Statement& Cached(const std::string& sql);
  // Raises DataError for the result code of `what`.
  [[noreturn]] void Fail(int code, std::string_view what) const;

  // Grouped reads: what Use and the connection's write transactions call.
  void BeforeUse();
  void EndGroupedRead();
  // SQLite's data_version now: it changes when another connection commits.
  int64_t DataVersion();
  // The data_version when the oldest grouped read since the last call
  // began, and forgets it; none when no grouped read began since.
  std::optional<int64_t> TakeOldestReadVersion();
  void SetWriting(bool writing) { writing_ = writing; }

 private:
  struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  // Declared first, so that the cached statements go before the connection.
  std::unique_ptr<sqlite3, Closer> db_;
  std::string name_;  // the file, for messages
  bool groupReads_ = false;
  bool reading_ = false;
  bool writing_ = false;
  std::chrono::steady_clock::time_point readSince_;
  std::optional<int64_t> oldestReadVersion_;
  std::unordered_map<std::string, std::unique_ptr<Statement>> cache_;
};

// SQL for the tables of the schema.
std::string QuotedName(std::string_view name);
// "?1,?2,...": `count` numbered parameters from ?first on.
std::string Placeholders(int count, int first = 1);
// "a","b",... for every field of the table, in schema order.
std::string ColumnList(const TableDef& table);
// Every CREATE TABLE of a company database.
std::string CreateTablesSql();

}  // namespace kitspan::standin
