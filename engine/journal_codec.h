// The pieces of the journal file's text that its writer, its reader and its
// index share: the checks every line ends with, the run line, the entry
// line's beginning, and the scan of a file's lines. For the journal's own
// files only.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/journal_format.h"
#include "engine/journal_file_state.h"
#include "lib/text.h"
#include "sage/sdo.h"

namespace kitspan::journal_codec {

using json = nlohmann::json;
namespace fs = std::filesystem;

// Version 3 may write an entry's document line as what changed since the
// line before it (a compact line, below); version 2 ends every line with a
// check ("c") and numbers its entries ("n"); version 1 files, of earlier
// versions, are read unchecked. Every version is read; a later one than
// kFormatVersion is refused as a whole.
inline constexpr int kFormatVersion = 3;
inline constexpr int kFirstCheckedFormat = 2;
inline constexpr int kUncheckedFormat = 1;
inline constexpr const char* kExtension = ".jsonl";

// `,"c":"` 8 digits `"}`: the end of every checked line.
inline constexpr size_t kCheckTail = 16;

// How every entry line and "stored" line begins, and the key that follows
// its number in an entry: {"doc":"7","after":"<32 hex>",...
inline constexpr std::string_view kDocumentKey = "{\"doc\":";
inline constexpr std::string_view kAfterKey = ",\"after\":";

// Ends the line begun at `start` of `text` (its closing brace not yet
// written) with its check and the newline; returns the check. A line's
// check is CRC-32 over the checks it depends on (`seed`: the run line's,
// then the field names' in force) and the line's bytes up to the check.
std::string SealLine(std::string& text, size_t start, std::string_view seed);

// The check a checked line carries, when it ends as SealLine ends it, and
// whether it matches the line's bytes before it.
bool LineChecks(std::string_view line, std::string_view seed, std::string* check = nullptr);

// Values keep their kind, so that a document put back gets the same
// variants it was read with: a date is {"d": day number}.
Variant ValueOfJson(const json& value);

// The start time in a run name "20261218T211110Z-...", or none.
std::optional<std::chrono::system_clock::time_point> StartOfRunName(const std::string& name);

bool IsJournalFile(const fs::path& path);

// The run line's key that names the form of the file's fingerprints, when
// they are of any form but SHA-256's (the form of files that name none).
inline constexpr const char* kPrintKey = "print";

// The form of fingerprint a run line names; none when it names one this
// version does not know, whose fingerprints it cannot make.
std::optional<FingerprintForm> RunLinePrintForm(const json& value);

JournalRunHeader RunHeaderOf(const json& value);

// The format version of a run line, 0 for a line that is none.
int RunLineVersion(const json& value);
// The version a run line names when it is later than kFormatVersion, else 0.
int LaterVersionOf(const json& value);

// The field that holds a document's number, for the kind's code.
std::string NumberFieldOf(std::string_view kind);

// Why the entry cannot stand for its document: a form whose number is
// another document's would be stored over that one. "" when it can.
std::string NumberProblem(const JournalEntry& entry, const std::string& numberField);

// A document line of an entry is an array of its values then its text, or
// (written from version 3 on) after the entry's first line, an object of
// what differs from the line before: a field's position as its key ("0", "1",
// ... as the field names are listed, no leading zeros) and "t" for the
// line's text; whatever it leaves out is the line before's. {} is a line
// the same as the one before. The writer writes the shorter of the two.
inline constexpr std::string_view kCompactTextKey = "t";

// The position a compact line's key names among `fields` values,
// `fields` itself for the line's text; none for any other key.
std::optional<size_t> CompactLineKey(std::string_view key, size_t fields);

// An entry line, given the field names in force where it stands.
JournalEntry EntryOfJson(const json& value, const std::vector<std::string>& headerFields,
                         const std::vector<std::string>& lineFields);

// An entry line read straight into its entry, given the field names in force
// where it stands, as EntryOfJson reads the line's parsed value, without
// building that value first; none when the line is not an entry that fits
// the names.
std::optional<JournalEntry> DecodeEntryLine(std::string_view line,
                                            const std::vector<std::string>& headerFields,
                                            const std::vector<std::string>& lineFields);

// The number an entry line begins with, read without trusting the rest.
std::string NumberAtStart(std::string_view line);

// The entry's sequence number in a checked line: `,"n":7` before its check.
uint64_t SequenceOf(std::string_view line);

// True when the line ends as a checked line ends: `,"c":"` 8 digits `"}`.
bool EndsWithCheck(std::string_view line);

// True when the line after a run line is an entry line, judged by its
// beginning as every reader judges it.
bool LooksLikeEntry(std::string_view line);

// The number and fingerprint at the start of an entry line as the writer
// writes it, read without parsing the rest: {"doc":"7","after":"<32 hex>".
bool EntryPrefix(std::string_view line, std::string& number, std::string& after);

// A journal file's lines, each at most kLongestJournalLine long, read a
// block at a time: a longer line is passed over, never held.
class LineSource {
 public:
  explicit LineSource(const fs::path& file) : in_(file, std::ios::binary), buffer_(65536) {}
  // The lines from the byte `from` of the file on (numbered from 1 there).
  LineSource(const fs::path& file, uint64_t from) : LineSource(file) {
    in_.seekg(static_cast<std::streamoff>(from));
    offset_ = next_ = from;
  }
  bool ok() const { return static_cast<bool>(in_) || in_.eof(); }
  bool failed() const { return in_.bad(); }

