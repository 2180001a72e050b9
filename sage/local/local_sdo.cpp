/*
 * Puts the engine and workspace interfaces on top of LocalConnection, and locks single documents
 * through lock files. An engine keeps one workspace for each name and shares its EngineState with
 * them, so a failed Connect in any workspace shows in the engine's LastError. Connect must succeed
 * before CreateObject, which hands out objects that share the workspace's connection. LockDocument
 * needs no engine or connection: it works from the company folder alone, and its locks last as
 * long as the object it returns.
 */
#include "sage/local/local_sdo.h"

#include <map>

#include "lib/file.h"
#include "sage/local/company_folder.h"
#include "sage/local/local_connection.h"
#include "sage/local/local_objects.h"

namespace kitspan {
namespace {

using standin::LocalConnection;

// The data version the stand-in serves before it has met a company.
constexpr int kNewestDataVersion = 30;

// Held by shared pointer. A connection gets a pointer to lastError that shares ownership of the
// whole state, so it can still write there if the engine has gone.
struct EngineState {
  SdoLastError lastError;
  int dataVersion = kNewestDataVersion;
};

class LocalWorkspace final : public SdoWorkspace {
 public:
  explicit LocalWorkspace(std::shared_ptr<EngineState> engine) : engine_(std::move(engine)) {}
  ~LocalWorkspace() override { Disconnect(); }

  bool Connect(const std::string& dataPath, const std::string& userName,
               const std::string& password) override {
    // The old connection goes first, as a user who is still logged in could not log in again. A
    // failed Connect therefore leaves the workspace without a connection.
    Disconnect();
    std::unique_ptr<LocalConnection> connection =
        LocalConnection::Open(dataPath, userName, password, engine_->lastError);
    if (!connection) return false;
    // Reached only on success, so Version() keeps its former answer after a failed Connect.
    engine_->dataVersion = connection->dataVersion();
    // The connection tells the engine's LastError why an Update returned false.
    connection->TakeLastErrorSlot(std::shared_ptr<SdoLastError>(engine_, &engine_->lastError));
    connection_ = std::move(connection);
    return true;
  }

  void CommitUpdates() override {
    if (connection_) connection_->CommitUpdates();
  }

  bool UpdatesWaitForCommit() const override { return true; }

  bool TakeForWriting() override { return connection_ && connection_->TakeForWriting(); }
  void DiscardUpdates() override {
    if (connection_) connection_->DiscardUpdates();
  }

  void Disconnect() override {
    // Objects made from the connection may still share it, so dropping the pointer alone would not
    // close it.
    if (connection_) connection_->Close();
    connection_.reset();
  }

  std::unique_ptr<SdoObject> CreateObject(std::string_view name) override {
    if (!connection_) {
      throw SdoError(SdoErrorCode::kNotConnected, "There is no connection to a company");
    }
    return standin::CreateLocalObject(connection_, name);
  }

 private:
  std::shared_ptr<EngineState> engine_;
  std::shared_ptr<LocalConnection> connection_;
};

class LocalEngine final : public SdoEngine {
 public:
  SdoWorkspace& Workspace(std::string_view name) override {
    // The map owns workspaces through pointers, so a returned reference stays good while other
    // names are added. The same name gives the same workspace.
    std::unique_ptr<LocalWorkspace>& workspace = workspaces_[std::string(name)];
    if (!workspace) workspace = std::make_unique<LocalWorkspace>(state_);
    return *workspace;
  }
  SdoLastError LastError() const override { return state_->lastError; }
  std::string Version() const override { return std::to_string(state_->dataVersion) + ".0.0"; }

 private:
  std::shared_ptr<EngineState> state_ = std::make_shared<EngineState>();
  std::map<std::string, std::unique_ptr<LocalWorkspace>> workspaces_;
};

// The document's own lock, and the company's held-documents lock shared,
// taken before it and given up after it: while a document is held, the
// shared lock is.
class HeldDocument final : public DocumentLock {
 public:
  HeldDocument(std::unique_ptr<FileLock> held, std::unique_ptr<FileLock> document)
      : held_(std::move(held)), document_(std::move(document)) {}

 private:
  // Members are destroyed in reverse order, so document_ is released before held_. Swapping these
  // two lines would break the order described above.
  std::unique_ptr<FileLock> held_;
  std::unique_ptr<FileLock> document_;
};

// The stand-in's own name for a kind: its tables and lock files.
standin::DocumentKind StandInKindOf(const DocumentKind& kind) {
  switch (kind.id) {
    case DocumentKindId::kInvoice: return standin::DocumentKind::kInvoice;
    case DocumentKindId::kSalesOrder: return standin::DocumentKind::kSalesOrder;
    case DocumentKindId::kPurchaseOrder: return standin::DocumentKind::kPurchaseOrder;
  }
  return standin::DocumentKind::kInvoice;
}

}  // namespace

std::unique_ptr<SdoEngine> CreateLocalSdoEngine() { return std::make_unique<LocalEngine>(); }

Result<std::unique_ptr<DocumentLock>> LockDocument(const std::string& dataPath,
                                                   const DocumentKind& kind, int32_t number) {
  if (!IsStandInCompany(dataPath))
    return Status::Error("There is no stand-in company in " + dataPath);
  const standin::DocumentKind documentKind = StandInKindOf(kind);
  const std::filesystem::path folder = PathFromUtf8(dataPath);
  // Waits at most for a connection's look at it (Windows), a moment.
  Result<std::unique_ptr<FileLock>> held =
      FileLock::AcquireShared(standin::HeldDocumentsLockFile(folder));
  // From here on each early return destroys `held` and so gives the shared lock back.
  if (!held.ok()) return held.status();
  Result<std::unique_ptr<FileLock>> lock =
      FileLock::TryAcquire(standin::DocumentLockFile(folder, documentKind, number));
  if (!lock.ok()) return lock.status();
  // TryAcquire has three outcomes: an error, handled above; a null lock, meaning that someone
  // holds the document; and the lock itself.
  if (!lock.value()) {
    return Status::Error(std::string(standin::Document(documentKind).displayName) + " " +
                         std::to_string(number) + " is held open already");
  }
  return std::unique_ptr<DocumentLock>(
      std::make_unique<HeldDocument>(std::move(held.value()), std::move(lock.value())));
}

}  // namespace kitspan
