/*
 * Turns one press of a button into a sequence of engine calls under a single login. The kinds come
 * from a command letter or the settings, and the document number from the caller or the host's
 * number box. RunExplodeRequest reads the inputs, settles the number and puts its questions before
 * it takes the login, so an abandoned request never opens the connection. It then wraps the
 * caller's connection in a HeldConnection and passes that to each call, whose own opens and closes
 * leave the login alone. Total folds the collected outcomes into one.
 */
#include "frontend/run_request.h"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>

#include "lib/text.h"

namespace kitspan {

std::vector<DocumentKind> KindsToProcess(const std::optional<DocumentKind>& letterKind,
                                         const SettingsTable& settings) {
  if (letterKind) return {*letterKind};
  std::vector<DocumentKind> kinds;
  for (const DocumentKind& kind : kDocumentKinds) {
    // Each kind has its own setting, found through its index. The list stays empty when none is
    // checked, and RunExplodeRequest then ends without a login.
    if (settings.IsChecked(PerKind(setting::kExplodeKind, kind.index))) kinds.push_back(kind);
  }
  return kinds;
}

std::string ConfirmationDate(int32_t today, const SettingsTable& settings,
                             const std::string& dateSeparator) {
  const int32_t cutOff = CutOffDay(today, settings.NumberOf(setting::kLookBackDays));
  // Widening to double before abs matters: abs of the lowest int32_t would overflow. A cut-off of
  // 3e6 days or more either side of day zero is put in words instead of being formatted.
  return std::abs(static_cast<double>(cutOff)) < 3e6 ? FormatDayMonthYear(cutOff, dateSeparator)
                                                     : std::string("the earliest date");
}

bool HeldConnection::Hold() {
  if (held_) return true;
  held_ = connection_.OpenSageConnection();
  return held_;
}

void HeldConnection::Release() {
  if (!held_) return;
  // Cleared before the close, so a second Release, such as the destructor's after an explicit one,
  // finds nothing to close.
  held_ = false;
  connection_.CloseSageConnection();
}

bool HeldConnection::OpenSageConnection() { return held_ || connection_.OpenSageConnection(); }

void HeldConnection::CloseSageConnection() {
  if (!held_) connection_.CloseSageConnection();
}

std::string DocumentsOfNumber(const std::vector<DocumentKind>& kinds, int32_t number) {
  std::string text;
  for (size_t i = 0; i < kinds.size(); ++i) {
    // The separator goes before each item but the first. With three kinds, i = 1 adds ", " and i =
    // 2 adds " and "; with two, i = 1 is already the last and adds " and ".
    if (i > 0) text += i + 1 == kinds.size() ? " and " : ", ";
    text += std::string(kinds[i].displayName) + " " + std::to_string(number);
  }
  return text;
}

Message SeveralDocumentsQuestion(const std::vector<DocumentKind>& kinds, int32_t number,
                                 bool unexplode) {
  return Message{"The number " + std::to_string(number) + " names a document of each kind: " +
                     DocumentsOfNumber(kinds, number) + ".\n\n" +
                     (unexplode ? "Remove the explosion from each of them that exists?"
                                : "Explode each of them that exists?"),
                 "Explode Several Documents", MessageIcon::kQuestion, MessageButtons::kYesNo, 1};
}

RunOutcome RequestOutcome::Total() const {
  RunOutcome total;
  if (notConnected) total.end = RunEnd::kNotConnected;
  // With no calls there was nothing to look up, so an unconnected or declined request must not end
  // as kNotFound.
  bool found = calls.empty();
  for (const RunOutcome& call : calls) {
    if (call.end == RunEnd::kNotFound) {
      // Looked up in every kind of the request, a number need only be there
      // in one of them.
    } else {
      found = true;
      // Only the first end other than kCompleted is kept, together with its own error text; later
      // failures still add to the counts below.
      if (total.end == RunEnd::kCompleted) {
        total.end = call.end;
        total.error = call.error;
      }
    }
    total.examined += call.examined;
    total.exploded += call.exploded;
    total.saveFailures += call.saveFailures;
    total.documentErrors += call.documentErrors;
    total.journalRefusals += call.journalRefusals;
    total.journalDamaged = total.journalDamaged || call.journalDamaged;
    total.optionsNotSaved = total.optionsNotSaved || call.optionsNotSaved;
  }
  if (!found && total.end == RunEnd::kCompleted) total.end = RunEnd::kNotFound;
  return total;
}

RequestOutcome RunExplodeRequest(const RunRequest& request, EngineServices& services,
                                 const Clock& clock, const ExplodeFunction& explode) {
  RunHost& host = services.host;
  RequestOutcome outcome;
  const RunInputs inputs = ReadRunInputs(host, clock);
  // The box is read here, once for every call of the request, unless the
  // front end named the document itself.
  std::optional<DocumentByNumber> byNumber = request.byNumber;
  if (!byNumber) {
    const std::string box = TrimSpaces(host.NumberBoxText());
    if (box.empty()) {
      if (request.confirm) {
        const std::string date =
            ConfirmationDate(inputs.today, services.settings, request.dateSeparator);
        const Message question{"Are you sure that you want to run the " + request.moduleTitle +
                                   " for all documents dated on or after " + date + "?",
                               "Explode Multiple Documents", MessageIcon::kExclamation,
                               MessageButtons::kYesNo, 1};
        // The login is not yet taken here, so the user is not held in Sage while the question
        // waits for an answer.
        if (host.Ui().ShowMessage(question) != MessageAnswer::kYes) return outcome;
      }
    } else {
      Result<DocumentByNumber> named = DocumentOfNumberBox(box, inputs.numberLabel);
      if (!named.ok()) {
        host.Ui().ShowMessage(Message{named.message(), "Error Exploding Document",
                                      MessageIcon::kExclamation, MessageButtons::kOk, 1});
        return outcome;
      }
      byNumber = std::move(named).value();
    }
  }
  if (request.kinds.empty()) return outcome;
  // With a single kind the engine's own message is enough, so the combined one needs a number, the
  // flag and at least two kinds.
  const bool oneNotFoundMessage = byNumber && request.notFoundInOneMessage && request.kinds.size() > 1;
  if (oneNotFoundMessage && request.confirm) {
    // A number with no kind of its own names a document of every kind.
    const Message question =
        SeveralDocumentsQuestion(request.kinds, byNumber->number, inputs.unexplode);
    if (host.Ui().ShowMessage(question) != MessageAnswer::kYes) return outcome;
  }

  // One login for the whole request, or none of it: taken here, before the
  // first call, so that no call runs with a user another process took.
  HeldConnection connection(services.connection);
  if (!connection.Hold()) {
    outcome.notConnected = true;
    host.RefreshStatus(true);
    return outcome;
  }
  EngineServices callServices{host,
                              services.settings,
                              connection,
                              services.saveOptions,
                              services.checkOnly,
                              services.journal};
  outcome.ran = true;
  int exploded = 0;
  for (const DocumentKind& kind : request.kinds) {
    // The exploded count is the sum before this call: if each call explodes 2, the calls receive
    // 0, 2 and 4.
    ExplodeCall explodeCall{kind, request.fullRescan, inputs, exploded, byNumber};
    explodeCall.tellNotFound = !oneNotFoundMessage;
    const RunOutcome call = explode(callServices, explodeCall);
    outcome.calls.push_back(call);
    exploded += call.exploded;
    if (call.end == RunEnd::kStopped) break;
  }
  if (oneNotFoundMessage) {
    std::vector<DocumentKind> lacking;
    // Runs over the calls, not the kinds: a stopped request has fewer calls than kinds, and
    // calls[i] belongs to kinds[i] because each kind adds one outcome in order.
    for (size_t i = 0; i < outcome.calls.size(); ++i) {
      if (outcome.calls[i].end == RunEnd::kNotFound) lacking.push_back(request.kinds[i]);
    }
    if (!lacking.empty()) {
      host.Ui().ShowMessage(Message{DocumentsOfNumber(lacking, byNumber->number) + " not found",
                                    "Error Exploding Document", MessageIcon::kExclamation,
                                    MessageButtons::kOk, 1});
    }
  }
  return outcome;
}

}  // namespace kitspan
