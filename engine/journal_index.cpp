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

// Builds an entry from the parser's events as EntryOfJson builds it from the
// parsed value: "doc" and "after" texts, "h" the header's values, "l" the
// lines, each its values then its text, or what changed since the line
// before; a value null, a boolean, a number (an integer as 32 bits), a
// text or a date {"d": day}. Other keys are passed over; a key given twice
// counts as its last.
class EntrySax : public json::json_sax_t {
 public:
  explicit EntrySax(size_t lineCount) : lineCount_(lineCount) {}
  bool null() override { return Scalar(Variant()); }
  bool boolean(bool value) override { return Scalar(Variant(value)); }
  bool number_integer(json::number_integer_t value) override {
    return Scalar(Variant(static_cast<int32_t>(value)));
  }
  bool number_unsigned(json::number_unsigned_t value) override {
    return Scalar(Variant(static_cast<int32_t>(value)));
  }
  bool number_float(json::number_float_t value, const json::string_t&) override {
    return Scalar(Variant(static_cast<double>(value)));
  }
  bool string(json::string_t& value) override {
    if (skip_) return true;
    if (depth_ == 1) {
      if (key_ == Key::kDoc) {
        doc_ = std::move(value);
        hasDoc_ = true;
        return true;
      }
      if (key_ == Key::kAfter) {
        after_ = std::move(value);
        hasAfter_ = true;
        return true;
      }
      return key_ == Key::kOther;
    }
    return Value(Variant(std::move(value)), true);
  }
  bool binary(json::binary_t&) override { return false; }

