// What reading a journal file found besides its sound entries: the lines
// that cannot be used, and whether the file shows its run whole. Made by the
// line scan (journal_codec.h) for the reader (journal_reader.h) and the index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/journal_format.h"

namespace kitspan {

// A line of a journal file that cannot be used: it does not pass its check,
// does not parse, is out of its place, or is missing.
struct JournalDamage {
  std::filesystem::path file;
  uint64_t line = 0;   // counted from 1; where a missing entry should be
  std::string number;  // the document the line seems to name; "" when unknown
  std::string why;     // "its check does not match what it holds"
  // No line is there for the entries it stands for: numbers skipped, or
  // the file ends before its end line.
  bool missing = false;
  friend bool operator==(const JournalDamage&, const JournalDamage&) = default;
};

// "JOURNAL/<file> line 12 (document 115): its check does not match ..."
std::string JournalDamageText(const JournalDamage& damage);

// What reading a journal file found, besides its sound entries.
struct JournalFileState {
  std::filesystem::path file;
  // The run line; none when it is missing or damaged (then the kind of the
  // run is unknown, and none of its entries can be used).
  std::optional<JournalRunHeader> header;
  // Written with a check on every line. Files of earlier versions have
  // none: their entries are used as they read, unchecked.
  bool checked = false;
  // The run closed its file: its end line says how many entries it wrote.
  bool ended = false;
  // The file ended in a part of a line (the run was killed while writing
  // it); the whole lines before it are read.
  bool torn = false;
  // What the end line says: how many entries the run wrote, and how many
  // of its documents it stored (none said by runs of earlier versions).
  uint64_t written = 0;
  std::optional<uint64_t> stored;
  size_t entries = 0;       // sound entries
  uint64_t unreadable = 0;  // entries damaged or missing
  std::vector<JournalDamage> damaged;
  // True when the file shows the run whole: checked, closed by its end
  // line, and nothing damaged. A file without its end line may have been
  // cut short anywhere after its last whole line, so what the run did past
  // it is unknown.
  bool Complete() const { return checked && ended && damaged.empty(); }
  // The run closed its file having stored none of the documents it
  // journalled: its entries describe forms that never reached Sage.
  bool NothingStored() const { return ended && stored && *stored == 0 && written > 0; }
  // "complete", "stopped" (the run did not close its file: killed, still
  // running, or the file was cut short; its whole entries are sound),
  // "nothing stored: N failed", "unchecked" (an earlier version's file) or
  // "damaged: N entries unreadable".
  std::string StateText() const;
  // The run's name, from its run line or else from the file's name.
  std::string RunName() const;
};

}  // namespace kitspan
