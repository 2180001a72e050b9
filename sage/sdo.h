// The Sage Data Objects interface the program sees.
//
// Sage Data Objects is a late-bound automation library: every member is
// called by name and a call the object does not support, or a field name the
// record does not know, raises an error. This interface keeps that shape so
// that the adapter over the installed library is a thin translation: one
// virtual member per library member, fields read and written by name as
// variants, and a raised error as an SdoError exception. Two implementations:
// the stand-in over SQLite (sage/local/) and, on Windows, the installed
// library through IDispatch.
//
// Errors: a member that fails raises SdoError. Callers that must carry on
// (the end of a run, the next document) catch it at that edge; an SdoError
// never crosses a window procedure.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sage/variant.h"

namespace kitspan {

// Why a Connect or a call failed, as the engine's LastError code tells it.
enum class SdoErrorCode {
  kNone = 0,
  kFailed,            // any other failure; the text says what
  kInvalidDataPath,   // no company at the data path
  kLoginFailed,       // the login was refused (the stand-in: unknown user or wrong password)
  kUserInUse,         // the user name is logged in elsewhere
  kUnknownObject,     // CreateObject with a name the library does not have
  kUnknownField,      // a field name the record does not have
  kNotSupported,      // a member the object does not have
  kValueRefused,      // a field write refused: too long, wrong type
  kNotConnected,
  kWrongPassword,     // the user is known, the password is not the user's
  kCompanyExclusive,  // someone holds the company for exclusive use
  kWrongDataVersion,  // the company's data is of another version than the library
  kTooManyUsers,      // every user licence of the company is in use
  kReadOnly,          // the user may read the company but never change it
  kInvalidKey,        // a key the record set does not have
  kBusy,              // the accounts program is busy with the company's files
};

class SdoError : public std::runtime_error {
 public:
  SdoError(SdoErrorCode code, const std::string& text, int32_t libraryCode = 0)
      : std::runtime_error(text), code_(code), libraryCode_(libraryCode) {}
  SdoErrorCode code() const { return code_; }
  // The installed library's own ErrorCode number; 0 when it gave none.
  int32_t libraryCode() const { return libraryCode_; }

 private:
  SdoErrorCode code_;
  int32_t libraryCode_;
};

// One object made by SdoWorkspace::CreateObject: a record set
// ("StockRecord", "InvoiceRecord", ...), the control or setup data, a posting
// object ("InvoicePost", ...), a document's lines (from Link), a posting
// object's header or item, or "Pricing". Like the library, every object has
// every member; those its kind lacks raise SdoError(kNotSupported).
class SdoObject {
 public:
  virtual ~SdoObject() = default;

  // --- Record sets and line cursors ---
  // Number of records (of a document's lines for a Link result).
  virtual int32_t Count();
  // Each returns true when a record is current afterwards, false past the
  // end or when there are none.
  virtual bool MoveFirst();
  virtual bool MoveNext();
  virtual bool MoveLast();
  // After the key field was assigned: true, positioned on the record, when a
  // record with that key exists. `partial` false asks for an exact match.
  virtual bool Find(bool partial);
  // Makes record `recordNumber` current ("ControlData", "SetupData": 1).
  virtual bool Read(int32_t recordNumber);
  // The lines of the current document, in line order.
  virtual std::unique_ptr<SdoObject> Link();

  // --- Fields, on records, lines, headers and items ---
  // The value of the named field of the current record. Unknown names raise
  // SdoError(kUnknownField) naming the field.
  virtual Variant Field(std::string_view name);
  // Assigns the named field; a value the field cannot hold raises
  // SdoError(kValueRefused) naming the field.
  virtual void SetField(std::string_view name, const Variant& value);
  // The same for a value the caller no longer needs (a field just read, as
  // in `SetField(name, other.Field(name))`): an object may take it over in
  // place of a copy. Unless overridden, the member above.
  virtual void SetField(std::string_view name, Variant&& value);
  // The names of every field, in the library's order (the Fields collection).
  virtual std::vector<std::string> FieldNames();
  // The free text of a document line or posting item.
  virtual std::string Text();
  virtual void SetText(const std::string& text);

