/*
 * Reads the lines of a journal file back into run headers and entries, seals and tests the check
 * that ends a line, and makes the names of runs. SealLine and LineChecks work on the same bytes
 * and must be given the same seed. DecodeEntryLine first tries WrittenEntry, which takes only the
 * exact form the writer produces, and gives any line it refuses to the JSON parser with EntrySax.
 * EntryOfJson builds the same entry from a parsed value, so a change to the entry format has to be
 * made in all three. The decoders do not test the check themselves. NumberAtStart, SequenceOf and
 * EntryPrefix pick single facts out of the raw bytes, without a parse.
 */
#include "engine/journal_codec.h"

#include <gcrypt.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <new>
#include <random>
#include <system_error>
#include <type_traits>

#include "lib/crypto_library.h"
#include "lib/number.h"
#include "lib/file.h"
#include "lib/text.h"
#include "sage/document_kind.h"

namespace kitspan {

namespace fs = std::filesystem;
using std::chrono::system_clock;

// Only puts the path together, taking dataPath as UTF-8; nothing is made on the disk here.
fs::path JournalFolder(const std::string& dataPath) {
  return PathFromUtf8(dataPath) / "CORVANE" / "JOURNAL";
}

namespace journal_codec {
namespace {

// A line's check: CRC-32 over the checks it depends on (the run line's,
// then the field names' in force) and the line's bytes up to the check.
// It catches any change of a digit, a text or a line: what a damaged disk
// or a hand edit does. Nothing written into a file by whoever can write
// the file is proof against that writer, so a cryptographic hash would buy
// nothing here and costs some thirty times as much.
class LineCheck {
 public:
  LineCheck() {
    // libgcrypt has to be initialised before a hash is opened, so this comes first.
    StartCryptoLibrary();
    if (gcry_md_open(&hash_, GCRY_MD_CRC32, 0) != 0) throw std::bad_alloc();
  }
  ~LineCheck() { gcry_md_close(hash_); }
  // The destructor closes the handle, so a copy would close it a second time.
  LineCheck(const LineCheck&) = delete;
  LineCheck& operator=(const LineCheck&) = delete;
  // Eight hexadecimal digits.
  std::string Of(std::string_view seed, std::string_view bytes) {
    // The object is used for line after line, and gcry_md_read ends a hash: without the reset the
    // next line would not start from a clean state.
    gcry_md_reset(hash_);
    gcry_md_write(hash_, seed.data(), seed.size());
    gcry_md_write(hash_, bytes.data(), bytes.size());
    const unsigned char* digest = gcry_md_read(hash_, GCRY_MD_CRC32);
    // CRC-32 gives 4 bytes, hence the eight digits that LineChecks cuts out of a line.
    return HexText(std::string_view(reinterpret_cast<const char*>(digest), 4));
  }