  bool start_object(std::size_t) override {
    if (skip_) return ++skip_, true;
    if (depth_ == 0) return depth_ = 1, true;
    if (depth_ == 1) {
      if (key_ != Key::kOther) return false;
      skip_ = 1;
      return true;
    }
    if (date_) return DayPassedOver();
    if (depth_ == 2 && key_ == Key::kLines) {
      // A line of what changed since the one before: that line, changed.
      if (lines_.empty() || lines_.back().fields.size() != lineCount_) return false;
      DocumentForm::Line line = lines_.back();
      lines_.push_back(std::move(line));
      compact_ = true;
      given_.assign(lineCount_ + 1, Given::kNo);
      text_ = Variant();
      depth_ = 3;
      return true;
    }
    if (!InValues()) return false;
    date_ = true;
    hasDay_ = false;
    dayBad_ = false;
    dateKeyIsDay_ = false;
    ++depth_;
    return true;
  }
  bool key(json::string_t& name) override {
    if (skip_) return true;
    if (date_) {
      dateKeyIsDay_ = name == "d";
      if (dateKeyIsDay_) hasDay_ = dayBad_ = false;
      return true;
    }
    if (compact_) {
      const std::optional<size_t> at = CompactLineKey(name, lineCount_);
      if (!at) return false;
      position_ = *at;
      return true;
    }
    key_ = name == "doc"     ? Key::kDoc
           : name == "after" ? Key::kAfter
           : name == "h"     ? Key::kHeader
           : name == "l"     ? Key::kLines
                             : Key::kOther;
    return true;
  }
  bool end_object() override {
    if (skip_) {
      if (--skip_ == 0 && compact_ && depth_ == 3) given_[position_] = Given::kBad;
      return true;
    }
    if (date_) {
      date_ = false;
      --depth_;
      if (!hasDay_ || dayBad_) {
        // In a line of changes, a later value of the same key may stand.
        if (!compact_) return false;
        given_[position_] = Given::kBad;
        return true;
      }
      return Value(Variant(SdoDate{day_}), false);
    }
    if (compact_) {
      // The line's values as given last, each one a value and its text a text.
      compact_ = false;
      depth_ = 2;
      for (const Given given : given_) {
        if (given == Given::kBad) return false;
      }
      if (given_[lineCount_] == Given::kYes) {
        if (!text_.IfText()) return false;
        lines_.back().text = std::move(*text_.IfText());
      }
      return true;
    }
    done_ = depth_ == 1;
    depth_ = 0;
    return true;
  }
  bool start_array(std::size_t) override {
    if (skip_) return ++skip_, true;
    if (date_) return DayPassedOver();
    if (compact_) {
      // No value: passed over, and refused unless the key is given again.
      skip_ = 1;
      return true;
    }
    if (depth_ == 1) {
      if (key_ == Key::kHeader) {
        header_.clear();
        hasHeader_ = true;
        depth_ = 2;
        return true;
      }
      if (key_ == Key::kLines) {
        lines_.clear();
        hasLines_ = true;
        depth_ = 2;
        return true;
      }
      if (key_ != Key::kOther) return false;
      skip_ = 1;
      return true;
    }
    if (depth_ == 2 && key_ == Key::kLines) {
      lines_.emplace_back();
      lastIsText_ = false;
      depth_ = 3;
      return true;
    }
    return false;
  }
  bool end_array() override {
    if (skip_) {
      if (--skip_ == 0 && compact_ && depth_ == 3) given_[position_] = Given::kBad;
      return true;
    }
    if (depth_ == 3) {
      // The line's last value is its text.
      DocumentForm::Line& line = lines_.back();
      if (line.fields.empty() || !lastIsText_) return false;
      line.text = std::move(*line.fields.back().IfText());
      line.fields.pop_back();
      depth_ = 2;
      return true;
    }
    depth_ = 1;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  // The entry, once the whole line was read and holds every part.
  std::optional<JournalEntry> Entry(const std::vector<std::string>& headerFields,
                                    const std::vector<std::string>& lineFields) {
    if (!done_ || !hasDoc_ || !hasAfter_ || !hasHeader_ || !hasLines_) return std::nullopt;
    if (header_.size() != headerFields.size()) return std::nullopt;
    for (const DocumentForm::Line& line : lines_) {
      if (line.fields.size() != lineFields.size()) return std::nullopt;
    }
    JournalEntry entry;
    entry.number = std::move(doc_);
    entry.afterFingerprint = std::move(after_);
    entry.before.headerFields = headerFields;
    entry.before.header = std::move(header_);
    if (!lines_.empty()) entry.before.lineFields = lineFields;
    entry.before.lines = std::move(lines_);
    return entry;
  }

 private:
  enum class Key { kDoc, kAfter, kHeader, kLines, kOther };
  // What a line of changes gave for each of its positions.
  enum class Given : unsigned char { kNo, kYes, kBad };
  bool InValues() const {
    return (depth_ == 2 && key_ == Key::kHeader) || (depth_ == 3 && key_ == Key::kLines);
  }
  bool Scalar(Variant value) {
    if (skip_) return true;
    if (date_) {
      if (!dateKeyIsDay_) return true;
      if (value.IsEmpty()) {
        dayBad_ = true;
        return true;
      }
      // A date's day is read as any number is read as 32 bits.
      day_ = value.Visit([](const auto& held) -> int32_t {
        using Held = std::decay_t<decltype(held)>;
        if constexpr (std::is_arithmetic_v<Held>) {
          return static_cast<int32_t>(held);
        } else {
          return 0;
        }
      });
      hasDay_ = true;
      return true;
    }
    if (depth_ == 1) return key_ == Key::kOther;
    return Value(std::move(value), false);
  }
  // An object or array in a date, passed over; as its day, no number.
  bool DayPassedOver() {
    if (dateKeyIsDay_) dayBad_ = true;
    skip_ = 1;
    return true;
  }
  bool Value(Variant value, bool text) {
    if (date_) {
      // Only a text comes here in a date: no number for its day.
      if (dateKeyIsDay_) dayBad_ = true;
      return true;
    }
    if (!InValues()) return false;
    if (depth_ == 2) {
      header_.push_back(std::move(value));
    } else if (compact_) {
      given_[position_] = Given::kYes;
      if (position_ == lineCount_) {
        text_ = std::move(value);
      } else {
        lines_.back().fields[position_] = std::move(value);
      }
    } else {
      lines_.back().fields.push_back(std::move(value));
      lastIsText_ = text;
    }
    return true;
  }

  size_t lineCount_;
  int depth_ = 0;  // 1 in the entry, 2 in "h" or "l", 3 in a line
  bool compact_ = false;  // in a line of changes
  size_t position_ = 0;   // the key read last in it
  std::vector<Given> given_;
  Variant text_;  // the text it gave
  Key key_ = Key::kOther;
  int skip_ = 0;  // how deep in a value passed over
  bool date_ = false;
  bool dateKeyIsDay_ = false;
  bool hasDay_ = false;
  bool dayBad_ = false;  // the last "d" holds no number
  int32_t day_ = 0;
  bool done_ = false;
  bool lastIsText_ = false;
  std::string doc_;
  std::string after_;
  bool hasDoc_ = false, hasAfter_ = false, hasHeader_ = false, hasLines_ = false;
  std::vector<Variant> header_;
  std::vector<DocumentForm::Line> lines_;
};

// The entry line as the writer writes it, read without the parser: its keys
// in the writer's order, no spaces, texts of UTF-8 without escapes,
// numbers read as the parser reads them. False, with `entry` to be thrown
// away, for anything else: the parser then reads the line.
class WrittenEntry {
 public:
  explicit WrittenEntry(std::string_view line) : at_(line.data()), end_(line.data() + line.size()) {}

