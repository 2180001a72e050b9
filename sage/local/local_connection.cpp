#include "sage/local/local_connection.h"

#include <chrono>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include "lib/file.h"
#include "lib/text.h"
#include "sage/local/password_hash.h"

namespace kitspan::standin {
namespace {

constexpr const char* kLockFolder = "locks";

// The login's check reads much of the file (a quarter of a second for a
// company of 900 MB when the file is in the system's cache; a second checked
// whole), so a process checks each company file once while it stays the
// same size and age: a run that logs in once per document kind pays for one
// check. Damage met later still stops the read that meets it.
class CheckedFiles {
 public:
  using Stamp = std::pair<std::uintmax_t, std::filesystem::file_time_type>;

  static std::optional<Stamp> StampOf(const std::filesystem::path& file) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error) return std::nullopt;
    const auto written = std::filesystem::last_write_time(file, error);
    if (error) return std::nullopt;
    return Stamp{size, written};
  }

  bool Contains(const std::string& key, const Stamp& stamp) {
    std::lock_guard<std::mutex> hold(mutex_);
    const auto found = checked_.find(key);
    return found != checked_.end() && found->second == stamp;
  }

  // A file written within the last kRacyWindow is not taken as checked: a
  // write in the same tick of the file's clock (a second or two on some
  // systems) would leave it the same size and time, so damage done just
  // after the check would go unseen. The next login checks it again.
  void Add(const std::string& key, const Stamp& stamp) {
    if (std::filesystem::file_time_type::clock::now() - stamp.second < kRacyWindow) return;
    std::lock_guard<std::mutex> hold(mutex_);
    checked_[key] = stamp;
  }

  static constexpr std::chrono::seconds kRacyWindow{3};

 private:
  std::mutex mutex_;
  std::map<std::string, Stamp> checked_;
};

CheckedFiles& Checked() {
  static CheckedFiles files;
  return files;
}

// The tables of the documents' lines are most of a company file. The login
// checks their keys, not each document's lines: lines carry their own
// counts and lengths, and lines found damaged when a document is read stop
// that document before anything of it is written.
const std::vector<std::string>& LineTables() {
  static const std::vector<std::string> tables = [] {
    std::vector<std::string> names;
    for (DocumentKind kind : kDocumentKinds) names.push_back(Table(Document(kind).lines).sqlName());
    return names;
  }();
  return tables;
}

}  // namespace

std::string LocalConnection::DamagedText(std::string_view what) const {
  return "The company data of \"" + setup_.name + "\" in \"" + Utf8OfPath(folder_) +
         "\" is damaged: " + std::string(what);
}

std::filesystem::path UserLockFile(const std::filesystem::path& folder, std::string_view userName) {
  // User names are compared without regard to case, so their locks are too.
  return folder / kLockFolder / ("user-" + HexText(ToUpperAscii(userName)) + ".lock");
}

std::filesystem::path DocumentLockFile(const std::filesystem::path& folder, DocumentKind kind,
                                       int32_t number) {
  return folder / kLockFolder /
         (std::string(Document(kind).lockName) + "-" + std::to_string(number) + ".lock");
}

std::filesystem::path HeldDocumentsLockFile(const std::filesystem::path& folder) {
  return folder / kLockFolder / "documents-held.lock";
}

Row ReadRow(const Use& use, const TableDef& table, int first) {
  Row row;
  const std::vector<FieldDef>& fields = table.fields();
  row.reserve(fields.size());
  for (size_t i = 0; i < fields.size(); ++i) {
    row.push_back(use.Value(first + static_cast<int>(i), fields[i]));
  }
  return row;
}