  // The next line, without its newline; false at the end. `tooLong`: the
  // line was longer than a journal line may be (`line` is then empty).
  // `torn`: it is the last line and no newline ends it.
  bool Next(std::string& line, bool& tooLong, bool& torn) {
    line.clear();
    tooLong = false;
    torn = false;
    offset_ = next_;
    bool any = false;
    for (;;) {
      if (at_ == size_) {
        if (!Fill()) {
          if (!any) return false;
          torn = true;
          break;
        }
      }
      any = true;
      const char* start = buffer_.data() + at_;
      const void* found = std::memchr(start, '\n', size_ - at_);
      const size_t length =
          found ? static_cast<size_t>(static_cast<const char*>(found) - start) : size_ - at_;
      if (!tooLong) {
        if (line.size() + length > kLongestJournalLine) {
          tooLong = true;
          line.clear();
        } else {
          line.append(start, length);
        }
      }
      next_ += length;
      at_ += length;
      if (found) {
        ++at_;
        ++next_;
        break;
      }
    }
    ++number_;
    return true;
  }
  uint64_t number() const { return number_; }  // of the line Next gave
  uint64_t offset() const { return offset_; }
  uint64_t after() const { return next_; }  // of the line after it

 private:
  bool Fill() {
    if (!in_) return false;
    in_.read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    size_ = static_cast<size_t>(in_.gcount());
    at_ = 0;
    return size_ > 0;
  }
  std::ifstream in_;
  std::vector<char> buffer_;
  size_t size_ = 0;
  size_t at_ = 0;
  uint64_t number_ = 0;
  uint64_t offset_ = 0;
  uint64_t next_ = 0;
};

// What a file's lines say about where each stands, shared by every reader:
// the run line, the checks, the entries' order and the end line.
class FileScan {
 public:
  explicit FileScan(const fs::path& file) { state.file = file; }

  JournalFileState state;
  int version = 0;  // of the run line; 0 until a run line is read
  std::string numberField;

  // The kind of a line after the run line, once its check is known good.
  enum class Kind { kFields, kEntry, kStored, kEnd, kDamaged };

  // Reads the run line; false when line 1 is none (the file is then damaged
  // throughout).
  bool RunLine(std::string_view line, uint64_t number) {
    try {
      const json value = json::parse(line);
      version = RunLineVersion(value);
      std::string why = "its run line is missing or damaged";
      if (version >= kFirstCheckedFormat) {
        std::string check;
        if (!LineChecks(line, "", &check)) version = 0;
        runCheck_ = check;
        seed_ = check;
        if (version != 0 && !RunLinePrintForm(value)) {
          version = 0;
          why = "its run line names a form of fingerprint this version of Kitspan does not know";
        }
      } else if (version == kUncheckedFormat && (value.contains("c") || EndsWithCheck(line))) {
        // Earlier versions wrote no checks: a run line that carries one was
        // written checked and changed since.
        version = 0;
        why = "its run line says the file carries no checks, yet it carries one";
      }
      if (version != 0) {
        state.header = RunHeaderOf(value);
        state.checked = version >= kFirstCheckedFormat;
        numberField = NumberFieldOf(state.header->kind);
        return true;
      }
      if (const int later = LaterVersionOf(value); later != 0) {
        why = "it was written by a later version of Kitspan (journal format " +
              std::to_string(later) + "), which this one cannot read";
      }
      version = 0;
      Damage(number, "", why, false);
      return false;
    } catch (const json::exception&) {
    }
    version = 0;
    Damage(number, "", "its run line is missing or damaged", false);
    return false;
  }