  bool Read(JournalEntry& entry, size_t headerCount, size_t lineCount) {
    if (!Take("{\"doc\":") || !Text(entry.number) || !Take(",\"after\":") ||
        !Text(entry.afterFingerprint) || !Take(",\"h\":["))
      return false;
    std::vector<Variant>& header = entry.before.header;
    header.reserve(headerCount);
    if (!Take("]")) {
      do {
        if (!Value(header.emplace_back())) return false;
      } while (Take(","));
      if (!Take("]")) return false;
    }
    if (!Take(",\"l\":[")) return false;
    if (!Take("]")) {
      do {
        if (at_ < end_ && *at_ == '{') {
          if (!Changes(entry.before.lines, lineCount)) return false;
          continue;
        }
        if (!Take("[")) return false;
        DocumentForm::Line& line = entry.before.lines.emplace_back();
        line.fields.reserve(lineCount);
        for (;;) {
          if (at_ < end_ && *at_ == '"') {
            // A text is the line's own only when the line ends after it.
            std::string text;
            if (!Text(text)) return false;
            if (Take("]")) {
              line.text = std::move(text);
              break;
            }
            line.fields.emplace_back(std::move(text));
          } else if (!Value(line.fields.emplace_back())) {
            return false;
          }
          if (!Take(",")) return false;
        }
      } while (Take(","));
      if (!Take("]")) return false;
    }
    // What the writer ends an entry with: its number and its check.
    if (Take(",\"n\":")) {
      Variant n;
      if (!Number(n)) return false;
    }
    if (Take(",\"c\":\"")) {
      std::string check;
      --at_;
      if (!Text(check)) return false;
    }
    return Take("}") && at_ == end_;
  }

