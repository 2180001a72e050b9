#include "engine/journal_file_state.h"

#include "lib/file.h"

namespace kitspan {

std::string JournalDamageText(const JournalDamage& damage) {
  // Line 0: the file as a whole.
  std::string text = Utf8OfPath(damage.file.filename());
  if (damage.line > 0) text += " line " + std::to_string(damage.line);
  if (!damage.number.empty()) text += " (document " + damage.number + ")";
  return text + ": " + damage.why;
}

std::string JournalFileState::RunName() const {
  return header ? header->run : Utf8OfPath(file.stem());
}

std::string JournalFileState::StateText() const {
  if (!damaged.empty()) {
    return "damaged: " + std::to_string(unreadable) +
           (unreadable == 1 ? " entry unreadable" : " entries unreadable");
  }
  // An earlier version wrote no end line: whether its run ended is unknown.
  if (!checked) return torn ? "stopped, unchecked" : "unchecked";
  if (NothingStored()) return "nothing stored: " + std::to_string(written) + " failed";
  return ended ? "complete" : "stopped";
}

}  // namespace kitspan
