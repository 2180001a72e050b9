/*
 * Keeps in memory where the journal entries of one document kind lie and what fingerprints they
 * carry, so that the entry that stored a given form is found without scanning the files again.
 * Refresh passes new and changed files to IndexFile, then has Collect remake the lists of damaged
 * and unfinished files. Entries refer to files, field names and documents by position, and a
 * document's entries form a chain, the last indexed first. Look-ups walk that chain and have Read
 * decode from disk just the entry they settle on. Read reuses one open stream and one line buffer,
 * so look-ups must not run at the same time.
 */
#include "engine/journal_index.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>
#include <type_traits>

#include "engine/fingerprint.h"
#include "engine/journal_codec.h"
#include "lib/file.h"
#include "lib/text.h"

namespace kitspan {

using json = nlohmann::json;
namespace fs = std::filesystem;
using namespace journal_codec;

namespace {

// What ends the folder's part of a listed path, before the file's name.
constexpr fs::path::value_type kSeparators[] = {fs::path::preferred_separator, '/', 0};

}  // namespace

// The kind is set before Refresh, because IndexFile compares it with each run line to leave out
// the files of other kinds.
JournalIndex JournalIndex::Build(const fs::path& folder, std::string_view kind) {
  JournalIndex index;
  index.folder_ = folder;
  index.kind_ = std::string(kind);
  index.numberField_ = NumberFieldOf(kind);
  index.Refresh();
  return index;
}

// Returns true when a file was indexed, new or changed in size; on false the entries and the
// damage lists are as they were. A folder that cannot be opened lists as empty instead of
// throwing.
bool JournalIndex::Refresh(std::string_view ownRun) {
  // Called before each plain removal of an Unexplode, over a folder that
  // holds every run of the retention: a file known since it was read costs
  // one look-up by its name as listed, and a stat while its run may still
  // write it.
  using Native = fs::path::string_type;
  const Native own =
      ownRun.empty() ? Native() : PathFromUtf8(std::string(ownRun) + kExtension).native();
  std::vector<std::pair<std::string, fs::path>> found;  // new or grown, by name
  std::error_code error;
  for (const fs::directory_entry& each : fs::directory_iterator(folder_, error)) {
    const Native& full = each.path().native();
    const size_t cut = full.find_last_of(kSeparators);
    // A view into the listed path, so that no string is made for a file already known.
    const std::basic_string_view<fs::path::value_type> name =
        cut == Native::npos ? std::basic_string_view<fs::path::value_type>(full)
                            : std::basic_string_view<fs::path::value_type>(full).substr(cut + 1);
    if (!own.empty() && name == own) continue;  // the reader's own, never indexed
    const auto known = listed_.find(name);
    if (known != listed_.end()) {
      if (known->second == kNone) continue;  // not a journal file
      const File& file = files_[known->second];
      if (file.settled) continue;
      // Only a run not known complete still writes its file.
      const uintmax_t size = fs::file_size(each.path(), error);
      // A file whose size cannot be read now is left for a later call. One of unchanged size has
      // nothing new: indexed at 4096 bytes, it is read again at 5000 but not at 4096.
      if (error || size == file.size) continue;
      found.emplace_back(file.name, each.path());
      continue;
    }
    if (!IsJournalFile(each.path())) {
      listed_.emplace(Native(name), kNone);
      continue;
    }
    found.emplace_back(Utf8OfPath(each.path().filename()), each.path());
  }
  if (found.empty()) return false;
  // Run names begin with their start time: sorted, they are in the order
  // the runs started.
  std::sort(found.begin(), found.end());
  for (auto& [name, path] : found) {
    const auto known = fileOf_.find(name);
    if (known != fileOf_.end()) {
      IndexFile(known->second);
      continue;
    }
    // The slot is the file's position in files_, taken before the push. A file read again keeps
    // its slot, so the two maps stay right for it.
    const uint32_t slot = static_cast<uint32_t>(files_.size());
    File file;
    file.path = path;
    file.name = name;
    files_.push_back(std::move(file));
    fileOf_.emplace(std::move(name), slot);
    listed_.emplace(path.filename().native(), slot);
    IndexFile(slot);
  }
  Collect();
  return true;
}

void JournalIndex::IndexFile(uint32_t slot) {
  // What was read of the file before goes: it is read again whole.
  DropEntriesOf(slot);
  if (readingFile_ == slot) readingFile_ = UINT32_MAX;
  File& record = files_[slot];
  // On failure file_size gives the largest uintmax_t, which no real size equals, so the file is
  // read again once its size can be had.
  std::error_code error;
  // Taken before the read: a file that grows meanwhile is read again.
  record.size = fs::file_size(record.path, error);
  record.damaged.clear();
  record.ours = true;
  record.settled = false;
  record.ended = false;
  record.checked = false;
  LineSource in(record.path);
  if (!in.ok()) return;
  FileScan scan(record.path);
  std::string line;
  bool tooLong = false;
  bool torn = false;
  bool first = true;
  // Position in names_ of the field names now in force. Entry lines are decoded with names given
  // by an earlier line, so an entry met before any names is refused.
  std::optional<uint32_t> names;
  std::string number;
  std::string after;
  // The pairs before this point belong to other files and are in entry order. New entries get
  // higher positions than all of those, so sorting the tail alone keeps the whole of stored_
  // ordered, as StoredOf needs.
  const size_t storedBefore = stored_.size();
  while (in.Next(line, tooLong, torn)) {
    if (torn) break;  // cut short by a killed run, or still being written
    const uint64_t at = in.offset();
    if (first) {
      first = false;
      if (!tooLong && scan.RunLine(line, in.number())) {
        record.run = scan.state.header->run;
        record.print = scan.state.header->print;
        if (scan.state.header->kind != kind_) {
          // Another kind's runs never concern this one.
          record.ours = false;
          record.settled = true;
          return;
        }
      }
      continue;
    }
    if (tooLong) {
      scan.Damage(in.number(), "", "it is longer than any journal line may be", true);
      continue;
    }
    json value;
    const FileScan::Kind kind = scan.Line(line, in.number(), in.after(), false, value);
    try {
      if (kind == FileScan::Kind::kEntry) {
        std::optional<FingerprintBits> print;
        // Takes the number and fingerprint from the line's text, which spares parsing the whole
        // form as JSON. The parse below is the fallback, also when the text found is not a
        // fingerprint.
        if (EntryPrefix(line, number, after)) print = BitsOf(after);
        if (!print) {
          // Written some other way than the writer writes it.
          value = json::parse(line);
          number = value.at("doc");
          print = BitsOf(value.at("after").get<std::string>());
        }
        if (!names || !print) {
          scan.Refuse(in.number(), number, "it has no field names or no fingerprint");
          continue;
        }
        const uint32_t document = AddDocument(number);
        IndexedEntry item;
        item.after = *print;
        // The offset is kept in two halves: 5000000000 is 1 * 4294967296 + 705032704, so low is
        // 705032704 and high is 1.
        item.offsetLow = static_cast<uint32_t>(at);
        item.offsetHigh = static_cast<uint32_t>(at >> 32);
        // A stored line met later sets kStoredBit in this same number, so the length must be read
        // through lineLength().
        item.length = static_cast<uint32_t>(line.size());
        item.file = slot;
        item.names = *names;
        item.document = document;
        // Links the entry in front of the document's chain. With 7 entries held and the document's
        // last at 3, previous becomes 3 and last becomes 7, the position the push then fills.
        item.previous = documents_[document].last;
        documents_[document].last = static_cast<uint32_t>(entries_.size());
        entries_.push_back(item);
      } else if (kind == FileScan::Kind::kFields) {
        Names read;
        read.header = value.at("fields").at("header").get<std::vector<std::string>>();
        const auto& lineNames = value.at("fields").at("line");
        if (!lineNames.empty()) {
          read.line = lineNames.get<std::vector<std::string>>();
        } else if (names) {
          // A names line without line fields keeps those of the names line before it in the file,
          // if there was one.
          read.line = names_[*names].line;
        }
        names = static_cast<uint32_t>(names_.size());
        names_.push_back(std::move(read));
      } else if (kind == FileScan::Kind::kStored) {
        // It belongs to the document's last entry in this file: the one it
        // was indexed with last, when that is of this file.
        const std::string of = value.at("doc");
        const uint32_t document = DocumentOf(of);
        const uint32_t last = document == kNone ? kNone : documents_[document].last;
        const std::optional<FingerprintBits> print = BitsOf(value.at("stored").get<std::string>());
        if (last != kNone && entries_[last].file == slot && print) {
          entries_[last].length |= kStoredBit;
          // These can come out of entry order: with entries 5 and 6 written first, the stored line
          // of 6 may precede that of 5.
          stored_.emplace_back(last, *print);
        }
      }
    } catch (const json::exception&) {
      // Each branch takes what it needs from the JSON before it changes the index, so a line that
      // throws leaves nothing half added.
      scan.Damage(in.number(), NumberAtStart(line), "it is not a journal line", true);
    }
  }
  if (first) scan.Damage(0, "", "the file is empty: its run line is missing", false);
  scan.Finish();
  // In the entries' order; of two for one entry, the later counts.
  std::stable_sort(stored_.begin() + static_cast<std::ptrdiff_t>(storedBefore), stored_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // Keeps the last pair of each entry: (5, x), (6, y), (6, z) becomes (5, x), (6, z).
  size_t kept = storedBefore;
  for (size_t i = storedBefore; i < stored_.size(); ++i) {
    if (i + 1 < stored_.size() && stored_[i + 1].first == stored_[i].first) continue;
    stored_[kept++] = stored_[i];
  }
  stored_.resize(kept);
  record.checked = scan.state.checked;
  // Stricter than the scan's own `ended`: a closed file with damage does not count, so it stays
  // unsettled and its size is looked at again. Complete() needs the damage list, so it is asked
  // before that list is moved out.
  record.ended = scan.state.Complete();
  record.settled = record.ended;
  record.damaged = std::move(scan.state.damaged);
  if (scan.state.NothingStored()) {
    // Its entries name forms that never reached Sage.
    DropEntriesOf(slot);
  }
}

// Closes the gaps in one pass, in place. Dropping file B from entries of files A, B, A moves entry
// 2 to 1, and a stored pair (2, x) becomes (1, x). A document left without entries keeps its place
// with last at kNone.
void JournalIndex::DropEntriesOf(uint32_t slot) {
  // The entries kept close up, and each document's chain is made again.
  for (size_t d = 0; d < documents_.size(); ++d) documents_[d].last = kNone;
  size_t kept = 0;
  size_t storedAt = 0;
  size_t storedKept = 0;
  for (size_t i = 0; i < entries_.size(); ++i) {
    IndexedEntry item = entries_[i];
    const bool keep = item.file != slot;
    // One forward pass is enough because stored_ is in entry order.
    for (; storedAt < stored_.size() && stored_[storedAt].first == i; ++storedAt) {
      if (keep) stored_[storedKept++] = {static_cast<uint32_t>(kept), stored_[storedAt].second};
    }
    if (!keep) continue;
    item.previous = documents_[item.document].last;
    documents_[item.document].last = static_cast<uint32_t>(kept);
    entries_[kept++] = item;
  }
  entries_.resize_down(kept);
  stored_.resize(storedKept);
}

// Remade from all files of this kind, in run name order. A damaged file is listed by its damage
// alone, not as unfinished too.
void JournalIndex::Collect() {
  std::vector<const File*> files;
  for (const File& file : files_) {
    if (file.ours) files.push_back(&file);
  }
  std::sort(files.begin(), files.end(),
            [](const File* a, const File* b) { return a->name < b->name; });
  damaged_.clear();
  unfinished_.clear();
  for (const File* file : files) {
    if (!file->damaged.empty()) {
      damaged_.insert(damaged_.end(), file->damaged.begin(), file->damaged.end());
    } else if (!file->ended) {
      unfinished_.push_back(JournalDamage{
          file->path, 0, "",
          file->checked ? "its run has not ended: the file has no end line (the run was stopped "
                          "or is still running, or the file was cut short)"
                        : "it was written by an earlier version of Kitspan, which wrote no end "
                          "line, so whether its run ended is unknown",
          true});
    }
  }
}

// Compares names, not slots: a file first seen by a later Refresh has a higher slot even if its
// run started earlier. An entry is not later than itself, which OriginalOf relies on to make
// progress.
bool JournalIndex::Later(const IndexedEntry& a, const IndexedEntry& b) const {
  if (a.file != b.file) return files_[a.file].name > files_[b.file].name;
  return a.offset() > b.offset();
}

// Probes from the number's hash to the next places until a free one. A place holds the document's
// position plus one, 0 meaning free. The table's size is a power of two, so the mask wraps the
// probe round. A document whose entries were all dropped counts as unknown.
uint32_t JournalIndex::DocumentOf(std::string_view number) const {
  if (byNumber_.empty()) return kNone;
  const size_t mask = byNumber_.size() - 1;
  for (size_t at = std::hash<std::string_view>{}(number) & mask;; at = (at + 1) & mask) {
    const uint32_t held = byNumber_[at];
    if (held == 0) return kNone;
    const Document& document = documents_[held - 1];
    if (std::string_view(numbers_).substr(document.at, document.length) == number) {
      return document.last == kNone ? kNone : held - 1;
    }
  }
}

uint32_t JournalIndex::AddDocument(std::string_view number) {
  // At most half full, so that a look-up finds a free place soon.
  if ((documents_.size() + 1) * 2 > byNumber_.size()) {
    // Every document is placed anew, since the mask changes with the size. 512 documents fit in
    // 1024 places; the next gives 513 * 2 = 1026, and the table grows to 2048.
    std::vector<uint32_t> wider(std::max<size_t>(1024, byNumber_.size() * 2), 0);
    const size_t mask = wider.size() - 1;
    for (size_t d = 0; d < documents_.size(); ++d) {
      const Document& document = documents_[d];
      size_t at = std::hash<std::string_view>{}(
                      std::string_view(numbers_).substr(document.at, document.length)) &
                  mask;
      while (wider[at] != 0) at = (at + 1) & mask;
      wider[at] = static_cast<uint32_t>(d + 1);
    }
    byNumber_ = std::move(wider);
  }
  const size_t mask = byNumber_.size() - 1;
  size_t at = std::hash<std::string_view>{}(number) & mask;
  for (; byNumber_[at] != 0; at = (at + 1) & mask) {
    const Document& document = documents_[byNumber_[at] - 1];
    if (std::string_view(numbers_).substr(document.at, document.length) == number)
      return byNumber_[at] - 1;
  }
  const uint32_t added = static_cast<uint32_t>(documents_.size());
  // Must come before the append, as the present end of numbers_ is where the number will begin:
  // "115" then "2040" lie at 0 and 3.
  documents_.push_back(Document{static_cast<uint32_t>(numbers_.size()),
                                static_cast<uint32_t>(number.size()), kNone});
  numbers_.append(number);
  byNumber_[at] = added + 1;
  return added;
}

// The pointer is into stored_, so it holds only until the next change of the index.
const JournalIndex::FingerprintBits* JournalIndex::StoredOf(uint32_t entry) const {
  const auto found =
      std::lower_bound(stored_.begin(), stored_.end(), entry,
                       [](const auto& each, uint32_t wanted) { return each.first < wanted; });
  return found != stored_.end() && found->first == entry ? &found->second : nullptr;
}

// Takes exactly 32 hexadecimal digits, in either case, two to a byte: "a3" gives 10, then 10 * 16
// + 3 = 163. Anything else gives none.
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

// Sets `damaged`, which may be null, only when a line was read in full but is not the entry
// expected. A file that cannot be opened or is now too short gives none without setting it.
std::optional<JournalEntry> JournalIndex::Read(const std::string& number, uint32_t at,
                                               bool* damaged) const {
  const IndexedEntry& item = entries_[at];
  if (readingFile_ != item.file) {
    reading_.close();
    reading_.clear();
    readingFile_ = UINT32_MAX;
    reading_.open(files_[item.file].path, std::ios::binary);
    if (!reading_) return std::nullopt;
    readingFile_ = item.file;
  }
  const uint32_t length = item.lineLength();
  line_.resize(length);
  reading_.clear();
  reading_.seekg(static_cast<std::streamoff>(item.offset()));
  reading_.read(line_.data(), static_cast<std::streamsize>(length));
  if (static_cast<size_t>(reading_.gcount()) != length) {
    // Cut since it was indexed: the file is opened again next time.
    readingFile_ = UINT32_MAX;
    return std::nullopt;
  }
  const Names& names = names_[item.names];
  std::optional<JournalEntry> entry = DecodeEntryLine(line_, names.header, names.line);
  // The number is compared because the file may have changed since it was indexed, leaving another
  // document's line at this offset.
  if (!entry || entry->number != number || !NumberProblem(*entry, numberField_).empty()) {
    if (damaged) *damaged = true;
    return std::nullopt;
  }
  if (item.hasStored()) {
    if (const FingerprintBits* stored = StoredOf(at)) {
      entry->storedFingerprint =
          HexText(std::string_view(reinterpret_cast<const char*>(stored->data()), 16));
    }
  }
  return entry;
}

// Follows fingerprints backwards. If one run stored B in place of A and a later one C in place of
// B, then C leads to B and B to A, which is returned once it holds no explosion lines. No match
// gives an empty result; an entry that cannot be read ends the walk without a form.
JournalIndex::Original JournalIndex::OriginalOf(
    const std::string& number, const std::function<std::string(FingerprintForm)>& printOf) const {
  const uint32_t document = DocumentOf(number);
  if (document == kNone) return {};
  // The form in hand (the current one, then each recorded form followed),
  // fingerprinted in a file's form the first time a file of that form asks.
  std::optional<JournalEntry> entry;
  std::optional<FingerprintBits> prints[2];
  // Kept apart from the prints, so that a fingerprint that came out as none is not asked for
  // again.
  bool made[2] = {false, false};
  const auto printIn = [&](FingerprintForm print) -> const std::optional<FingerprintBits>& {
    const size_t at = print == FingerprintForm::kSha256 ? 0 : 1;
    if (!made[at]) {
      prints[at] = BitsOf(entry ? FormFingerprint(entry->before, print) : printOf(print));
      made[at] = true;
    }
    return prints[at];
  };
  // Each step goes to an entry written before the one followed: the walk
  // ends, however the forms recur.
  const IndexedEntry* bound = nullptr;
  for (;;) {
    uint32_t match = kNone;
    // Goes through the whole chain, which is in the order of indexing, and keeps the latest match
    // by Later that lies before the bound.
    for (uint32_t at = documents_[document].last; at != kNone; at = entries_[at].previous) {
      const IndexedEntry& item = entries_[at];
      if ((bound && !Later(*bound, item)) || (match != kNone && !Later(item, entries_[match])))
        continue;
      const std::optional<FingerprintBits>& print = printIn(files_[item.file].print);
      if (!print) continue;
      const FingerprintBits* stored = item.hasStored() ? StoredOf(at) : nullptr;
      // The document may read back as the form the run gave or as what the library made of it, so
      // either fingerprint counts.
      if (item.after == *print || (stored && *stored == *print)) match = at;
    }
    if (match == kNone) return {};
    Original original;
    entry = Read(number, match, &original.damaged);
    if (!entry) return original;
    if (!FormHoldsExplosionLines(entry->before)) {
      original.form = std::move(entry->before);
      return original;
    }
    // The form in hand is now this entry's `before`, so the fingerprints of the form before it no
    // longer hold.
    made[0] = made[1] = false;
    bound = &entries_[match];
  }
}

std::optional<JournalEntry> JournalIndex::EntryOf(const std::string& number,
                                                  const std::string& run) const {
  const uint32_t document = DocumentOf(number);
  if (document == kNone) return std::nullopt;
  // The run's first entry of the document: the last met going back.
  uint32_t found = kNone;
  // A file is indexed in one pass, so its entries stand in the chain in reverse file order. The
  // first one's `before` is the document as the run first read it.
  for (uint32_t at = documents_[document].last; at != kNone; at = entries_[at].previous) {
    if (files_[entries_[at].file].run == run) found = at;
  }
  if (found == kNone) return std::nullopt;
  return Read(number, found, nullptr);
}

}  // namespace kitspan