std::unique_ptr<LocalConnection> LocalConnection::Open(const std::string& dataPath,
                                                       const std::string& userName,
                                                       const std::string& password,
                                                       SdoLastError& error) {
  const auto fail = [&](SdoErrorCode code, std::string text) {
    error = SdoLastError{code, std::move(text)};
    return std::unique_ptr<LocalConnection>();
  };
  if (!IsStandInCompany(dataPath)) {
    return fail(SdoErrorCode::kInvalidDataPath,
                HasSetupFile(dataPath)
                    ? "The company in \"" + dataPath + "\" is not a stand-in company"
                    : "There is no company in \"" + dataPath + "\"");
  }
  const Result<CompanySetup> setup = ReadCompanySetup(dataPath);
  if (!setup.ok()) return fail(SdoErrorCode::kInvalidDataPath, setup.message());

  std::unique_ptr<LocalConnection> connection(new LocalConnection());
  connection->setup_ = *setup;
  connection->folder_ = PathFromUtf8(dataPath);
  const std::filesystem::path file = connection->folder_ / kCompanyDatabaseName;
  std::error_code missing;
  if (!std::filesystem::is_regular_file(file, missing)) {
    return fail(SdoErrorCode::kInvalidDataPath, "The company in \"" + dataPath +
                                                    "\" has no data (" + kCompanyDatabaseName +
                                                    " is missing)");
  }
  // A company this process cannot write is read without being changed.
  const bool readOnly = IsReadOnlyCompany(dataPath);
  std::string storedHash;
  try {
    connection->database_ = std::make_unique<Database>(
        file, Database::Mode::kSharedGroupedReads,
        readOnly ? Database::Access::kReadOnly : Database::Access::kReadWrite);
    Database& database = *connection->database_;
    {
      Use format(database.Cached("PRAGMA user_version"));
      if (!format.Step() || format.Integer(0) != kDatabaseFormat) {
        return fail(
            SdoErrorCode::kInvalidDataPath,
            "The company data in \"" + dataPath + "\" is of a kind this program does not know");
      }
    }
    // A damaged file is refused at the login rather than met half way
    // through a run, whose reads may not notice it.
    std::error_code unknown;
    const std::string key = Utf8OfPath(std::filesystem::absolute(file, unknown));
    const std::optional<CheckedFiles::Stamp> stamp = CheckedFiles::StampOf(file);
    if (!stamp || !Checked().Contains(key, *stamp)) {
      if (std::string damage = database.FirstDamage(LineTables()); !damage.empty()) {
        return fail(SdoErrorCode::kFailed, connection->DamagedText(damage));
      }
      if (stamp) Checked().Add(key, *stamp);
    }
    Use user(database.Cached("SELECT \"password_hash\" FROM \"users\" WHERE \"name\" = ?1"));
    user.Bind(1, std::string_view(userName));
    if (user.Step()) storedHash = user.Text(0);
  } catch (const DataError& failure) {
    return fail(SdoErrorCode::kFailed, failure.what());
  }
  // An unknown user costs as much time as a wrong password, so the time a
  // refusal takes does not tell which user names exist.
  static const std::string kNoUser = "pbkdf2-sha256$" + std::to_string(kPasswordIterations) + "$" +
                                     std::string(32, '0') + "$" + std::string(64, '0');
  const bool known = !userName.empty() && !storedHash.empty();
  if (!VerifyPasswordOnce(password, known ? storedHash : kNoUser) || !known) {
    return fail(SdoErrorCode::kLoginFailed, "The user name or password is not correct");
  }
  Result<std::unique_ptr<FileLock>> lock =
      FileLock::TryAcquire(UserLockFile(connection->folder_, userName));
  if (!lock.ok()) {
    // A session that cannot write gets in no other's way: where no lock
    // file can be made, it reads without one.
    if (!readOnly) return fail(SdoErrorCode::kFailed, lock.message());
  } else if (!lock.value()) {
    return fail(SdoErrorCode::kUserInUse, "The user " + userName + " is already logged in");
  } else {
    connection->userLock_ = std::move(lock.value());
  }
  Result<std::unique_ptr<LockProbe>> held =
      LockProbe::Open(HeldDocumentsLockFile(connection->folder_));
  if (held.ok()) connection->heldDocuments_ = std::move(held.value());
  connection->open_ = true;
  error = SdoLastError{};
  return connection;
}

LocalConnection::~LocalConnection() { Close(); }

void LocalConnection::Close() {
  if (open_) {
    try {
      CommitUpdates();
    } catch (const SdoError&) {
      // Logging out cannot fail; a caller that reports documents as stored
      // committed them first.
    }
  }
  open_ = false;
  if (database_) database_->EndGroupedRead();
  userLock_.reset();
  heldDocuments_.reset();
}

bool LocalConnection::DocumentHeld(DocumentKind kind, int32_t number) const {
  if (heldDocuments_ && !heldDocuments_->IsHeld()) return false;
  return FileLock::IsHeld(DocumentLockFile(folder_, kind, number));
}

void LocalConnection::NotConnected() {
  throw SdoError(SdoErrorCode::kNotConnected, "The connection to the company is closed");
}

std::shared_ptr<const Row> LocalConnection::StockItem(std::string_view code) {
  const std::string key(code);
  const auto found = stock_.find(key);
  if (found != stock_.end()) return found->second;

  const TableDef& table = Table(TableId::kStock);
  static const std::string sql = "SELECT " + ColumnList(table) + " FROM " +
                                 QuotedName(table.sqlName()) + " WHERE \"STOCK_CODE\" = ?1";
  Use use(database_->Cached(sql));
  use.Bind(1, std::string_view(key));
  if (!use.Step()) return nullptr;
  auto row = std::make_shared<const Row>(ReadRow(use, table));
  if (stock_.size() >= kStockCacheSize) stock_.clear();
  stock_.emplace(key, row);
  return row;
}

FieldResolver& LocalConnection::Fields(const TableDef& table) {
  std::unique_ptr<FieldResolver>& fields = fields_[static_cast<size_t>(table.id())];
  if (!fields) fields = std::make_unique<FieldResolver>(table);
  return *fields;
}

