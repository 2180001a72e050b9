/*
 * Chooses the document kinds for a run and carries the run out. KindsToProcess makes the list that
 * goes into the request. RunExplodeRequest then lets the number box decide between a question
 * about many documents and a check of one number, and hands the kinds to the callback in list
 * order. The number itself is not passed on to the callback.
 */
#include "main/run_request.h"

#include <cmath>
#include <cstdlib>

#include "engine/explode.h"
#include "lib/date.h"
#include "lib/text.h"

namespace kitspan {

std::vector<std::string_view> KindsToProcess(const std::string& commandLetter,
                                             const SettingsTable& settings) {
  if (commandLetter == "I") return {"Inv"};
  if (commandLetter == "S") return {"SO"};
  if (commandLetter == "P") return {"PO"};
  std::vector<std::string_view> kinds;
  const std::string_view codes[] = {"Inv", "SO", "PO"};
  // The codes stand in the order of the per-kind settings: codes[index] and PerKind(..., index)
  // must keep meaning the same kind.
  for (int index = 0; index < kDocumentKindCount; ++index) {
    if (settings.IsChecked(PerKind(setting::kExplodeKind, index))) kinds.push_back(codes[index]);
  }
  return kinds;
}

bool RunExplodeRequest(RunHost& host, const SettingsTable& settings, const RunRequest& request,
                       const std::function<void(std::string_view kind, bool fullRescan)>& explode) {
  // Reset before the question, so a declined run also leaves the count at zero.
  host.SetExplodedCount(0);
  const std::string box = TrimSpaces(host.NumberBoxText());
  if (box.empty()) {
    // A look-back too far for the calendar takes in every document.
    const int32_t cutOff = CutOffDay(settings.NumberOf(setting::kLookBackDays));
    // Taken as a double because the absolute value of the smallest int32_t does not fit in an
    // int32_t.
    const std::string date = std::abs(static_cast<double>(cutOff)) < 3e6
                                 ? FormatDayMonthYear(cutOff, request.dateSeparator)
                                 : std::string("the earliest date");
    const Message question{"Are you sure that you want to run the " + request.moduleTitle +
                               " for all documents dated on or after " + date + "?",
                           "Explode Multiple Documents", MessageIcon::kExclamation,
                           MessageButtons::kYesNo, 1};
    if (host.Ui().ShowMessage(question) != MessageAnswer::kYes) return false;
  } else if (const Result<int32_t> number = DocumentNumberOfBox(box, host.NumberLabel());
             !number.ok()) {
    host.Ui().ShowMessage(Message{number.message(), "Error Exploding Document",
                                  MessageIcon::kExclamation, MessageButtons::kOk, 1});
    return false;
  }
  // With no kind enabled the loop makes no call, and the result is still true.
  for (std::string_view kind : request.kinds) {
    explode(kind, request.fullRescan);
  }
  return true;
}

}  // namespace kitspan
