#include "engine/journal_codec.h"

#include <gcrypt.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <new>
#include <random>
#include <system_error>

#include "lib/crypto_library.h"
#include "lib/number.h"
#include "lib/file.h"
#include "lib/text.h"
#include "sage/document_kind.h"

namespace kitspan {

namespace fs = std::filesystem;
using std::chrono::system_clock;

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
    StartCryptoLibrary();
    if (gcry_md_open(&hash_, GCRY_MD_CRC32, 0) != 0) throw std::bad_alloc();
  }
  ~LineCheck() { gcry_md_close(hash_); }
  LineCheck(const LineCheck&) = delete;
  LineCheck& operator=(const LineCheck&) = delete;
  // Eight hexadecimal digits.
  std::string Of(std::string_view seed, std::string_view bytes) {
    gcry_md_reset(hash_);
    gcry_md_write(hash_, seed.data(), seed.size());
    gcry_md_write(hash_, bytes.data(), bytes.size());
    const unsigned char* digest = gcry_md_read(hash_, GCRY_MD_CRC32);
    return HexText(std::string_view(reinterpret_cast<const char*>(digest), 4));
  }

 private:
  gcry_md_hd_t hash_ = nullptr;
};

LineCheck& Checker() {
  thread_local LineCheck check;
  return check;
}

}  // namespace

std::string SealLine(std::string& text, size_t start, std::string_view seed) {
  std::string check = Checker().Of(seed, std::string_view(text).substr(start));
  text += ",\"c\":\"";
  text += check;
  text += "\"}\n";
  return check;
}

bool LineChecks(std::string_view line, std::string_view seed, std::string* check) {
  if (line.size() < kCheckTail + 1) return false;
  const std::string_view tail = line.substr(line.size() - kCheckTail);
  if (tail.substr(0, 6) != ",\"c\":\"" || tail.substr(14) != "\"}") return false;
  const std::string_view written = tail.substr(6, 8);
  const std::string made = Checker().Of(seed, line.substr(0, line.size() - kCheckTail));
  if (written != made) return false;
  if (check) *check = made;
  return true;
}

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

std::optional<system_clock::time_point> StartOfRunName(const std::string& name) {
  if (name.size() < 16 || name[8] != 'T' || name[15] != 'Z') return std::nullopt;
  for (size_t i : {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14}) {
    if (name[i] < '0' || name[i] > '9') return std::nullopt;
  }
  auto number = [&](size_t at, size_t length) { return std::stoi(name.substr(at, length)); };
  const std::chrono::year_month_day day{std::chrono::year(number(0, 4)),
                                        std::chrono::month(static_cast<unsigned>(number(4, 2))),
                                        std::chrono::day(static_cast<unsigned>(number(6, 2)))};
  if (!day.ok()) return std::nullopt;
  return std::chrono::sys_days(day) + std::chrono::hours(number(9, 2)) +
         std::chrono::minutes(number(11, 2)) + std::chrono::seconds(number(13, 2));
}

bool IsJournalFile(const fs::path& path) {
  return path.extension() == kExtension && StartOfRunName(Utf8OfPath(path.stem())).has_value();
}

std::optional<FingerprintForm> RunLinePrintForm(const json& value) {
  if (!value.is_object() || !value.contains(kPrintKey)) return FingerprintForm::kSha256;
  const json& name = value.at(kPrintKey);
  if (!name.is_string()) return std::nullopt;
  return FingerprintFormNamed(name.get<std::string>());
}

JournalRunHeader RunHeaderOf(const json& value) {
  return JournalRunHeader{
      value.at("run"),  value.at("when"),
      value.at("user"), value.at("kind"),
      value.at("mode"), RunLinePrintForm(value).value_or(FingerprintForm::kSha256)};
}

int RunLineVersion(const json& value) {
  if (!value.is_object()) return 0;
  const auto found = value.find("journal");
  if (found == value.end() || !found->is_number_unsigned()) return 0;
  const uint64_t version = found->get<uint64_t>();
  return version >= kUncheckedFormat && version <= kFormatVersion ? static_cast<int>(version) : 0;
}

int LaterVersionOf(const json& value) {
  if (!value.is_object()) return 0;
  const auto found = value.find("journal");
  if (found == value.end() || !found->is_number_unsigned()) return 0;
  const uint64_t version = found->get<uint64_t>();
  return version > kFormatVersion && version <= INT32_MAX ? static_cast<int>(version) : 0;
}

std::optional<size_t> CompactLineKey(std::string_view key, size_t fields) {
  if (key == kCompactTextKey) return fields;
  if (key.empty() || key.size() > 9 || (key[0] == '0' && key.size() > 1)) return std::nullopt;
  size_t position = 0;
  for (const char c : key) {
    if (c < '0' || c > '9') return std::nullopt;
    position = position * 10 + static_cast<size_t>(c - '0');
  }
  if (position >= fields) return std::nullopt;
  return position;
}

std::string NumberFieldOf(std::string_view kind) {
  const std::optional<DocumentKind> of = DocumentKindOfCode(kind);
  return of ? std::string(of->numberField) : "";
}

std::string NumberProblem(const JournalEntry& entry, const std::string& numberField) {
  if (numberField.empty()) return "";
  for (size_t i = 0; i < entry.before.headerFields.size(); ++i) {
    if (entry.before.headerFields[i] != numberField) continue;
    const std::string recorded = entry.before.header[i].AsText();
    if (NumberValue(recorded) == NumberValue(entry.number) && !recorded.empty()) return "";
    return "it records document " + recorded + " as document " + entry.number;
  }
  return "it records no " + numberField;
}

