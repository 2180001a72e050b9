/*
 * Wording and small steps shared by callers of RunHost: it gathers a run's inputs, puts a
 * description into a document's result row, and builds the texts for a stopped run and for the
 * Unexplode question, keeping no state of its own.
 */
#include "engine/run_host.h"

#include <cctype>

namespace kitspan {

// The values are matched to RunInputs' members by position, so reordering that struct means
// reordering these.
RunInputs ReadRunInputs(RunHost& host, const Clock& clock) {
  return RunInputs{host.NumberLabel(), host.UnexplodeTicked(), clock.Today()};
}

// Keep the returned index for the next call: passing -1 again would add a second row for the same
// document.
int DescribeInLastRow(RunHost& host, int lastRow, const std::string& rowType,
                      const std::string& number, const std::string& description) {
  if (lastRow < 0) return host.AddResultRow(ResultRow{rowType, number, "", description});
  host.SetResultDescription(lastRow, description);
  return lastRow;
}

std::string StoppedBeforeChanging(const std::string& work, const std::string& kindName,
                                  const std::string& number) {
  return "The " + work + " stopped before changing " + kindName + " " + number;
}

// `reason` ends the sentence exactly as given, with no full stop added.
std::string StoppedForTheJournal(const std::string& work, const std::string& kindName,
                                 const std::string& number, const std::string& reason) {
  return StoppedBeforeChanging(work, kindName, number) +
         ", because its journal entry could not be written: " + reason;
}

Message UnexplodeWithoutJournalQuestion(const UnaccountedDocuments& documents) {
  const bool one = documents.count == 1;
  // "Sales Order" reads as "sales orders" inside a sentence.
  std::string kind = documents.kindName + (one ? "" : "s");
  // The cast to unsigned char matters because tolower is undefined for negative values, which
  // accented letters can have where char is signed.
  for (char& c : kind) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string them = one ? "it" : "them";
  // With a count of 3 and "Sales Order" this reads "3 sales orders hold", then "them" and "they
  // were"; `damage` should come without a closing full stop, since one is added.
  return Message{(documents.damaged ? "The journal is damaged: "
                                     : "The journal does not show that every run ended: ") +
                     documents.damage + ".\n\n" +
                     std::to_string(documents.count) + " " + kind + (one ? " holds" : " hold") +
                     " an explosion the journal cannot account for, so Kitspan cannot put " + them +
                     " back as " + (one ? "it was" : "they were") +
                     " before it.\n\nRemove only Kitspan's own lines from " + them +
                     " (Unexplode without the journal)?\n\nChoose No to leave " + them + " as " +
                     (one ? "it is" : "they are") + ".",
                 documents.damaged ? "Journal Damaged" : "Journal Incomplete",
                 MessageIcon::kExclamation, MessageButtons::kYesNo, 2};
}

}  // namespace kitspan