 private:
  gcry_md_hd_t hash_ = nullptr;
};

// One hash object for each thread: the handle holds the state of a running hash, so two threads
// must not share it, and opening one for each line would be waste.
LineCheck& Checker() {
  thread_local LineCheck check;
  return check;
}

}  // namespace

// `text` holds the line from `start` on without its closing brace, which is added here with the
// check: {"doc":"7" becomes {"doc":"7","c":"<8 digits>"} and a line feed. The check is worked out
// before anything is appended, so it covers neither itself nor the brace. It is returned because
// the checks of later lines may take it as part of their seed.
std::string SealLine(std::string& text, size_t start, std::string_view seed) {
  std::string check = Checker().Of(seed, std::string_view(text).substr(start));
  text += ",\"c\":\"";
  text += check;
  text += "\"}\n";
  return check;
}

// Tests a line given without its line feed. The tail is 16 bytes: six of ,"c":" then eight digits,
// then "} at position 14. What stands before it is hashed after `seed`, just as SealLine did, so a
// wrong seed fails a sound line too. `check` is written only on success.
bool LineChecks(std::string_view line, std::string_view seed, std::string* check) {
  // At least one byte must stand before the tail; this also keeps the subtractions below from
  // wrapping round on a short line.
  if (line.size() < kCheckTail + 1) return false;
  const std::string_view tail = line.substr(line.size() - kCheckTail);
  if (tail.substr(0, 6) != ",\"c\":\"" || tail.substr(14) != "\"}") return false;
  const std::string_view written = tail.substr(6, 8);
  const std::string made = Checker().Of(seed, line.substr(0, line.size() - kCheckTail));
  if (written != made) return false;
  if (check) *check = made;
  return true;
}

// The order of the tests matters: is_number is true of integers as well, so integers are taken
// first and stay integers. They are cut to 32 bits, so 4294967297 reads as 1. Anything that is no
// field value throws, as does a date whose "d" is not a number.
Variant ValueOfJson(const json& value) {
  if (value.is_null()) return Variant();
  if (value.is_boolean()) return Variant(value.get<bool>());
  if (value.is_number_integer()) return Variant(value.get<int32_t>());
  if (value.is_number()) return Variant(value.get<double>());
  if (value.is_string()) return Variant(value.get<std::string>());
  if (value.is_object() && value.contains("d"))
    return Variant(SdoDate{value.at("d").get<int32_t>()});
  throw json::type_error::create(302, "not a field value", &value);
}

// Reads the UTC start time from the first 16 characters of a run's name: 20261218T211110Z gives 18
// December 2026, 21:11:10. What follows the Z is not looked at.
std::optional<system_clock::time_point> StartOfRunName(const std::string& name) {
  if (name.size() < 16 || name[8] != 'T' || name[15] != 'Z') return std::nullopt;
  // With every position known to be a digit, std::stoi below cannot throw.
  for (size_t i : {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14}) {
    if (name[i] < '0' || name[i] > '9') return std::nullopt;
  }
  auto number = [&](size_t at, size_t length) { return std::stoi(name.substr(at, length)); };
  const std::chrono::year_month_day day{std::chrono::year(number(0, 4)),
                                        std::chrono::month(static_cast<unsigned>(number(4, 2))),
                                        std::chrono::day(static_cast<unsigned>(number(6, 2)))};
  // Refuses dates the calendar does not have, such as 20260230.
  if (!day.ok()) return std::nullopt;
  return std::chrono::sys_days(day) + std::chrono::hours(number(9, 2)) +
         std::chrono::minutes(number(11, 2)) + std::chrono::seconds(number(13, 2));
}

// Both the extension and a start time in the name are asked for, so other files lying in the
// folder are not taken for journals.
bool IsJournalFile(const fs::path& path) {
  return path.extension() == kExtension && StartOfRunName(Utf8OfPath(path.stem())).has_value();
}

// A run line without the key means SHA-256. No value means that a form is named but cannot be
// told, which a caller must keep apart from the default.
std::optional<FingerprintForm> RunLinePrintForm(const json& value) {
  if (!value.is_object() || !value.contains(kPrintKey)) return FingerprintForm::kSha256;
  const json& name = value.at(kPrintKey);
  if (!name.is_string()) return std::nullopt;
  return FingerprintFormNamed(name.get<std::string>());
}

// Throws when one of the five texts is missing or is not a text. A print form that cannot be told
// becomes SHA-256 here; only RunLinePrintForm itself shows the difference.
JournalRunHeader RunHeaderOf(const json& value) {
  return JournalRunHeader{
      value.at("run"),  value.at("when"),
      value.at("user"), value.at("kind"),
      value.at("mode"), RunLinePrintForm(value).value_or(FingerprintForm::kSha256)};
}

// The format version when this code can read it, else 0. A version that is missing, negative, a
// text or written with a fraction counts as 0 as well.
int RunLineVersion(const json& value) {
  if (!value.is_object()) return 0;
  const auto found = value.find("journal");
  if (found == value.end() || !found->is_number_unsigned()) return 0;
  const uint64_t version = found->get<uint64_t>();
  return version >= kUncheckedFormat && version <= kFormatVersion ? static_cast<int>(version) : 0;
}

// The counterpart of RunLineVersion: not 0 only for a version above kFormatVersion, so that a file
// in a later format can be told from a damaged one. For one value at most one of the two functions
// gives a version. The upper limit keeps the cast to int within range.
int LaterVersionOf(const json& value) {
  if (!value.is_object()) return 0;
  const auto found = value.find("journal");
  if (found == value.end() || !found->is_number_unsigned()) return 0;
  const uint64_t version = found->get<uint64_t>();
  return version > kFormatVersion && version <= INT32_MAX ? static_cast<int>(version) : 0;
}

// Turns a key of a line of changes into a position: 0 to fields - 1 for a value, `fields` itself
// for the line's text. With 20 fields, "14" gives 14, kCompactTextKey gives 20, and "20", "014"
// and "" give nothing. Callers tell the text by comparing the result with the count.
std::optional<size_t> CompactLineKey(std::string_view key, size_t fields) {
  if (key == kCompactTextKey) return fields;
  // Nine digits at most keep the sum below from overflowing, and refusing leading zeros leaves
  // each position a single spelling.
  if (key.empty() || key.size() > 9 || (key[0] == '0' && key.size() > 1)) return std::nullopt;
  size_t position = 0;
  for (const char c : key) {
    if (c < '0' || c > '9') return std::nullopt;
    position = position * 10 + static_cast<size_t>(c - '0');
  }
  if (position >= fields) return std::nullopt;
  return position;
}

// Empty for a kind that is not known, which makes NumberProblem pass the entry without a
// comparison.
std::string NumberFieldOf(std::string_view kind) {
  const std::optional<DocumentKind> of = DocumentKindOfCode(kind);
  return of ? std::string(of->numberField) : "";
}

// Guards against an entry whose form belongs to another document: the number in the recorded
// header must match the entry's own. Returns "" when they agree, else the reason as text. The two
// are compared through NumberValue and not as texts, and an empty recorded number is refused
// whatever that comparison says.
std::string NumberProblem(const JournalEntry& entry, const std::string& numberField) {
  if (numberField.empty()) return "";
  for (size_t i = 0; i < entry.before.headerFields.size(); ++i) {
    if (entry.before.headerFields[i] != numberField) continue;
    // headerFields and header run in parallel; the decoders refuse an entry where their counts
    // differ, and this index relies on that.
    const std::string recorded = entry.before.header[i].AsText();
    if (NumberValue(recorded) == NumberValue(entry.number) && !recorded.empty()) return "";
    return "it records document " + recorded + " as document " + entry.number;
  }
  return "it records no " + numberField;
}

// Throws a json exception for a missing part, a wrong type or a count that does not match the
// names. The names come from the caller because an entry line leaves them out.
JournalEntry EntryOfJson(const json& value, const std::vector<std::string>& headerFields,
                         const std::vector<std::string>& lineFields) {
  JournalEntry entry;
  entry.number = value.at("doc");
  entry.afterFingerprint = value.at("after");
  entry.before.headerFields = headerFields;
  for (const json& field : value.at("h")) entry.before.header.push_back(ValueOfJson(field));
  const json& lines = value.at("l");
  // A document without lines keeps no line field names either. The names are part of a form's
  // equality and fingerprint, so the other decoders do the same.
  if (!lines.empty()) entry.before.lineFields = lineFields;
  for (const json& line : lines) {
    if (line.is_object()) {
      // What changed since the line before; the first line has none before it.
      if (entry.before.lines.empty())
        throw json::other_error::create(501, "a first line of changes", &value);
      // Starts as a full copy of the line before, text included; a key that is not given keeps the
      // earlier value. Each line's count was tested before it was stored, so the positions below
      // are within `fields`.
      DocumentForm::Line read = entry.before.lines.back();
      for (const auto& [key, given] : line.items()) {
        const std::optional<size_t> at = CompactLineKey(key, lineFields.size());
        if (!at) throw json::other_error::create(501, "a line names no field", &value);
        if (*at == lineFields.size()) {
          read.text = given.get<std::string>();
        } else {
          read.fields[*at] = ValueOfJson(given);
        }
      }
      entry.before.lines.push_back(std::move(read));
      continue;
    }
    // A line's text comes last: a line of no values is damage, not a text.
    if (!line.is_array() || line.empty())
      throw json::other_error::create(501, "a line holds no values", &value);
    DocumentForm::Line read;
    for (size_t i = 0; i + 1 < line.size(); ++i) read.fields.push_back(ValueOfJson(line[i]));
    read.text = line.back().get<std::string>();
    if (read.fields.size() != lineFields.size())
      throw json::other_error::create(501, "line values do not match the names", &value);
    entry.before.lines.push_back(std::move(read));
  }
  if (entry.before.header.size() != headerFields.size())
    throw json::other_error::create(501, "header values do not match the names", &value);
  return entry;
}

// Finds the document's number for lines that may be damaged, without parsing them: {"doc":"115",
// gives "115". Anything but one to twelve digits between the quotes gives "", so garbage is not
// reported as a document.
std::string NumberAtStart(std::string_view line) {
  const size_t open = kDocumentKey.size() + 1;
  if (!StartsWith(line, kDocumentKey) || line.size() < open || line[open - 1] != '"') return "";
  const size_t close = line.find('"', open);
  if (close == std::string_view::npos || close - open > 12) return "";
  const std::string_view digits = line.substr(open, close - open);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return "";
  return std::string(digits);
}

// The entry's sequence number, which stands right before the check: a line ending in ,"n":12 and
// its check gives 12. The last "n" of the line is taken, and digits must fill all the space up to
// the check. 0 stands for none, or for a number too large for 64 bits.
uint64_t SequenceOf(std::string_view line) {
  if (line.size() < kCheckTail) return 0;
  const std::string_view body = line.substr(0, line.size() - kCheckTail);
  const size_t at = body.rfind(",\"n\":");
  if (at == std::string_view::npos) return 0;
  uint64_t n = 0;
  const auto read = std::from_chars(body.data() + at + 5, body.data() + body.size(), n);
  return read.ec == std::errc() && read.ptr == body.data() + body.size() ? n : 0;
}

// Looks only at the shape of the ending and not at whether the check is right: it tells a whole
// line with a wrong check from one that has no check. Unlike LineChecks it takes capital digits
// too.
bool EndsWithCheck(std::string_view line) {
  if (line.size() < kCheckTail) return false;
  const std::string_view tail = line.substr(line.size() - kCheckTail);
  if (tail.substr(0, 6) != ",\"c\":\"" || tail.substr(14) != "\"}") return false;
  return tail.substr(6, 8).find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

// A "stored" line begins with the document's number as well, so the key after it decides. Within a
// text these bytes cannot occur, since a quote in a JSON text is escaped.
bool LooksLikeEntry(std::string_view line) {
  return StartsWith(line, kDocumentKey) && line.find("\",\"after\":\"") != std::string_view::npos &&
         line.find("\",\"stored\":\"") == std::string_view::npos;
}

namespace {

// Builds an entry from the parser's events as EntryOfJson builds it from the
// parsed value: "doc" and "after" texts, "h" the header's values, "l" the
// lines, each its values then its text, or what changed since the line
// before; a value null, a boolean, a number (an integer as 32 bits), a
// text or a date {"d": day}. Other keys are passed over; a key given twice
// counts as its last.
class EntrySax : public json::json_sax_t {
 public:
  // lineCount is the number of line field names in force. Lines of changes need it while the
  // parser runs, to place their keys; the other lines are counted in Entry.
  explicit EntrySax(size_t lineCount) : lineCount_(lineCount) {}
  bool null() override { return Scalar(Variant()); }
  bool boolean(bool value) override { return Scalar(Variant(value)); }
  // Cut to 32 bits as ValueOfJson does, so that both ways of reading give the same value.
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
      // A text as the value of "h" or "l" stops the parse; under an unknown key, such as the
      // check's, it is passed over.
      return key_ == Key::kOther;
    }
    return Value(Variant(std::move(value)), true);
  }
  bool binary(json::binary_t&) override { return false; }

  bool start_object(std::size_t) override {
    // Within a value passed over only the depth is counted, so that the matching end event is
    // found.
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
      // One place for each field and a last one for the text, the position CompactLineKey gives
      // for it.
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
      // A repeated "d" starts afresh, so the last one decides.
      if (dateKeyIsDay_) hasDay_ = dayBad_ = false;
      return true;
    }
    // key_ is left alone here: it must stay kLines, or InValues would refuse the values that
    // follow.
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
      // An object or array given as a value is bad, but refused only when the line ends, since the
      // same key may come again with a proper value. Depth 3 leaves out one nested in a date,
      // where the depth is 4 and the date's own end decides.
      if (--skip_ == 0 && compact_ && depth_ == 3) given_[position_] = Given::kBad;
      return true;
    }
    if (date_) {
      // Both are put back before Value is called: it would otherwise take the finished date for a
      // text inside a date, and InValues would see the wrong depth.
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
      // Tested at the line's end and not on arrival, because a later text under the same key
      // replaces a value that is no text.
      if (given_[lineCount_] == Given::kYes) {
        if (!text_.IfText()) return false;
        lines_.back().text = std::move(*text_.IfText());
      }
      return true;
    }
    // Set only by the end of the entry's own object, so Entry gives nothing for a line cut short.
    done_ = depth_ == 1;
    depth_ = 0;
    return true;
  }
  bool start_array(std::size_t) override {
    if (skip_) return ++skip_, true;
    if (date_) return DayPassedOver();
    // An array in a line of changes can be made good by a later key, so the parse goes on; in an
    // ordinary line it falls through to the refusal at the end.
    if (compact_) {
      // No value: passed over, and refused unless the key is given again.
      skip_ = 1;
      return true;
    }
    if (depth_ == 1) {
      if (key_ == Key::kHeader) {
        // A second "h" throws away the values of the first, and "l" below does the same: the last
        // one counts.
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
      // The text was added to the fields like any other value and is now taken off again:
      // [5,"^^C","note"] leaves the fields 5 and "^^C" and the text "note". [] and [5] are
      // refused, having no text at the end.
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
    // The parts are moved out below, so this is for one call after the parse. The counts are
    // compared here because the parser's events alone do not tell how many names are in force.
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
  // True where a field's value may stand: directly in "h", or in a line of "l", be it an array or
  // a line of changes.
  bool InValues() const {
    return (depth_ == 2 && key_ == Key::kHeader) || (depth_ == 3 && key_ == Key::kLines);
  }
  bool Scalar(Variant value) {
    if (skip_) return true;
    if (date_) {
      // Keys of a date other than "d" are passed over.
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
    // Directly in the entry only an unknown key may hold a value that is no text, as the sequence
    // number "n" does; {"doc":7} stops the parse.
    if (depth_ == 1) return key_ == Key::kOther;
    return Value(std::move(value), false);
  }
  // An object or array in a date, passed over; as its day, no number.
  bool DayPassedOver() {
    if (dateKeyIsDay_) dayBad_ = true;
    skip_ = 1;
    return true;
  }
  // `text` says whether the value came as a text; end_array needs it to know whether the line's
  // last value can be its text.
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
      // Overwrites an earlier kBad of the same position: the value given last decides.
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
  // Keeps pointers into the line, so its bytes must outlive the reader.
  explicit WrittenEntry(std::string_view line) : at_(line.data()), end_(line.data() + line.size()) {}

  // False does not mean damage, only that the parser has to decide. The values are not counted
  // against the names here; DecodeEntryLine does that once the line is read.
  bool Read(JournalEntry& entry, size_t headerCount, size_t lineCount) {
    if (!Take("{\"doc\":") || !Text(entry.number) || !Take(",\"after\":") ||
        !Text(entry.afterFingerprint) || !Take(",\"h\":["))
      return false;
    std::vector<Variant>& header = entry.before.header;
    header.reserve(headerCount);
    // An empty list is taken first, because the loop expects at least one value.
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
          // In a do loop this goes to the condition, so the comma after a line of changes is taken
          // as after any other line.
          continue;
        }
        if (!Take("[")) return false;
        DocumentForm::Line& line = entry.before.lines.emplace_back();
        line.fields.reserve(lineCount);
        for (;;) {
          // Whether a text is a field or the line's own shows only by what follows it: in
          // [1,"A","note"] the comma after "A" makes it a field, the bracket after "note" makes it
          // the text. A line that ends in anything but a text fails and goes to the parser.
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
      // Take has passed the opening quote, which Text expects to find, so one step back. The
      // digits are read but not compared: that is the work of LineChecks.
      --at_;
      if (!Text(check)) return false;
    }
    return Take("}") && at_ == end_;
  }

 private:
  // A line of what changed since the line before, its keys rising, as the
  // writer writes it: {"1":"text","14":"^^C","t":""}.
  bool Changes(std::vector<DocumentForm::Line>& lines, size_t count) {
    // A first line of changes, or one after a line of another width, has nothing sound to build
    // on.
    if (lines.empty() || lines.back().fields.size() != count) return false;
    DocumentForm::Line line = lines.back();
    // Past the brace the caller has seen.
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
        // Rising keys rule out a repeated one: after "1" the least allowed is 2, so a second "1"
        // fails here and the parser applies its rule that the last counts. The text has the
        // highest position, so nothing can follow it.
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
  // Moves on only when the whole of `text` is there, so callers can try one form after another
  // from the same place.
  bool Take(std::string_view text) {
    if (static_cast<size_t>(end_ - at_) < text.size() ||
        std::memcmp(at_, text.data(), text.size()) != 0)
      return false;
    at_ += text.size();
    return true;
  }
  // Copies the bytes between the quotes as they are, which is right only without escapes; a
  // backslash or a control character gives the line up. After a failure at_ may stand inside the
  // text, so the caller must stop too.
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
      // Past the end a byte reads as 0, which fails the range test below, so a character cut off
      // by the line's end is refused without reading beyond it.
      return at_ + i < end_ ? static_cast<unsigned char>(at_[i]) : 0u;
    };
    const unsigned lead = byte(0);
    // The range of the second byte, narrowed for four lead bytes. E0 80 80 is an overlong form and
    // fails since low is A0; ED A0 80 is a surrogate and fails since high is 9F.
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
  // The first character settles the kind, with no second try: a failure gives the whole line to
  // the parser.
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
        // A day written with a fraction or an exponent is a double here and is left to the parser.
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
    // A zero ends the whole part: of 012 only the 0 is taken, and the caller then fails on the 1,
    // where it expects a comma or a bracket.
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
    // The narrowing matches EntrySax: 4294967297 becomes 1 on both ways.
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
      // A number out of a double's range, such as 1e999, is not taken here but left to the parser.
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

// Gives no entry for a line that does not parse, lacks a part or does not fit the names. The field
// names must be those in force at this line, since they alone say what each value is.
std::optional<JournalEntry> DecodeEntryLine(std::string_view line,
                                            const std::vector<std::string>& headerFields,
                                            const std::vector<std::string>& lineFields) {
  {
    // The inner block drops a half-filled entry before the parser starts afresh.
    JournalEntry entry;
    if (WrittenEntry(line).Read(entry, headerFields.size(), lineFields.size())) {
      // The line was read in full, so a wrong count is final: the parser would find the same
      // values.
      if (entry.before.header.size() != headerFields.size()) return std::nullopt;
      for (const DocumentForm::Line& each : entry.before.lines) {
        if (each.fields.size() != lineFields.size()) return std::nullopt;
      }
      entry.before.headerFields = headerFields;
      if (!entry.before.lines.empty()) entry.before.lineFields = lineFields;
      return entry;
    }
  }
  // The slower way, for lines that are sound JSON but not in the writer's exact form, such as ones
  // with escapes, spaces or keys in another order.
  EntrySax sax(lineFields.size());
  if (!json::sax_parse(line.begin(), line.end(), &sax)) return std::nullopt;
  return sax.Entry(headerFields, lineFields);
}

// Reads the document and the fingerprint of the stored form from the start of an entry line,
// without decoding the form itself. On false both outputs are left as they were. Neither is tested
// for being digits.
bool EntryPrefix(std::string_view line, std::string& number, std::string& after) {
  // The writer writes both as texts that need no escape: {"doc":"7","after":"...
  const size_t open = kDocumentKey.size() + 1;
  if (!StartsWith(line, kDocumentKey) || line.size() < open || line[open - 1] != '"') return false;
  const size_t close = line.find('"', open);
  if (close == std::string_view::npos) return false;
  const std::string_view digits = line.substr(open, close - open);
  // The bytes are taken as they stand, so an escape would give a wrong number.
  if (digits.find('\\') != std::string_view::npos) return false;
  const size_t key = close + 1;
  if (line.substr(key, kAfterKey.size()) != kAfterKey) return false;
  const size_t print = key + kAfterKey.size() + 1;
  // `print` is the first of the fingerprint's 32 characters; with the closing quote 33 bytes must
  // follow, and the quotes on both sides fix the length at exactly 32.
  if (line.size() < print + 33 || line[print - 1] != '"' || line[print + 32] != '"') return false;
  number.assign(digits);
  after.assign(line.substr(print, 32));
  return true;
}

}  // namespace journal_codec

namespace {

std::string TwoDigits(unsigned value) {
  char text[3];
  // The remainder keeps the result to two digits, which with the ending zero fill the buffer.
  std::snprintf(text, sizeof text, "%02u", value % 100);
  return text;
}

struct CivilTime {
  std::chrono::year_month_day day;
  std::chrono::hh_mm_ss<std::chrono::seconds> time;
};

// Splits a time into its UTC date and time of day. floor and not a plain cast, so that times
// before 1970 come out right too: one second before it is 31 December 1969, 23:59:59.
CivilTime CivilOf(system_clock::time_point when) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(when);
  const auto day = std::chrono::floor<std::chrono::days>(seconds);
  return CivilTime{std::chrono::year_month_day(day), std::chrono::hh_mm_ss(seconds - day)};
}

// The year is not padded: IsoTime, and StartOfRunName by way of the run's name, count on its
// having four digits.
std::string DateDigits(const CivilTime& t) {
  return std::to_string(static_cast<int>(t.day.year())) +
         TwoDigits(static_cast<unsigned>(t.day.month())) +
         TwoDigits(static_cast<unsigned>(t.day.day()));
}

// Cuts the eight digits apart: 20261218 with the time 21:11:10 gives 2026-12-18T21:11:10Z.
std::string IsoTime(system_clock::time_point when) {
  const CivilTime t = CivilOf(when);
  const std::string d = DateDigits(t);
  return d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2) + "T" +
         TwoDigits(static_cast<unsigned>(t.time.hours().count())) + ":" +
         TwoDigits(static_cast<unsigned>(t.time.minutes().count())) + ":" +
         TwoDigits(static_cast<unsigned>(t.time.seconds().count())) + "Z";
}

}  // namespace

// The first 16 characters must keep the layout StartOfRunName reads, or IsJournalFile would no
// longer know the run's file.
std::string NewRunName(system_clock::time_point when) {
  const CivilTime t = CivilOf(when);
  std::random_device random;
  std::uniform_int_distribution<uint32_t> digits(0, 0xFFF);
  // The microsecond within the second, then random digits: the names of one
  // computer's runs sort in the order they started, even within a second.
  const auto micro = std::chrono::duration_cast<std::chrono::microseconds>(
      when - std::chrono::floor<std::chrono::seconds>(when));
  // Eight digits and the ending zero. The largest microsecond, 999999, is F423F and fits five
  // digits; both numbers are padded with zeros, so names sort as texts in the order of time.
  // Microsecond 255 with the random number 26 gives 000ff01a.
  char suffix[9];
  std::snprintf(suffix, sizeof suffix, "%05x%03x", static_cast<unsigned>(micro.count()),
                static_cast<unsigned>(digits(random)));
  return DateDigits(t) + "T" + TwoDigits(static_cast<unsigned>(t.time.hours().count())) +
         TwoDigits(static_cast<unsigned>(t.time.minutes().count())) +
         TwoDigits(static_cast<unsigned>(t.time.seconds().count())) + "Z-" + suffix;
}

JournalRunHeader MakeRunHeader(system_clock::time_point when, std::string user, std::string kind,
                               std::string mode) {
  // The name and the time come from the same `when`, so the two agree to the second.
  return JournalRunHeader{NewRunName(when), IsoTime(when), std::move(user), std::move(kind),
                          std::move(mode)};
}

}  // namespace kitspan