 private:
  // A line of what changed since the line before, its keys rising, as the
  // writer writes it: {"1":"text","14":"^^C","t":""}.
  bool Changes(std::vector<DocumentForm::Line>& lines, size_t count) {
    if (lines.empty() || lines.back().fields.size() != count) return false;
    DocumentForm::Line line = lines.back();
    ++at_;
    if (!Take("}")) {
      size_t next = 0;  // the least position the next key may name
      do {
        if (!Take("\"")) return false;
        const char* key = at_;
        while (at_ < end_ && *at_ != '"') ++at_;
        if (at_ == end_) return false;
        const std::optional<size_t> position =
            CompactLineKey(std::string_view(key, static_cast<size_t>(at_ - key)), count);
        ++at_;
        if (!position || *position < next || !Take(":")) return false;
        if (*position == count) {
          if (!Text(line.text)) return false;
        } else if (!Value(line.fields[*position])) {
          return false;
        }
        next = *position + 1;
      } while (Take(","));
      if (!Take("}")) return false;
    }
    lines.push_back(std::move(line));
    return true;
  }
  bool Take(std::string_view text) {
    if (static_cast<size_t>(end_ - at_) < text.size() ||
        std::memcmp(at_, text.data(), text.size()) != 0)
      return false;
    at_ += text.size();
    return true;
  }
  bool Text(std::string& out) {
    if (at_ == end_ || *at_ != '"') return false;
    const char* start = ++at_;
    while (at_ < end_ && *at_ != '"') {
      const unsigned char c = static_cast<unsigned char>(*at_);
      if (c < 0x20 || c == '\\') return false;
      if (c < 0x80) {
        ++at_;
      } else if (!Utf8Character()) {
        return false;
      }
    }
    if (at_ == end_) return false;
    out.assign(start, at_);
    ++at_;
    return true;
  }
  // One character of two to four bytes, well formed as the parser requires:
  // no overlong form, no surrogate, nothing past U+10FFFF.
  bool Utf8Character() {
    const auto byte = [&](ptrdiff_t i) {
      return at_ + i < end_ ? static_cast<unsigned char>(at_[i]) : 0u;
    };
    const unsigned lead = byte(0);
    unsigned low = 0x80, high = 0xbf;
    int more = 0;
    if (lead >= 0xc2 && lead <= 0xdf) {
      more = 1;
    } else if (lead >= 0xe0 && lead <= 0xef) {
      more = 2;
      if (lead == 0xe0) low = 0xa0;
      if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
      more = 3;
      if (lead == 0xf0) low = 0x90;
      if (lead == 0xf4) high = 0x8f;
    } else {
      return false;
    }
    for (int i = 1; i <= more; ++i) {
      const unsigned next = byte(i);
      if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xbf)) return false;
    }
    at_ += 1 + more;
    return true;
  }
  bool Value(Variant& value) {
    if (at_ == end_) return false;
    switch (*at_) {
      case 'n': return Take("null") ? (value = Variant(), true) : false;
      case 't': return Take("true") ? (value = Variant(true), true) : false;
      case 'f': return Take("false") ? (value = Variant(false), true) : false;
      case '"': {
        std::string text;
        if (!Text(text)) return false;
        value = Variant(std::move(text));
        return true;
      }
      case '{': {
        Variant day;
        if (!Take("{\"d\":") || !Number(day) || !Take("}")) return false;
        if (day.kind() != Variant::Kind::kInteger) return false;
        value = Variant(SdoDate{day.AsInt32()});
        return true;
      }
      default: return Number(value);
    }
  }
  // A number as the parser reads it: with a fraction or an exponent a
  // double, else an integer taken as 32 bits; any other form is left to it.
  bool Number(Variant& value) {
    const char* start = at_;
    const char* p = at_;
    if (p < end_ && *p == '-') ++p;
    if (p == end_ || *p < '0' || *p > '9') return false;
    if (*p == '0') {
      ++p;
    } else {
      while (p < end_ && *p >= '0' && *p <= '9') ++p;
    }
    bool whole = true;
    if (p < end_ && *p == '.') {
      whole = false;
      ++p;
      if (p == end_ || *p < '0' || *p > '9') return false;
      while (p < end_ && *p >= '0' && *p <= '9') ++p;
    }
    if (p < end_ && (*p == 'e' || *p == 'E')) {
      whole = false;
      ++p;
      if (p < end_ && (*p == '+' || *p == '-')) ++p;
      if (p == end_ || *p < '0' || *p > '9') return false;
      while (p < end_ && *p >= '0' && *p <= '9') ++p;
    }
    if (whole && *start == '-') {
      int64_t number = 0;
      if (std::from_chars(start, p, number).ptr != p) return false;
      value = Variant(static_cast<int32_t>(number));
    } else if (whole) {
      uint64_t number = 0;
      if (std::from_chars(start, p, number).ptr != p) return false;
      value = Variant(static_cast<int32_t>(number));
    } else {
      double number = 0;
      const std::from_chars_result read = std::from_chars(start, p, number);
      if (read.ptr != p || read.ec != std::errc()) return false;
      value = Variant(number);
    }
    at_ = p;
    return true;
  }

  const char* at_;
  const char* end_;
};

}  // namespace

std::optional<JournalEntry> DecodeEntryLine(std::string_view line,
                                            const std::vector<std::string>& headerFields,
                                            const std::vector<std::string>& lineFields) {
  {
    JournalEntry entry;
    if (WrittenEntry(line).Read(entry, headerFields.size(), lineFields.size())) {
      if (entry.before.header.size() != headerFields.size()) return std::nullopt;
      for (const DocumentForm::Line& each : entry.before.lines) {
        if (each.fields.size() != lineFields.size()) return std::nullopt;
      }
      entry.before.headerFields = headerFields;
      if (!entry.before.lines.empty()) entry.before.lineFields = lineFields;
      return entry;
    }
  }
  EntrySax sax(lineFields.size());
  if (!json::sax_parse(line.begin(), line.end(), &sax)) return std::nullopt;
  return sax.Entry(headerFields, lineFields);
}