JournalEntry EntryOfJson(const json& value, const std::vector<std::string>& headerFields,
                         const std::vector<std::string>& lineFields) {
  JournalEntry entry;
  entry.number = value.at("doc");
  entry.afterFingerprint = value.at("after");
  entry.before.headerFields = headerFields;
  for (const json& field : value.at("h")) entry.before.header.push_back(ValueOfJson(field));
  const json& lines = value.at("l");
  if (!lines.empty()) entry.before.lineFields = lineFields;
  for (const json& line : lines) {
    if (line.is_object()) {
      // What changed since the line before; the first line has none before it.
      if (entry.before.lines.empty())
        throw json::other_error::create(501, "a first line of changes", &value);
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

std::string NumberAtStart(std::string_view line) {
  const size_t open = kDocumentKey.size() + 1;
  if (!StartsWith(line, kDocumentKey) || line.size() < open || line[open - 1] != '"') return "";
  const size_t close = line.find('"', open);
  if (close == std::string_view::npos || close - open > 12) return "";
  const std::string_view digits = line.substr(open, close - open);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return "";
  return std::string(digits);
}

uint64_t SequenceOf(std::string_view line) {
  if (line.size() < kCheckTail) return 0;
  const std::string_view body = line.substr(0, line.size() - kCheckTail);
  const size_t at = body.rfind(",\"n\":");
  if (at == std::string_view::npos) return 0;
  uint64_t n = 0;
  const auto read = std::from_chars(body.data() + at + 5, body.data() + body.size(), n);
  return read.ec == std::errc() && read.ptr == body.data() + body.size() ? n : 0;
}

bool EndsWithCheck(std::string_view line) {
  if (line.size() < kCheckTail) return false;
  const std::string_view tail = line.substr(line.size() - kCheckTail);
  if (tail.substr(0, 6) != ",\"c\":\"" || tail.substr(14) != "\"}") return false;
  return tail.substr(6, 8).find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

bool LooksLikeEntry(std::string_view line) {
  return StartsWith(line, kDocumentKey) && line.find("\",\"after\":\"") != std::string_view::npos &&
         line.find("\",\"stored\":\"") == std::string_view::npos;
}

bool EntryPrefix(std::string_view line, std::string& number, std::string& after) {
  // The writer writes both as texts that need no escape: {"doc":"7","after":"...
  const size_t open = kDocumentKey.size() + 1;
  if (!StartsWith(line, kDocumentKey) || line.size() < open || line[open - 1] != '"') return false;
  const size_t close = line.find('"', open);
  if (close == std::string_view::npos) return false;
  const std::string_view digits = line.substr(open, close - open);
  if (digits.find('\\') != std::string_view::npos) return false;
  const size_t key = close + 1;
  if (line.substr(key, kAfterKey.size()) != kAfterKey) return false;
  const size_t print = key + kAfterKey.size() + 1;
  if (line.size() < print + 33 || line[print - 1] != '"' || line[print + 32] != '"') return false;
  number.assign(digits);
  after.assign(line.substr(print, 32));
  return true;
}

}  // namespace journal_codec

namespace {

std::string TwoDigits(unsigned value) {
  char text[3];
  std::snprintf(text, sizeof text, "%02u", value % 100);
  return text;
}

struct CivilTime {
  std::chrono::year_month_day day;
  std::chrono::hh_mm_ss<std::chrono::seconds> time;
};

CivilTime CivilOf(system_clock::time_point when) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(when);
  const auto day = std::chrono::floor<std::chrono::days>(seconds);
  return CivilTime{std::chrono::year_month_day(day), std::chrono::hh_mm_ss(seconds - day)};
}

std::string DateDigits(const CivilTime& t) {
  return std::to_string(static_cast<int>(t.day.year())) +
         TwoDigits(static_cast<unsigned>(t.day.month())) +
         TwoDigits(static_cast<unsigned>(t.day.day()));
}

std::string IsoTime(system_clock::time_point when) {
  const CivilTime t = CivilOf(when);
  const std::string d = DateDigits(t);
  return d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2) + "T" +
         TwoDigits(static_cast<unsigned>(t.time.hours().count())) + ":" +
         TwoDigits(static_cast<unsigned>(t.time.minutes().count())) + ":" +
         TwoDigits(static_cast<unsigned>(t.time.seconds().count())) + "Z";
}

}  // namespace

std::string NewRunName(system_clock::time_point when) {
  const CivilTime t = CivilOf(when);
  std::random_device random;
  std::uniform_int_distribution<uint32_t> digits(0, 0xFFF);
  // The microsecond within the second, then random digits: the names of one
  // computer's runs sort in the order they started, even within a second.
  const auto micro = std::chrono::duration_cast<std::chrono::microseconds>(
      when - std::chrono::floor<std::chrono::seconds>(when));
  char suffix[9];
  std::snprintf(suffix, sizeof suffix, "%05x%03x", static_cast<unsigned>(micro.count()),
                static_cast<unsigned>(digits(random)));
  return DateDigits(t) + "T" + TwoDigits(static_cast<unsigned>(t.time.hours().count())) +
         TwoDigits(static_cast<unsigned>(t.time.minutes().count())) +
         TwoDigits(static_cast<unsigned>(t.time.seconds().count())) + "Z-" + suffix;
}

JournalRunHeader MakeRunHeader(system_clock::time_point when, std::string user, std::string kind,
                               std::string mode) {
  return JournalRunHeader{NewRunName(when), IsoTime(when), std::move(user), std::move(kind),
                          std::move(mode)};
}

}  // namespace kitspan