  // A line after the run line, the next line of the file beginning at byte
  // `after`: its kind, once its check and its place are good; damage
  // otherwise, reported. `value` is parsed when `parse`, or when the line is
  // no entry.
  Kind Line(std::string_view line, uint64_t number, uint64_t after, bool parse, json& value) {
    // A damaged line counts as an entry unless it begins as another line.
    const bool likeEntry = !StartsWith(line, "{\"fields\"") && !StartsWith(line, "{\"end\"") &&
                           line.find("\",\"stored\":\"") == std::string_view::npos;
    // An entry's number, wherever its line is, may be one passed over: kept
    // until the entry is taken in its place.
    const uint64_t numbered = state.checked && LooksLikeEntry(line) ? SequenceOf(line) : 0;
    if (numbered != 0) strays_.push_back(numbered);
    if (!state.header) {
      Damage(number, NumberAtStart(line), "the file's run line is missing or damaged", likeEntry);
      return Kind::kDamaged;
    }
    if (ended_) {
      Damage(number, NumberAtStart(line), "it comes after the run's end line", likeEntry);
      return Kind::kDamaged;
    }
    std::string check;
    if (state.checked && !LineChecks(line, seed_, &check)) {
      Damage(number, NumberAtStart(line), "its check does not match what it holds", likeEntry);
      return Kind::kDamaged;
    }
    if (!state.checked && EndsWithCheck(line)) {
      // A checked line is never read unchecked, whatever the run line says.
      Damage(number, NumberAtStart(line),
             "it carries a check, yet its file's run line says it carries none", likeEntry);
      return Kind::kDamaged;
    }
    const bool entry = LooksLikeEntry(line);
    try {
      if (parse || !entry) value = json::parse(line);
    } catch (const json::exception&) {
      Damage(number, NumberAtStart(line), "it is not a journal line (cut, or not UTF-8)",
             likeEntry);
      return Kind::kDamaged;
    }
    if (!entry) {
      if (value.contains("fields")) {
        if (state.checked) seed_ = runCheck_ + check;
        return Kind::kFields;
      }
      if (value.contains("stored")) return Kind::kStored;
      if (value.contains("end")) {
        ended_ = true;
        state.ended = true;
        const uint64_t end =
            value.at("end").is_number_unsigned() ? value.at("end").get<uint64_t>() : 0;
        state.written = end;
        if (value.contains("saved") && value.at("saved").is_number_unsigned())
          state.stored = value.at("saved").get<uint64_t>();
        if (end > last_) gaps_.push_back(Gap{number, last_ + 1, end, damagedSince_});
        return Kind::kEnd;
      }
      Damage(number, NumberAtStart(line), "it is not a journal line", true);
      return Kind::kDamaged;
    }
    if (state.checked) {
      const uint64_t n = numbered;
      if (n == 0) {
        Damage(number, NumberAtStart(line), "it has no entry number", true);
        return Kind::kDamaged;
      }
      if (n <= last_) {
        // An entry passed over that turns up later was moved; any other
        // has had its place already.
        Damage(number, NumberAtStart(line),
               PassedOver(n) ? "it is out of its place (entry " + std::to_string(n) + ")"
                             : "it repeats entry " + std::to_string(n),
               true);
        return Kind::kDamaged;
      }
      if (n > last_ + 1) {
        if (AheadOfItsPlace(last_, n, after)) {
          Damage(number, NumberAtStart(line),
                 "it is out of its place (entry " + std::to_string(n) + ")", true);
          return Kind::kDamaged;
        }
        gaps_.push_back(Gap{number, last_ + 1, n - 1, damagedSince_});
      }
      last_ = n;
      damagedSince_ = 0;
      strays_.pop_back();  // in its place
    }
    ++state.entries;
    return Kind::kEntry;
  }

  // The line numbered `number` is damaged; `entry`: it counts as an
  // unreadable entry.
  void Damage(uint64_t number, std::string document, std::string why, bool entry) {
    state.damaged.push_back(JournalDamage{state.file, number, std::move(document), std::move(why), false});
    state.unreadable += entry ? 1 : 0;
    ++damagedSince_;
  }
  // An entry found unusable once parsed: counted as damage, not as sound.
  void Refuse(uint64_t number, std::string document, std::string why) {
    --state.entries;
    Damage(number, std::move(document), std::move(why), true);
    damagedSince_ = 0;  // it was the entry in its place
  }

  // Damage not yet taken by TakeDamage: the reader hands it on in order.
  bool TakeDamage(size_t& from, JournalDamage& damage) {
    if (from >= state.damaged.size()) return false;
    damage = state.damaged[from++];
    return true;
  }