JournalIndex JournalIndex::Build(const fs::path& folder, std::string_view kind) {
  JournalIndex index;
  index.folder_ = folder;
  index.kind_ = std::string(kind);
  index.numberField_ = NumberFieldOf(kind);
  index.Refresh();
  return index;
}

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
  std::optional<uint32_t> names;
  std::string number;
  std::string after;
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
        item.offsetLow = static_cast<uint32_t>(at);
        item.offsetHigh = static_cast<uint32_t>(at >> 32);
        item.length = static_cast<uint32_t>(line.size());
        item.file = slot;
        item.names = *names;
        item.document = document;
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
          stored_.emplace_back(last, *print);
        }
      }
    } catch (const json::exception&) {
      scan.Damage(in.number(), NumberAtStart(line), "it is not a journal line", true);
    }
  }
  if (first) scan.Damage(0, "", "the file is empty: its run line is missing", false);
  scan.Finish();
  // In the entries' order; of two for one entry, the later counts.
  std::stable_sort(stored_.begin() + static_cast<std::ptrdiff_t>(storedBefore), stored_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  size_t kept = storedBefore;
  for (size_t i = storedBefore; i < stored_.size(); ++i) {
    if (i + 1 < stored_.size() && stored_[i + 1].first == stored_[i].first) continue;
    stored_[kept++] = stored_[i];
  }
  stored_.resize(kept);
  record.checked = scan.state.checked;
  record.ended = scan.state.Complete();
  record.settled = record.ended;
  record.damaged = std::move(scan.state.damaged);
  if (scan.state.NothingStored()) {
    // Its entries name forms that never reached Sage.
    DropEntriesOf(slot);
  }
}

void JournalIndex::DropEntriesOf(uint32_t slot) {
  // The entries kept close up, and each document's chain is made again.
  for (size_t d = 0; d < documents_.size(); ++d) documents_[d].last = kNone;
  size_t kept = 0;
  size_t storedAt = 0;
  size_t storedKept = 0;
  for (size_t i = 0; i < entries_.size(); ++i) {
    IndexedEntry item = entries_[i];
    const bool keep = item.file != slot;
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

bool JournalIndex::Later(const IndexedEntry& a, const IndexedEntry& b) const {
  if (a.file != b.file) return files_[a.file].name > files_[b.file].name;
  return a.offset() > b.offset();
}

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
  documents_.push_back(Document{static_cast<uint32_t>(numbers_.size()),
                                static_cast<uint32_t>(number.size()), kNone});
  numbers_.append(number);
  byNumber_[at] = added + 1;
  return added;
}

const JournalIndex::FingerprintBits* JournalIndex::StoredOf(uint32_t entry) const {
  const auto found =
      std::lower_bound(stored_.begin(), stored_.end(), entry,
                       [](const auto& each, uint32_t wanted) { return each.first < wanted; });
  return found != stored_.end() && found->first == entry ? &found->second : nullptr;
}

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

JournalIndex::Original JournalIndex::OriginalOf(const std::string& number,
                                                const DocumentForm& current) const {
  return OriginalOf(number, [&](FingerprintForm print) { return FormFingerprint(current, print); });
}

JournalIndex::Original JournalIndex::OriginalOf(
    const std::string& number, const std::function<std::string(FingerprintForm)>& printOf) const {
  const uint32_t document = DocumentOf(number);
  if (document == kNone) return {};
  // The form in hand (the current one, then each recorded form followed),
  // fingerprinted in a file's form the first time a file of that form asks.
  std::optional<JournalEntry> entry;
  std::optional<FingerprintBits> prints[2];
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
    for (uint32_t at = documents_[document].last; at != kNone; at = entries_[at].previous) {
      const IndexedEntry& item = entries_[at];
      if ((bound && !Later(*bound, item)) || (match != kNone && !Later(item, entries_[match])))
        continue;
      const std::optional<FingerprintBits>& print = printIn(files_[item.file].print);
      if (!print) continue;
      const FingerprintBits* stored = item.hasStored() ? StoredOf(at) : nullptr;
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
  for (uint32_t at = documents_[document].last; at != kNone; at = entries_[at].previous) {
    if (files_[entries_[at].file].run == run) found = at;
  }
  if (found == kNone) return std::nullopt;
  return Read(number, found, nullptr);
}

}  // namespace kitspan
