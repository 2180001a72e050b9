// One login to a stand-in company: the database connection, the user's lock,
// the statements and caches the connection's objects share, and what its
// header records have read, for the change check of a posting's Update.
// Internal to the stand-in (sage/local/local_sdo.h is the public face).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/file.h"
#include "sage/local/company_folder.h"
#include "sage/local/database.h"
#include "sage/local/schema.h"
#include "sage/sdo.h"

namespace kitspan::standin {

// Every field of one record, in schema order, as the field's type.
using Row = std::vector<Variant>;

// What a header record tells the connection about the document it stands on.
class DocumentPosition {
 public:
  virtual ~DocumentPosition() = default;
  // True when it stands on the document; then the revision it read and when
  // it was positioned there (a stamp of NextStamp).
  virtual bool StandsOn(int32_t number, int64_t& revision, uint64_t& stamp) const = 0;
  // This connection stored the document: the position takes its new state.
  virtual void Stored(int32_t number, int64_t revision, const Row& header) = 0;
};

class LocalConnection {
 public:
  // Opens the company at dataPath as the user. Null on failure, with `error`
  // telling why: kInvalidDataPath (no stand-in company there), kLoginFailed
  // (unknown user or wrong password), kUserInUse (the user is logged in
  // elsewhere), kFailed (the data cannot be read).
  static std::unique_ptr<LocalConnection> Open(const std::string& dataPath,
                                               const std::string& userName,
                                               const std::string& password, SdoLastError& error);
  LocalConnection(const LocalConnection&) = delete;
  LocalConnection& operator=(const LocalConnection&) = delete;
  ~LocalConnection();

  // Logs the user out. The connection's objects raise kNotConnected after it.
  void Close();
  bool open() const { return open_; }
  // Raises SdoError(kNotConnected) once the connection is closed. Every
  // object asks it with each call, so it is checked here and raised apart.
  void RequireOpen() const {
    if (!open_) NotConnected();
  }

  int dataVersion() const { return setup_.dataVersion; }
  const std::filesystem::path& folder() const { return folder_; }
  // "The company data of \"Name\" in <folder> is damaged: " + what.
  std::string DamagedText(std::string_view what) const;
  Database& database() { return *database_; }

  // Every field of the stock item, or null when there is none. Stock is
  // written only when a company is made, so items are kept for the
  // connection's length (at most kStockCacheSize of them).
  std::shared_ptr<const Row> StockItem(std::string_view code);

  // The field names of the table, resolved for every object of this
  // connection: items and line sets come and go with each document, and the
  // names they are asked for stay.
  FieldResolver& Fields(const TableDef& table);

  // The positions of this connection's header records.
  void Register(DocumentKind kind, DocumentPosition* position);
  void Unregister(DocumentKind kind, DocumentPosition* position);
  uint64_t NextStamp() { return ++stamp_; }
  // The revision of the document that the most recently positioned header
  // record read, when one of them stands on it.
  std::optional<int64_t> RevisionRead(DocumentKind kind, int32_t number) const;
  void DocumentStored(DocumentKind kind, int32_t number, int64_t revision, const Row& header);

  // Takes the write transaction ahead of the next document's Update (see
  // SdoWorkspace::TakeForWriting), waiting for another writer as BeginDocument
  // does. True when another connection committed since this one's reads
  // outside a write transaction began. Raises DataError (busy).
  bool TakeForWriting();

  // Document writes. The documents of the Updates since the last
  // CommitUpdates share one write transaction, each in a savepoint of its
  // own: a document is stored whole or not at all, a document given up
  // leaves the others pending as they were, and a run pays for one commit
  // per group of documents rather than one per document.
  //
  // Begins a document's savepoint, and the transaction when none is open.
  // Raises DataError (busy: another writer kept the company past the busy
  // timeout; nothing is pending then).
  void BeginDocument();
  // The document's writes are done; it is stored with the others pending.
  void KeepDocument();
  // Undoes the document's writes; the others pending stay.
  void DropDocument();
  // Set when the documents pending were lost (a failed write undid the
  // whole transaction): the reason. No document is taken until
  // CommitUpdates has reported it.
  const std::string& lostUpdates() const { return lost_; }
  // Stores the documents pending. Raises SdoError(kFailed) when they cannot
  // be stored (none of them is then) or were lost.
  void CommitUpdates();
  // Gives up the documents pending: none of them is stored. Header records
  // that read one of them since keep what they read until they move; an
  // Update from one is refused as changed since it was read.
  void DiscardUpdates();

  // Rows for posting items, every value empty, `fields` wide: the rows of
  // finished postings are kept for the next ones, so that adding an item
  // neither allocates nor fills a row. A row given back must hold no value.
  Row TakeEmptyRow(size_t fields);
  void GiveBackEmptyRow(Row row);

  // True when the document is held open (LockDocument), in this process or
  // another. Every holder keeps the company's held-documents lock shared, so
  // the document's own lock file is looked at only while someone holds one.
  bool DocumentHeld(DocumentKind kind, int32_t number) const;

  // Where a failure that returns false rather than raising is told.
  void SetLastError(SdoErrorCode code, const std::string& text);
  void TakeLastErrorSlot(std::shared_ptr<SdoLastError> slot) { lastError_ = std::move(slot); }

 private:
  LocalConnection() = default;
  [[noreturn]] static void NotConnected();
  void EndWriting();
  void BeginWriting();

  bool open_ = false;
  CompanySetup setup_;
  std::filesystem::path folder_;
  std::unique_ptr<Database> database_;
  std::unique_ptr<FileLock> userLock_;
  // On the held-documents lock file; null where it cannot be opened, and
  // then each document's lock file is looked at.
  std::unique_ptr<LockProbe> heldDocuments_;
  std::unordered_map<std::string, std::shared_ptr<const Row>> stock_;
  std::unique_ptr<FieldResolver> fields_[kTableCount];
  std::vector<DocumentPosition*> positions_[3];
  uint64_t stamp_ = 0;
  std::shared_ptr<SdoLastError> lastError_;
  bool writing_ = false;  // a write transaction is open
  int pending_ = 0;       // documents kept in it
  std::string lost_;
  std::vector<Row> spareRows_;
};

inline constexpr size_t kStockCacheSize = 8192;
// The most item rows kept for reuse: a few documents' worth.
inline constexpr size_t kSpareRowsKept = 512;

// The lock files of a company: a user's login, a document held open, and
// the lock every holder of a document keeps shared while it holds it.
std::filesystem::path UserLockFile(const std::filesystem::path& folder, std::string_view userName);
std::filesystem::path DocumentLockFile(const std::filesystem::path& folder, DocumentKind kind,
                                       int32_t number);
std::filesystem::path HeldDocumentsLockFile(const std::filesystem::path& folder);

// Every field of a row read by a statement whose columns are the table's
// fields in schema order, from column `first` on.
Row ReadRow(const Use& use, const TableDef& table, int first = 0);

}  // namespace kitspan::standin