  // Once the whole file is read: the entries missing, which only its end
  // can tell (an entry passed over may turn up later, out of its place),
  // each at the line before which it should be. They join state.damaged in
  // the lines' order.
  std::vector<JournalDamage> Finish() {
    std::sort(strays_.begin(), strays_.end());
    strays_.erase(std::unique(strays_.begin(), strays_.end()), strays_.end());
    std::vector<JournalDamage> missing;
    for (const Gap& gap : gaps_) Missing(gap, missing);
    if (!missing.empty()) {
      std::vector<JournalDamage> merged;
      merged.reserve(state.damaged.size() + missing.size());
      // Before any other damage of the same line: it stands before the line.
      std::merge(missing.begin(), missing.end(), std::make_move_iterator(state.damaged.begin()),
                 std::make_move_iterator(state.damaged.end()), std::back_inserter(merged),
                 [](const JournalDamage& a, const JournalDamage& b) { return a.line < b.line; });
      state.damaged = std::move(merged);
    }
    return missing;
  }

 private:
  // Entries `first` to `last` did not come in their place, before line
  // `line`: `damagedSince` lines were damaged since the entry before it.
  struct Gap {
    uint64_t line = 0;
    uint64_t first = 0;
    uint64_t last = 0;
    uint64_t damagedSince = 0;
  };
  bool PassedOver(uint64_t n) const {
    for (const Gap& gap : gaps_) {
      if (gap.first <= n && n <= gap.last) return true;
    }
    return false;
  }
  // Whether the entry `n` that follows entry `last`, passing over those
  // between, is ahead of its place, judged by the entry lines from byte
  // `from` on: it is when the entries it passes over follow it, as many as
  // those that follow on from it, as a line or a block moved there would
  // leave them; else they are not where the writer wrote them. Lines whose
  // numbers are `last` or less are damage either way and passed over. Read
  // only where numbers jump, which a file as written never does, and only
  // so far: a longer run on from `n` stands.
  bool AheadOfItsPlace(uint64_t last, uint64_t n, uint64_t from) const {
    constexpr uint64_t kFurthestLookedAt = 64;
    LineSource in(state.file, from);
    std::string line;
    bool tooLong = false;
    bool torn = false;
    uint64_t onFrom = 1;  // entries n, n + 1, ... that follow on
    uint64_t passed = 0;  // entries passed over that follow those, one on from another
    uint64_t firstPassed = 0;
    while (in.Next(line, tooLong, torn)) {
      if (torn) break;
      if (tooLong || !LooksLikeEntry(line)) continue;
      const uint64_t m = SequenceOf(line);
      if (m <= last) continue;
      if (passed == 0) {
        if (m == n + onFrom) {
          if (++onFrom >= kFurthestLookedAt) return false;
          continue;
        }
        if (m >= n && m < n + onFrom) continue;  // a copy of one of them
        if (m >= n) return false;
        firstPassed = m;
      } else if (m != firstPassed + passed || m >= n) {
        break;
      }
      if (++passed >= onFrom) return true;
    }
    return passed >= onFrom;
  }
  // The gap's entries that no line of the file holds are missing, but for
  // as many as the lines damaged since the entry before it, which may be
  // the others.
  void Missing(const Gap& gap, std::vector<JournalDamage>& missing) {
    const uint64_t first = gap.first;
    const uint64_t last = gap.last;
    std::vector<uint64_t> absent;
    // A gap this wide is no file the writer wrote: no entry of it is looked for.
    constexpr uint64_t kWidestLookedAt = 1'000'000;
    for (uint64_t n = first; n <= last; ++n) {
      if (last - first >= kWidestLookedAt || !std::binary_search(strays_.begin(), strays_.end(), n))
        absent.push_back(n);
      if (absent.size() > kWidestLookedAt) break;
    }
    if (absent.size() <= gap.damagedSince) return;
    absent.erase(absent.begin(), absent.begin() + static_cast<std::ptrdiff_t>(gap.damagedSince));
    const uint64_t count = last - first >= kWidestLookedAt ? last - first + 1 - gap.damagedSince
                                                           : absent.size();
    std::string why;
    if (count == 1) {
      why = "entry " + std::to_string(absent.front()) + " is missing before it";
    } else if (absent.back() - absent.front() + 1 == count) {
      why = "entries " + std::to_string(absent.front()) + " to " + std::to_string(absent.back()) +
            " are missing before it";
    } else {
      why = std::to_string(count) + " entries are missing before it";
    }
    missing.push_back(JournalDamage{state.file, gap.line, "", std::move(why), true});
    state.unreadable += count;
  }

  std::string runCheck_;
  std::string seed_;
  uint64_t last_ = 0;          // the last entry number taken in its place
  uint64_t damagedSince_ = 0;  // damaged lines since that entry
  // What the order of the entries needs, which grows with damage only: the
  // numbers passed over, and those of entry lines not in their place.
  std::vector<Gap> gaps_;
  std::vector<uint64_t> strays_;
  bool ended_ = false;
};


}  // namespace kitspan::journal_codec
