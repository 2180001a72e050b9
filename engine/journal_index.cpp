/*
 * Finds the form a document had before runs rewrote it, by searching the journal files of one
 * document kind. Build scans the files in the order their runs started and keeps for each entry
 * its fingerprints, its place in the file and the field names in force; the forms themselves stay
 * on disk. Read goes back to that place when a lookup needs the form. OriginalOf follows
 * fingerprints backwards through the entries, and EntryOf picks the entry of a given run. Damage
 * met while scanning is collected beside the index, so one bad line does not stop the rest.
 */
#include "engine/journal_index.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "engine/fingerprint.h"
#include "engine/journal_codec.h"
#include "lib/file.h"
#include "lib/text.h"

namespace kitspan {

using json = nlohmann::json;
namespace fs = std::filesystem;
using namespace journal_codec;

JournalIndex JournalIndex::Build(const fs::path& folder, std::string_view kind) {
  JournalIndex index;
  index.numberField_ = NumberFieldOf(kind);
  std::vector<fs::path> files;
  std::error_code error;
  // With an error code given, a folder that cannot be opened yields no files and so an empty
  // index, not an exception.
  for (const fs::directory_entry& each : fs::directory_iterator(folder, error)) {
    if (IsJournalFile(each.path())) files.push_back(each.path());
  }
  // Run names begin with their start time: sorted, they are in the order
  // the runs started.
  std::sort(files.begin(), files.end());
  // Counts on across files, so a larger order means a later entry; OriginalOf depends on this.
  uint32_t order = 0;
  for (const fs::path& file : files) {
    LineSource in(file);
    if (!in.ok()) continue;
    FileScan scan(file);
    // The place this file takes in files_ once its run line is accepted. No entry can use it
    // earlier, as FileScan calls every line damaged until it has a header.
    const uint32_t fileIndex = static_cast<uint32_t>(index.files_.size());
    std::string line;
    bool tooLong = false;
    bool torn = false;
    bool first = true;
    bool ours = true;  // the file's run is of the kind, or of a kind unknown
    std::optional<uint32_t> names;
    std::string number;
    std::string after;
    // The last entry of each document in this file, which a "stored" line
    // after it belongs to.
    std::unordered_map<std::string, size_t> lastOf;
    while (in.Next(line, tooLong, torn)) {
      if (torn) break;  // cut short by a killed run
      const uint64_t at = in.offset();
      if (first) {
        first = false;
        if (!tooLong && scan.RunLine(line, in.number())) {
          // A run of another kind is left at its run line: it adds neither entries nor damage.
          if (scan.state.header->kind != kind) {
            ours = false;
            break;
          }
          // files_ and runs_ grow together, so an entry's file index serves for both.
          index.files_.push_back(file);
          index.runs_.push_back(scan.state.header->run);
        }
        continue;
      }
      if (tooLong) {
        scan.Damage(in.number(), "", "it is longer than any journal line may be", true);
        continue;
      }
      json value;
      // Entry lines are not parsed here, which spares reading whole forms; `value` is filled for
      // the other kinds only.
      const FileScan::Kind found = scan.Line(line, in.number(), false, value);
      try {
        if (found == FileScan::Kind::kEntry) {
          std::optional<FingerprintBits> print;
          if (EntryPrefix(line, number, after)) print = BitsOf(after);
          // Also reached when the prefix was read but its fingerprint is not 32 hex digits.
          if (!print) {
            // Written some other way than the writer writes it.
            value = json::parse(line);
            number = value.at("doc");
            print = BitsOf(value.at("after").get<std::string>());
          }
          if (!names || !print) {
            // The scan has already counted this line as a sound entry; Refuse takes that back,
            // which Damage alone would not.
            scan.Refuse(in.number(), number, "it has no field names or no fingerprint");
            continue;
          }
          std::vector<IndexedEntry>& items = index.entries_[number];
          items.push_back(IndexedEntry{*print, {}, false, order++, fileIndex, *names, at});
          // An index and not a pointer, because the vector may move its items as it grows.
          lastOf[number] = items.size() - 1;
          ++index.count_;
        } else if (found == FileScan::Kind::kFields) {
          Names read;
          read.header = value.at("fields").at("header").get<std::vector<std::string>>();
          const auto& lineNames = value.at("fields").at("line");
          if (!lineNames.empty()) {
            read.line = lineNames.get<std::vector<std::string>>();
          } else if (names) {
            // An empty list of line names leaves the earlier ones in force.
            read.line = index.names_[*names].line;
          }
          // Each set of names is added, never overwritten, so entries indexed earlier keep the
          // names they were written under.
          names = static_cast<uint32_t>(index.names_.size());
          index.names_.push_back(std::move(read));
        } else if (found == FileScan::Kind::kStored) {
          const std::string of = value.at("doc");
          const auto last = lastOf.find(of);
          const std::optional<FingerprintBits> print = BitsOf(value.at("stored").get<std::string>());
          // A "stored" line with no entry before it in the same file, or with an unreadable
          // fingerprint, is ignored.
          if (last != lastOf.end() && print) {
            IndexedEntry& item = index.entries_[of][last->second];
            item.stored = *print;
            item.hasStored = true;
          }
        }
      } catch (const json::exception&) {
        // A line can be valid JSON and still lack a key or hold the wrong type; it is reported and
        // the scan goes on.
        scan.Damage(in.number(), NumberAtStart(line), "it is not a journal line", true);
      }
    }
    // `first` is still set when the file gave no whole line, so a file holding only a cut run line
    // is reported here too.
    if (first && ours) scan.Damage(0, "", "the file is empty: its run line is missing", false);
    if (ours) {
      for (JournalDamage& damage : scan.state.damaged) index.damaged_.push_back(std::move(damage));
    }
  }
  return index;
}

// Two digits make a byte: "a3" gives 10, then 10 * 16 + 3 = 163. Both letter cases are accepted,
// so fingerprints compare equal however they were written.
std::optional<JournalIndex::FingerprintBits> JournalIndex::BitsOf(std::string_view hex) {
  if (hex.size() != 32) return std::nullopt;
  FingerprintBits print{};
  for (size_t i = 0; i < 32; ++i) {
    const char c = hex[i];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return std::nullopt;
    print[i / 2] = static_cast<unsigned char>(print[i / 2] * 16 + digit);
  }
  return print;
}

std::optional<JournalEntry> JournalIndex::Read(const std::string& number, const IndexedEntry& item,
                                               bool* damaged) const {
  // Binary, because the offsets count the file's raw bytes.
  std::ifstream in(files_[item.file], std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(static_cast<std::streamoff>(item.offset));
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  try {
    const Names& names = names_[item.names];
    JournalEntry entry = EntryOfJson(json::parse(line), names.header, names.line);
    // Build looked only at the line's beginning; the form inside is first examined here. One that
    // records another document's number must not be handed out for this one.
    if (entry.number != number || !NumberProblem(entry, numberField_).empty()) {
      if (damaged) *damaged = true;
      return std::nullopt;
    }
    if (item.hasStored) {
      entry.storedFingerprint =
          HexText(std::string_view(reinterpret_cast<const char*>(item.stored.data()), 16));
    }
    return entry;
  } catch (const json::exception&) {
    if (damaged) *damaged = true;
    return std::nullopt;
  }
}

// The entry whose fingerprint matches the given form is the rewrite that made it, and its `before`
// is the form one step back. If entry 4 turned A into B and entry 9 turned B into C, asking for C
// finds 9; while B holds explosion lines the search goes on below 9, finds 4 and returns A.
JournalIndex::Original JournalIndex::OriginalOf(const std::string& number,
                                                const std::string& fingerprint) const {
  const auto found = entries_.find(number);
  if (found == entries_.end()) return {};
  const std::vector<IndexedEntry>& items = found->second;
  std::optional<FingerprintBits> print = BitsOf(fingerprint);
  // Each step goes to an entry written before the one followed: the walk
  // ends, however the forms recur.
  uint32_t before = UINT32_MAX;
  while (print) {
    const IndexedEntry* match = nullptr;
    for (const IndexedEntry& item : items) {
      // Of the matching entries the latest one below `before` is taken, as the same form may have
      // been stored more than once.
      if (item.order < before &&
          (item.after == *print || (item.hasStored && item.stored == *print)) &&
          (!match || item.order > match->order)) {
        match = &item;
      }
    }
    // A chain that breaks off part way gives an empty result, not the last form reached, which
    // still held explosion lines.
    if (!match) return {};
    Original original;
    std::optional<JournalEntry> entry = Read(number, *match, &original.damaged);
    // Carries the `damaged` flag, so the caller can tell a damaged entry from none found.
    if (!entry) return original;
    if (!FormHoldsExplosionLines(entry->before)) {
      original.form = std::move(entry->before);
      return original;
    }
    print = BitsOf(FormFingerprint(entry->before));
    before = match->order;
  }
  return {};
}

std::optional<JournalEntry> JournalIndex::EntryOf(const std::string& number,
                                                  const std::string& run) const {
  const auto found = entries_.find(number);
  if (found == entries_.end()) return std::nullopt;
  for (const IndexedEntry& item : found->second) {
    // The first entry for the document in that run decides; if it cannot be read, the answer is
    // the same as for no entry.
    if (runs_[item.file] == run) return Read(number, item, nullptr);
  }
  return std::nullopt;
}

}  // namespace kitspan
