// The run request: one press of "Explode" (or "&Refresh") turned into one
// engine call per document kind to process, all under one Sage login.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/explode.h"
#include "lib/date.h"
#include "sage/document_kind.h"
#include "settings/settings_table.h"

namespace kitspan {

// The kinds a run processes: the command letter's kind (parsed with
// DocumentKindOfLetter) whatever the settings, else every enabled kind in the
// order invoices, sales orders, purchase orders.
std::vector<DocumentKind> KindsToProcess(const std::optional<DocumentKind>& letterKind,
                                         const SettingsTable& settings);

// The first date a run over every recent document takes in, as its
// confirmation names it: the look-back's cut-off before `today`, written
// with the date separator, or "the earliest date" for a look-back too far for
// the calendar, which takes in every document.
std::string ConfirmationDate(int32_t today, const SettingsTable& settings,
                             const std::string& dateSeparator);

struct RunRequest {
  std::vector<DocumentKind> kinds;  // in the order they run (KindsToProcess)
  std::string moduleTitle;          // names the run in the confirmation
  std::string dateSeparator;        // the locale's, "/" in the UK
  bool fullRescan = false;          // "&Refresh"
  // Ask "Explode Multiple Documents" before a run over every recent
  // document; a run that stores nothing (kitspan-cli's --check) need not.
  bool confirm = true;
  // A number looked up in several kinds: one message names every kind that
  // lacks it (after the calls) in place of one message per kind; and, with
  // confirm, the request first asks whether to explode each document the
  // number names.
  bool notFoundInOneMessage = false;
  // The document a front end without a number box names (kitspan-cli's
  // --number, read there): the host's box is then not read. Empty: the box
  // says.
  std::optional<DocumentByNumber> byNumber = std::nullopt;
};

// "Invoice 12, Sales Order 12 and Purchase Order 12".
std::string DocumentsOfNumber(const std::vector<DocumentKind>& kinds, int32_t number);

// "Explode Several Documents": whether to explode (or unexplode) the
// document of each kind that `number` names.
Message SeveralDocumentsQuestion(const std::vector<DocumentKind>& kinds, int32_t number,
                                 bool unexplode);

// An EngineConnection held open for a whole run request, so that the request
// is one login from its first engine call to its last: no other process can
// take the user between the kinds. While held, the engine's opens use the
// held connection and its closes leave it open.
class HeldConnection : public EngineConnection {
 public:
  explicit HeldConnection(EngineConnection& connection) : connection_(connection) {}
  ~HeldConnection() override { Release(); }
  HeldConnection(const HeldConnection&) = delete;
  HeldConnection& operator=(const HeldConnection&) = delete;

  // Opens the connection; false, with the user told why, when it cannot be.
  bool Hold();
  // Closes a held connection.
  void Release();
  bool held() const { return held_; }

  bool OpenSageConnection() override;
  void CloseSageConnection() override;
  SdoWorkspace& Workspace() override { return connection_.Workspace(); }
  std::string DataVersion() const override { return connection_.DataVersion(); }
  SdoLastError LastError() override { return connection_.LastError(); }

 private:
  EngineConnection& connection_;
  bool held_ = false;
};

// What a run request did.
struct RequestOutcome {
  // False when no engine call was made: the answer was not Yes, the number
  // box named no document, or the login could not be taken (notConnected).
  bool ran = false;
  bool notConnected = false;
  std::vector<RunOutcome> calls;  // one per engine call, in order

  // The calls added up. Its end is the first call's end other than
  // kCompleted and kNotFound; kNotFound when no call found the document the
  // number box names; kNotConnected when the login could not be taken.
  RunOutcome Total() const;
};

// The engine call a request makes for each kind; ExplodeDocuments in the
// programs.
using ExplodeFunction = std::function<RunOutcome(EngineServices&, const ExplodeCall&)>;

// Runs the request: reads the run's inputs once (ReadRunInputs) and, unless
// request.byNumber names the document, the number box once into the document
// every call looks up; asks "Explode Multiple Documents" when neither names
// one (any answer but Yes ends the request), refuses a box that names no
// document, asks
// "Explode Several Documents" for a number of several kinds when
// request.notFoundInOneMessage and request.confirm, takes the
// login for the whole request (services.connection, held), then makes one
// engine call per kind, each after the previous one returned, and ends early
// when a call was stopped. The summary of each call counts the documents of
// the request's earlier calls with its own.
RequestOutcome RunExplodeRequest(const RunRequest& request, EngineServices& services,
                                 const Clock& clock,
                                 const ExplodeFunction& explode = ExplodeDocuments);

}  // namespace kitspan