void LocalConnection::Register(DocumentKind kind, DocumentPosition* position) {
  positions_[static_cast<int>(kind)].push_back(position);
}

void LocalConnection::Unregister(DocumentKind kind, DocumentPosition* position) {
  std::vector<DocumentPosition*>& positions = positions_[static_cast<int>(kind)];
  std::erase(positions, position);
}

std::optional<int64_t> LocalConnection::RevisionRead(DocumentKind kind, int32_t number) const {
  std::optional<int64_t> revision;
  uint64_t latest = 0;
  for (const DocumentPosition* position : positions_[static_cast<int>(kind)]) {
    int64_t read = 0;
    uint64_t stamp = 0;
    if (position->StandsOn(number, read, stamp) && stamp >= latest) {
      latest = stamp;
      revision = read;
    }
  }
  return revision;
}

Row LocalConnection::TakeEmptyRow(size_t fields) {
  while (!spareRows_.empty()) {
    Row row = std::move(spareRows_.back());
    spareRows_.pop_back();
    if (row.size() == fields) return row;
  }
  return Row(fields);
}

void LocalConnection::GiveBackEmptyRow(Row row) {
  if (spareRows_.size() < kSpareRowsKept) spareRows_.push_back(std::move(row));
}

void LocalConnection::DocumentStored(DocumentKind kind, int32_t number, int64_t revision,
                                     const Row& header) {
  for (DocumentPosition* position : positions_[static_cast<int>(kind)]) {
    position->Stored(number, revision, header);
  }
}

namespace {

std::string NotStoredText(int documents, const std::string& why) {
  return std::to_string(documents) + (documents == 1 ? " document was" : " documents were") +
         " not stored: " + why;
}

}  // namespace

void LocalConnection::BeginWriting() {
  database_->EndGroupedRead();
  // Reads in the write transaction are current.
  database_->TakeOldestReadVersion();
  database_->SetWriting(true);
  try {
    database_->RunKept("BEGIN IMMEDIATE");
  } catch (...) {
    database_->SetWriting(false);
    throw;
  }
  writing_ = true;
}

bool LocalConnection::TakeForWriting() {
  RequireOpen();
  if (writing_) return false;
  const std::optional<int64_t> read = database_->TakeOldestReadVersion();
  BeginWriting();
  return !read || database_->DataVersion() != *read;
}

void LocalConnection::BeginDocument() {
  if (!writing_) BeginWriting();
  database_->RunKept("SAVEPOINT \"document\"");
}

void LocalConnection::KeepDocument() {
  database_->RunKept("RELEASE \"document\"");
  ++pending_;
}

void LocalConnection::EndWriting() {
  writing_ = false;
  pending_ = 0;
  database_->SetWriting(false);
}

void LocalConnection::DropDocument() {
  if (!writing_) return;
  // SQLite undoes the whole transaction itself after some failures (an I/O
  // error, a full disk); the documents kept in it went with it.
  bool whole = sqlite3_get_autocommit(database_->get()) != 0;
  if (!whole) {
    try {
      database_->RunKept("ROLLBACK TO \"document\"");
      database_->RunKept("RELEASE \"document\"");
      // With nothing else pending the write lock is not held for nothing.
      if (pending_ == 0) database_->RunKept("ROLLBACK");
    } catch (const DataError&) {
      sqlite3_exec(database_->get(), "ROLLBACK", nullptr, nullptr, nullptr);
      whole = true;
    }
  }
  if (whole && pending_ > 0 && lost_.empty()) {
    lost_ = NotStoredText(pending_, sqlite3_errmsg(database_->get()));
  }
  if (whole || pending_ == 0) EndWriting();
}

void LocalConnection::CommitUpdates() {
  if (!lost_.empty()) {
    const std::string lost = std::move(lost_);
    lost_.clear();
    throw SdoError(SdoErrorCode::kFailed, lost);
  }
  if (!writing_) return;
  const int pending = pending_;
  try {
    database_->RunKept("COMMIT");
  } catch (const DataError& error) {
    if (!sqlite3_get_autocommit(database_->get()))
      sqlite3_exec(database_->get(), "ROLLBACK", nullptr, nullptr, nullptr);
    EndWriting();
    throw SdoError(SdoErrorCode::kFailed, NotStoredText(pending, error.what()));
  }
  EndWriting();
}

void LocalConnection::DiscardUpdates() {
  lost_.clear();
  if (!writing_) return;
  if (!sqlite3_get_autocommit(database_->get()))
    sqlite3_exec(database_->get(), "ROLLBACK", nullptr, nullptr, nullptr);
  EndWriting();
}

void LocalConnection::SetLastError(SdoErrorCode code, const std::string& text) {
  if (lastError_) *lastError_ = SdoLastError{code, text};
}

}  // namespace kitspan::standin