  // --- Posting objects ---
  // The invoice type (264 product credit, 265, 279, 261 product invoice ...).
  virtual void SetType(int16_t type);
  // The header of the document being posted; lives as long as this object.
  virtual SdoObject& Header();
  // Items.Add: a new, empty line at the end; lives as long as this object.
  virtual SdoObject& AddItem();
  // Stores the document: true when it was saved. The stand-in stores it in
  // place of the stored document with the same number, whole or not at all,
  // and refuses (false, nothing stored) a document that changed since it was
  // read or that is locked. The stand-in keeps saved documents pending until
  // the workspace's CommitUpdates (SdoWorkspace below).
  virtual bool Update();

  // --- "Pricing" ---
  virtual double CustomerUnitPrice(const std::string& accountRef, const std::string& stockCode);
  virtual double SupplierUnitPrice(const std::string& accountRef, const std::string& stockCode);

 protected:
  // The error raised by members the object does not have.
  [[noreturn]] void NotSupported(std::string_view member) const;
};

// The workspace "MainSpace" of the engine's Workspaces collection.
class SdoWorkspace {
 public:
  virtual ~SdoWorkspace() = default;

  // Opens the company at dataPath as the user. False on failure; the engine's
  // LastError then tells why.
  virtual bool Connect(const std::string& dataPath, const std::string& userName,
                       const std::string& password) = 0;
  // Stores the documents of the Updates that returned true since the last
  // call. The installed library stores each at its Update and has nothing
  // left to store; the stand-in keeps them pending in one transaction (each
  // still whole or not at all) until this call or Disconnect. Raises
  // SdoError(kFailed) when they cannot be stored: then none of them is. A
  // caller that reports documents as stored calls this first.
  virtual void CommitUpdates() = 0;
  // True when the documents of Updates wait for CommitUpdates before they
  // are stored (the stand-in); false when each Update stores its document
  // (the installed library). A caller that must write something safely
  // before a document is stored may then write it before the commit rather
  // than before the Update.
  virtual bool UpdatesWaitForCommit() const = 0;
  // Gives up the documents of the Updates since the last CommitUpdates: none
  // of them is stored. Nothing to give up when each Update stored its own.
  virtual void DiscardUpdates() = 0;
  // Called before a document that was read is rebuilt: takes the company for
  // the Updates to come, waiting as an Update would for another writer to
  // commit (the stand-in's busy timeout), so that no other writer's pending
  // documents lie between the read and the Update. True when another writer
  // committed since this connection read the company, so the document should
  // be read again; false when what was read is current, or when each Update
  // stores its own document (the installed library takes nothing ahead).
  // Raises SdoError(kFailed) when another writer kept the company past the
  // timeout. What is taken is let go by CommitUpdates.
  virtual bool TakeForWriting() { return false; }
  // Commits what is pending (a failure goes unreported) and logs out.
  virtual void Disconnect() = 0;
  // A new object of the named kind; unknown names raise SdoError(kUnknownObject).
  // REQUIRES: connected.
  virtual std::unique_ptr<SdoObject> CreateObject(std::string_view name) = 0;
};

// Walks a document's lines (a Link result) as the program reads them: Count
// first, then MoveFirst and MoveNext, calling `each` with the line number
// (from 1) while a line is current, Count lines at the most.
void ForEachLine(SdoObject& lines, const std::function<void(int32_t line)>& each);

// The library's engine object.
struct SdoLastError {
  SdoErrorCode code = SdoErrorCode::kNone;
  std::string text;
  // The installed library's own ErrorCode number (sdoLogonPassword is 22);
  // 0 for the stand-in, which has none.
  int32_t libraryCode = 0;
};

class SdoEngine {
 public:
  virtual ~SdoEngine() = default;
  // The named workspace, made on first use; the engine owns it.
  virtual SdoWorkspace& Workspace(std::string_view name) = 0;
  virtual SdoLastError LastError() const = 0;
  // The version of the data-access library itself, as "major.minor.build".
  virtual std::string Version() const = 0;
};

}  // namespace kitspan
