// The stand-in for Sage Data Objects: the same interface over a company
// folder (sage/local/company_folder.h) whose records live in SQLite.
//
// What it does as the real library does, where the program depends on it:
// - Workspace(name).Connect(dataPath, user, password) opens a stand-in
//   company as one of its users. On failure it returns false and LastError
//   tells why: kInvalidDataPath (no stand-in company there), kLoginFailed
//   (unknown user or wrong password; user names are compared without regard
//   to the case of ASCII letters, passwords exactly), kUserInUse (the user is
//   logged in elsewhere, in this process or another; a process that ends
//   releases its users however it ends).
// - CreateObject makes "StockRecord", "SalesRecord", "PurchaseRecord",
//   "InvoiceRecord", "SOPRecord", "POPRecord", "ControlData", "SetupData",
//   "Pricing", "InvoicePost", "SOPPost" and "POPPost".
// - Records are in key order (stock code, account reference, document
//   number); Find(false) after the key field was assigned finds the record
//   with that key exactly; Find(true) the first whose key begins with the
//   assigned text. Only the key of a record object can be assigned. A field
//   the object does not have at the company's data version raises
//   kUnknownField; a value a field cannot hold raises kValueRefused.
// - A posting object's Update stores the document, header and every line, in
//   place of the stored one with the same number (a number of 0 or less takes
//   the number after the highest): after a crash or a kill the document is
//   entirely old or entirely new. It returns false and stores nothing when a
//   header record of this connection read the document and someone else
//   changed it since, when the document is held open elsewhere
//   (LockDocument), or when another writer kept the company busy for longer
//   than a few seconds; LastError then tells which.
// - The documents of the Updates that returned true since the workspace's
//   last CommitUpdates are pending in one write transaction: this connection
//   reads them, other connections see them (and may write) only once
//   CommitUpdates or Disconnect has stored them. A kill loses the pending
//   documents, each whole.
// - Several processes may use a company at once; readers never wait for a
//   writer, and a writer waits a few seconds for another writer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "lib/status.h"
#include "sage/document_kind.h"
#include "sage/sdo.h"

namespace kitspan {

// A new engine object of the stand-in library. Its workspaces connect to
// stand-in company folders only. Its Version() is "<data version>.0.0" of the
// company its workspaces last connected to, "30.0.0" before any connection.
std::unique_ptr<SdoEngine> CreateLocalSdoEngine();

// A document held open, as a Sage user holds a document that is open on
// their screen: while the object lives, and only as long as the process that
// made it lives, every Update of that document returns false.
class DocumentLock {
 public:
  virtual ~DocumentLock() = default;

 protected:
  DocumentLock() = default;
};

// Holds the document open. Fails when dataPath is not a stand-in company or
// when the document is held open already (by this process or another). The
// document need not exist.
Result<std::unique_ptr<DocumentLock>> LockDocument(const std::string& dataPath,
                                                   const DocumentKind& kind, int32_t number);

}  // namespace kitspan
