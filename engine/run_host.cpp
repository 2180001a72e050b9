#include "engine/run_host.h"

namespace kitspan {

RunInputs ReadRunInputs(RunHost& host, const Clock& clock) {
  return RunInputs{host.NumberBoxText(), host.NumberLabel(), host.UnexplodeTicked(), clock.Today()};
}

Message UnexplodeWithoutJournalQuestion(const UnaccountedDocuments& documents) {
  const std::string kind = documents.kindName + (documents.count == 1 ? "" : "s");
  return Message{
      "The journal is damaged: " + documents.damage + ".\n\n" + std::to_string(documents.count) +
          " " + kind +
          " hold an explosion the journal cannot account for, so Kitspan cannot put them back "
          "as they were before it.\n\nRemove only Kitspan's own lines from them (Unexplode "
          "without the journal)? No leaves them as they are.",
      "Journal Damaged", MessageIcon::kExclamation, MessageButtons::kYesNo, 2};
}

}  // namespace kitspan
