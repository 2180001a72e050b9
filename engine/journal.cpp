#include "engine/journal.h"

#include <gcrypt.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <nlohmann/json.hpp>
#include <random>
#include <system_error>
#include <type_traits>
#include <unordered_set>
#include <utility>

#include "lib/crypto_library.h"
#include "lib/number.h"
#include "lib/text.h"
#include "sage/document_kind.h"

namespace kitspan {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;
using std::chrono::system_clock;

// Version 2 ends every line with a check ("c") and numbers its entries
// ("n"); version 1 files, of earlier versions, are read unchecked.
constexpr int kFormatVersion = 2;
constexpr int kUncheckedFormat = 1;
constexpr const char* kExtension = ".jsonl";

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

// `,"c":"` 8 digits `"}`: the end of every checked line.
constexpr size_t kCheckTail = 16;

// Ends the line begun at `start` of `text` (its closing brace not yet
// written) with its check and the newline; returns the check.
std::string SealLine(std::string& text, size_t start, std::string_view seed) {
  std::string check = Checker().Of(seed, std::string_view(text).substr(start));
  text += ",\"c\":\"";
  text += check;
  text += "\"}\n";
  return check;
}

// The check a checked line carries, when it ends as SealLine ends it, and
// whether it matches the line's bytes before it.
bool LineChecks(std::string_view line, std::string_view seed, std::string* check = nullptr) {
  if (line.size() < kCheckTail + 1) return false;
  const std::string_view tail = line.substr(line.size() - kCheckTail);
  if (tail.substr(0, 6) != ",\"c\":\"" || tail.substr(14) != "\"}") return false;
  const std::string_view written = tail.substr(6, 8);
  const std::string made = Checker().Of(seed, line.substr(0, line.size() - kCheckTail));
  if (written != made) return false;
  if (check) *check = made;
  return true;
}

// Values keep their kind, so that a document put back gets the same
// variants it was read with: a date is {"d": day number}.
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

// Entries are written straight into their text, without a JSON tree: a run
// writes one per document. Texts that are not UTF-8 are refused (false), as
// the reader could not give them back as they were.
bool AppendJsonText(std::string& out, std::string_view text) {
  out += '"';
  // Characters that go out as they are, checked UTF-8 sequences among
  // them, are copied a run at a time.
  size_t run = 0;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    if (c < 0x80) {
      out.append(text.data() + run, i - run);
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
          }
      }
      run = ++i;
      continue;
    }
    // One UTF-8 sequence, checked as the JSON reader checks it.
    size_t length = 0;
    uint32_t code = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      code = c & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (length == 4 && (code < 0x10000 || code > 0x10FFFF))) {
      return false;
    }
    i += length;
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
  return true;
}

// A number with a fraction keeps its point ("4.0"), so that it reads back as
// a number of that kind; the shortest digits that read back to the same
// number. Numbers JSON cannot hold are written as null, as the tree writer
// did.
void AppendJsonDouble(std::string& out, double number) {
  if (!std::isfinite(number)) {
    out += "null";
    return;
  }
  if (number == 0 && !std::signbit(number)) {
    out += "0.0";
    return;
  }
  // Most amounts are whole or have two decimals: written from their cents
  // when those give the number back exactly, as reading the text does.
  // Minus zero keeps its sign the slower way.
  if (const double cents = number * 100; std::fabs(cents) < 1e15 &&
                                         cents == std::nearbyint(cents) &&
                                         !(number == 0 && std::signbit(number))) {
    const auto whole = static_cast<int64_t>(cents);
    if (static_cast<double>(whole) / 100 == number) {
      char digits[24];
      char* end = digits;
      if (whole < 0) *end++ = '-';
      const uint64_t size = static_cast<uint64_t>(whole < 0 ? -whole : whole);
      end = std::to_chars(end, digits + sizeof digits, size / 100).ptr;
      const uint64_t fraction = size % 100;
      *end++ = '.';
      *end++ = static_cast<char>('0' + fraction / 10);
      if (fraction % 10 != 0) *end++ = static_cast<char>('0' + fraction % 10);
      out.append(digits, end);
      return;
    }
  }
  char digits[32];
  const auto written = std::to_chars(digits, digits + sizeof digits, number);
  const std::string_view text(digits, static_cast<size_t>(written.ptr - digits));
  out += text;
  if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

void AppendInteger(std::string& out, int32_t number) {
  char digits[12];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
}

bool AppendJsonValue(std::string& out, const Variant& value) {
  return value.Visit([&out](const auto& held) {
    using Held = std::decay_t<decltype(held)>;
    if constexpr (std::is_same_v<Held, std::monostate>) {
      out += "null";
    } else if constexpr (std::is_same_v<Held, bool>) {
      out += held ? "true" : "false";
    } else if constexpr (std::is_same_v<Held, int32_t>) {
      AppendInteger(out, held);
    } else if constexpr (std::is_same_v<Held, double>) {
      AppendJsonDouble(out, held);
    } else if constexpr (std::is_same_v<Held, SdoDate>) {
      out += "{\"d\":";
      AppendInteger(out, held.day);
      out += '}';
    } else {
      return AppendJsonText(out, held);
    }
    return true;
  });
}

std::string Dump(const json& value) {
  // Texts Sage gave that are not UTF-8 are written as they are not: the
  // dump fails and the caller reports the entry as not written.
  return value.dump(-1, ' ', false, json::error_handler_t::strict);
}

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

// The start time in a run name "20261218T211110Z-...", or none.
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

}  // namespace

DocumentForm ReadDocumentForm(SdoObject& headerRecord, SdoObject& lines) {
  DocumentForm form;
  form.headerFields = headerRecord.FieldNames();
  form.header.reserve(form.headerFields.size());
  for (const std::string& name : form.headerFields) form.header.push_back(headerRecord.Field(name));
  ForEachLine(lines, [&](int32_t) {
    if (form.lineFields.empty()) form.lineFields = lines.FieldNames();
    DocumentForm::Line line;
    line.fields.reserve(form.lineFields.size());
    for (const std::string& name : form.lineFields) line.fields.push_back(lines.Field(name));
    line.text = lines.Text();
    form.lines.push_back(std::move(line));
  });
  return form;
}

namespace {

// The bytes of a count or a value, the same for the builder and a part.
size_t CountBytes(uint64_t count, char* out) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, &count, sizeof count);
  } else {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(count >> (8 * i));
  }
  return 8;
}

// The kind, then the value's eight bytes (none for empty): a boolean as -1
// or 0, a date as its day number. A text's bytes are its length here and
// the text itself after it.
size_t ValueBytes(const Variant& value, char* out) {
  out[0] = static_cast<char>(value.kind());
  return value.Visit([out](const auto& held) -> size_t {
    using Held = std::decay_t<decltype(held)>;
    if constexpr (std::is_same_v<Held, std::monostate>) {
      return 1;
    } else if constexpr (std::is_same_v<Held, std::string>) {
      return 1 + CountBytes(held.size(), out + 1);
    } else if constexpr (std::is_same_v<Held, double>) {
      uint64_t bits;
      std::memcpy(&bits, &held, sizeof bits);
      return 1 + CountBytes(bits, out + 1);
    } else if constexpr (std::is_same_v<Held, SdoDate>) {
      return 1 + CountBytes(static_cast<uint64_t>(static_cast<int64_t>(held.day)), out + 1);
    } else if constexpr (std::is_same_v<Held, bool>) {
      return 1 + CountBytes(held ? ~uint64_t{0} : 0, out + 1);
    } else {
      return 1 + CountBytes(static_cast<uint64_t>(static_cast<int64_t>(held)), out + 1);
    }
  });
}

// One running hash kept back by each thread for its next builder: opening
// one costs about as much as hashing a small document.
struct SpareHash {
  gcry_md_hd_t hash = nullptr;
  ~SpareHash() {
    if (hash) gcry_md_close(hash);
  }
};
thread_local SpareHash spareHash;

}  // namespace

void FormText::Clear() {
  text_.assign(",\"h\":[");
  headerValues_ = 0;
  inLines_ = false;
  ok_ = true;
}

bool FormText::AppendValue(const Variant& value) { return AppendJsonValue(text_, value); }

void FormText::BeginLine() {
  if (inLines_) {
    text_ += ",[";
  } else {
    text_ += "],\"l\":[[";
    inLines_ = true;
  }
}

void FormText::EndLine(std::string_view text) {
  ok_ = AppendJsonText(text_, text) && ok_;
  text_ += ']';
}

std::string_view FormText::Finish() {
  if (!inLines_) {
    text_ += "],\"l\":[";
    inLines_ = true;
  }
  text_ += "]";
  return text_;
}

FingerprintBuilder::FingerprintBuilder() {
  if (spareHash.hash) {
    hash_ = std::exchange(spareHash.hash, nullptr);
    gcry_md_reset(hash_);
    return;
  }
  StartCryptoLibrary();
  if (gcry_md_open(&hash_, GCRY_MD_SHA256, 0) != 0) throw std::bad_alloc();
}

FingerprintBuilder::~FingerprintBuilder() {
  if (!spareHash.hash) {
    spareHash.hash = hash_;
  } else {
    gcry_md_close(hash_);
  }
}

void FingerprintBuilder::Drain() {
  if (used_) gcry_md_write(hash_, buffer_, used_);
  used_ = 0;
}

void FingerprintBuilder::PutPast(const char* bytes, size_t size) {
  Drain();
  if (size >= sizeof buffer_) {
    gcry_md_write(hash_, bytes, size);
    return;
  }
  std::memcpy(buffer_, bytes, size);
  used_ = size;
}

void FingerprintBuilder::Count(uint64_t count) {
  if (used_ + 8 > sizeof buffer_) Drain();
  used_ += CountBytes(count, buffer_ + used_);
}

void FingerprintBuilder::Bytes(std::string_view text) {
  Count(text.size());
  Put(text.data(), text.size());
}

void FingerprintBuilder::Names(const std::vector<std::string>& names) {
  Count(names.size());
  for (const std::string& name : names) Bytes(name);
}

void FingerprintBuilder::Value(const Variant& value) {
  if (used_ + 9 > sizeof buffer_) Drain();
  used_ += ValueBytes(value, buffer_ + used_);
  if (const std::string* text = value.IfText()) Put(text->data(), text->size());
}

std::string FingerprintBuilder::Digest() {
  Drain();
  const unsigned char* digest = gcry_md_read(hash_, GCRY_MD_SHA256);
  return HexText(std::string_view(reinterpret_cast<const char*>(digest), 16));
}

void FingerprintPart::Count(uint64_t count) {
  char bytes[8];
  bytes_.append(bytes, CountBytes(count, bytes));
}

void FingerprintPart::Bytes(std::string_view text) {
  Count(text.size());
  bytes_.append(text);
}

void FingerprintPart::Value(const Variant& value) {
  char bytes[9];
  bytes_.append(bytes, ValueBytes(value, bytes));
  if (const std::string* text = value.IfText()) bytes_.append(*text);
}

std::string FormFingerprint(const DocumentForm& form) {
  FingerprintBuilder hash;
  hash.Names(form.headerFields);
  hash.Count(form.header.size());
  for (const Variant& value : form.header) hash.Value(value);
  hash.Names(form.lineFields);
  hash.Count(form.lines.size());
  for (const DocumentForm::Line& line : form.lines) {
    hash.Count(line.fields.size());
    for (const Variant& value : line.fields) hash.Value(value);
    hash.Bytes(line.text);
  }
  return hash.Digest();
}

fs::path JournalFolder(const std::string& dataPath) {
  return PathFromUtf8(dataPath) / "CORVANE" / "JOURNAL";
}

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

Result<std::unique_ptr<JournalWriter>> JournalWriter::Start(const fs::path& folder,
                                                            const JournalRunHeader& header,
                                                            JournalFileOpener open) {
  const fs::path file = folder / PathFromUtf8(header.run + kExtension);
  json line = {{"journal", kFormatVersion}, {"run", header.run},   {"when", header.when},
               {"user", header.user},       {"kind", header.kind}, {"mode", header.mode}};
  std::string text;
  try {
    text = Dump(line);
  } catch (const json::exception&) {
    return Status::Error("The journal's run line for " + Utf8OfPath(file) +
                         " holds text that is not UTF-8");
  }
  text.pop_back();  // its closing brace: the check comes before it
  const std::string check = SealLine(text, 0, "");
  std::error_code error;
  fs::create_directories(folder, error);
  if (error || !fs::is_directory(folder, error)) {
    return Status::Error("The journal's folder " + Utf8OfPath(folder) + " could not be made: " +
                         (error ? error.message() : "a file is in its place"));
  }
  return std::unique_ptr<JournalWriter>(new JournalWriter(file, open, std::move(text), check));
}

JournalWriter::JournalWriter(fs::path file, JournalFileOpener open, std::string runLine,
                             std::string runCheck)
    : file_(std::move(file)),
      open_(open),
      runLine_(std::move(runLine)),
      seed_(runCheck),
      runCheck_(std::move(runCheck)) {}

JournalWriter::~JournalWriter() {
  // The file is made with the first flush: entries never flushed belong to
  // documents never stored.
  if (!out_) return;
  if (entries_ > 0) {
    const size_t start = waiting_.size();
    waiting_ += "{\"end\":";
    waiting_ += std::to_string(entries_);
    SealLine(waiting_, start, seed_);
  }
  // What Confirm left waiting, and the end line; a failure here costs only
  // exact undos, and a run read as stopped.
  if (!waiting_.empty()) (void)out_->Write(waiting_);
}

Status JournalWriter::Put(const std::string& text, bool flush) {
  waiting_ += text;
  return flush ? Flush() : Status::Ok();
}

Status JournalWriter::Flush() {
  if (!out_) {
    if (waiting_.empty()) return Status::Ok();
    // Made atomically with its run line and its first entries.
    if (Status made = WriteFileAtomically(file_, runLine_ + waiting_); !made.ok()) return made;
    waiting_.clear();
    Result<std::unique_ptr<AppendOnlyFile>> out = open_(file_);
    if (!out.ok()) return out.status();
    out_ = std::move(out).value();
    return out_->Flush();
  }
  if (!waiting_.empty()) {
    const Status written = out_->Write(waiting_);
    waiting_.clear();
    if (!written.ok()) return written;
  }
  return out_->Flush();
}

Status JournalWriter::Record(const JournalEntry& entry, bool flush) {
  const DocumentForm& form = entry.before;
  FormText before;
  for (const Variant& value : form.header) before.HeaderValue(value);
  for (const DocumentForm::Line& line : form.lines) {
    before.BeginLine();
    for (const Variant& value : line.fields) before.LineValue(value);
    before.EndLine(line.text);
  }
  const bool alone = entry.storedFingerprint.empty();
  if (Status written = Record(entry.number, form.headerFields, form.lineFields,
                              entry.afterFingerprint, before, flush && alone);
      !written.ok() || alone) {
    return written;
  }
  if (Status confirmed = Confirm(entry.number, entry.storedFingerprint); !confirmed.ok())
    return confirmed;
  return flush ? Flush() : Status::Ok();
}

Status JournalWriter::Record(const std::string& number,
                             const std::vector<std::string>& headerFields,
                             const std::vector<std::string>& lineFields,
                             const std::string& afterFingerprint, FormText& before, bool flush) {
  // Made where it waits for the file; taken back when it cannot be made.
  const size_t start = waiting_.size();
  std::string& text = waiting_;
  const auto refuse = [&](const std::string& why) {
    text.resize(start);
    return Status::Error("Document " + number + why + ", so it cannot be journalled");
  };
  // The field names go out once, and again only when they change.
  const bool names = !namesWritten_ || headerFields != headerFields_ ||
                     (!lineFields.empty() && lineFields != lineFields_);
  std::string seed = seed_;
  try {
    if (names) {
      text += Dump(json{{"fields", {{"header", headerFields}, {"line", lineFields}}}});
      text.pop_back();
      seed = runCheck_ + SealLine(text, start, seed_);
    }
  } catch (const json::exception&) {
    return refuse(" has field names that are not UTF-8");
  }
  // {"doc":"7","after":"...","h":[...],"l":[[...,"text"],...],"n":1,"c":"..."}
  const size_t entry = text.size();
  text += "{\"doc\":";
  const bool numberOk = AppendJsonText(text, number);
  text += ",\"after\":";
  if (!numberOk || !AppendJsonText(text, afterFingerprint) || !before.ok()) {
    return refuse(" holds text that is not UTF-8");
  }
  text += before.Finish();
  text += ",\"n\":";
  text += std::to_string(entries_ + 1);
  SealLine(text, entry, seed);
  if (text.size() - entry > kLongestJournalLine) return refuse(" is too large");
  ++entries_;
  seed_ = std::move(seed);
  if (names) {
    headerFields_ = headerFields;
    if (!lineFields.empty()) lineFields_ = lineFields;
    namesWritten_ = true;
  }
  return flush ? Flush() : Status::Ok();
}

Status JournalWriter::Confirm(const std::string& number, const std::string& storedFingerprint) {
  const size_t start = waiting_.size();
  waiting_ += "{\"doc\":";
  const bool numberOk = AppendJsonText(waiting_, number);
  waiting_ += ",\"stored\":";
  if (!numberOk || !AppendJsonText(waiting_, storedFingerprint)) {
    waiting_.resize(start);
    return Status::Error("Document " + number + " cannot be journalled");
  }
  SealLine(waiting_, start, seed_);
  // Not waited for: the next entry's flush takes it to the disk, and losing
  // it costs only the exact undo of the document.
  return Status::Ok();
}

namespace {

JournalRunHeader RunHeaderOf(const json& value) {
  return JournalRunHeader{value.at("run"), value.at("when"), value.at("user"), value.at("kind"),
                          value.at("mode")};
}

// The format version of a run line, 0 for a line that is none.
int RunLineVersion(const json& value) {
  if (!value.is_object()) return 0;
  const int version = value.value("journal", 0);
  return version == kFormatVersion || version == kUncheckedFormat ? version : 0;
}

// The field that holds a document's number, for the kind's code.
std::string NumberFieldOf(std::string_view kind) {
  for (const DocumentKind& each : kDocumentKinds) {
    if (each.code == kind) return std::string(each.numberField);
  }
  return "";
}

// Why the entry cannot stand for its document: a form whose number is
// another document's would be stored over that one. "" when it can.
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

// An entry line, given the field names in force where it stands.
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

// The number an entry line begins with, read without trusting the rest.
std::string NumberAtStart(std::string_view line) {
  constexpr std::string_view kDoc = "{\"doc\":\"";
  if (!StartsWith(line, kDoc)) return "";
  const size_t close = line.find('"', kDoc.size());
  if (close == std::string_view::npos || close - kDoc.size() > 12) return "";
  const std::string_view digits = line.substr(kDoc.size(), close - kDoc.size());
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return "";
  return std::string(digits);
}

// The entry's sequence number in a checked line: `,"n":7` before its check.
uint64_t SequenceOf(std::string_view line) {
  if (line.size() < kCheckTail) return 0;
  const std::string_view body = line.substr(0, line.size() - kCheckTail);
  const size_t at = body.rfind(",\"n\":");
  if (at == std::string_view::npos) return 0;
  uint64_t n = 0;
  const auto read = std::from_chars(body.data() + at + 5, body.data() + body.size(), n);
  return read.ec == std::errc() && read.ptr == body.data() + body.size() ? n : 0;
}

// A journal file's lines, each at most kLongestJournalLine long, read a
// block at a time: a longer line is passed over, never held.
class LineSource {
 public:
  explicit LineSource(const fs::path& file) : in_(file, std::ios::binary), buffer_(65536) {}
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
      if (version == kFormatVersion) {
        std::string check;
        if (!LineChecks(line, "", &check)) version = 0;
        runCheck_ = check;
        seed_ = check;
      }
      if (version != 0) {
        state.header = RunHeaderOf(value);
        state.checked = version == kFormatVersion;
        numberField = NumberFieldOf(state.header->kind);
        return true;
      }
    } catch (const json::exception&) {
    }
    version = 0;
    Damage(number, "", "its run line is missing or damaged", false);
    return false;
  }

  // A line after the run line: its kind, once its check and its place are
  // good; damage otherwise, reported. `value` is parsed when `parse`, or
  // when the line is no entry.
  Kind Line(std::string_view line, uint64_t number, bool parse, json& value) {
    // A damaged line counts as an entry unless it begins as another line.
    const bool likeEntry = !StartsWith(line, "{\"fields\"") && !StartsWith(line, "{\"end\"") &&
                           line.find("\",\"stored\":\"") == std::string_view::npos;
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
    const bool entry = StartsWith(line, "{\"doc\":") &&
                       line.find("\",\"after\":\"") != std::string_view::npos &&
                       line.find("\",\"stored\":\"") == std::string_view::npos;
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
        if (end > last_ + damagedSince_) Missing(number, last_ + damagedSince_ + 1, end);
        return Kind::kEnd;
      }
      Damage(number, NumberAtStart(line), "it is not a journal line", true);
      return Kind::kDamaged;
    }
    if (state.checked) {
      const uint64_t n = SequenceOf(line);
      if (n == 0 || n <= last_) {
        Damage(number, NumberAtStart(line),
               n == 0 ? "it has no entry number" : "it repeats entry " + std::to_string(n), true);
        return Kind::kDamaged;
      }
      // A damaged line since the last entry may be the one in between.
      if (n > last_ + damagedSince_ + 1) Missing(number, last_ + damagedSince_ + 1, n - 1);
      last_ = n;
      damagedSince_ = 0;
    }
    ++state.entries;
    return Kind::kEntry;
  }

  // The line numbered `number` is damaged; `entry`: it counts as an
  // unreadable entry.
  void Damage(uint64_t number, std::string document, std::string why, bool entry) {
    state.damaged.push_back(JournalDamage{state.file, number, std::move(document), std::move(why)});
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

 private:
  // Entries `first` to `last` are not in the file, before line `number`.
  void Missing(uint64_t number, uint64_t first, uint64_t last) {
    state.damaged.push_back(
        JournalDamage{state.file, number, "",
                      first == last ? "entry " + std::to_string(first) + " is missing before it"
                                    : "entries " + std::to_string(first) + " to " +
                                          std::to_string(last) + " are missing before it"});
    state.unreadable += last - first + 1;
  }

  std::string runCheck_;
  std::string seed_;
  uint64_t last_ = 0;          // the last entry number read
  uint64_t damagedSince_ = 0;  // damaged lines since that entry
  bool ended_ = false;
};

}  // namespace

std::string JournalDamageText(const JournalDamage& damage) {
  std::string text = Utf8OfPath(damage.file.filename()) + " line " + std::to_string(damage.line);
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
  if (!checked) return torn ? "stopped, unchecked" : "complete, unchecked";
  return ended ? "complete" : "stopped";
}

Result<JournalFileState> ForEachJournalEntry(
    const fs::path& file, const std::function<void(const JournalRunHeader&)>& header,
    const std::function<bool(JournalEntry&)>& each,
    const std::function<void(const JournalDamage&)>& damaged) {
  LineSource in(file);
  if (!in.ok()) return Status::Error(Utf8OfPath(file) + " could not be read");
  FileScan scan(file);
  std::vector<std::string> headerFields;
  std::vector<std::string> lineFields;
  // An entry is handed on once the line after it is read: a "stored" line
  // that follows it belongs to it. Damage is handed on in its place.
  std::optional<JournalEntry> held;
  size_t reported = 0;
  bool more = true;
  const auto handOn = [&] {
    if (held && more) more = each(*held);
    held.reset();
    JournalDamage damage;
    while (scan.TakeDamage(reported, damage)) {
      if (damaged && more) damaged(damage);
    }
  };
  std::string text;
  bool tooLong = false;
  bool torn = false;
  bool first = true;
  while (more && in.Next(text, tooLong, torn)) {
    // A last line without its newline was cut short by a killed run.
    if (torn) {
      scan.state.torn = true;
      break;
    }
    const uint64_t number = in.number();
    if (first) {
      first = false;
      if (!tooLong && scan.RunLine(text, number)) {
        header(*scan.state.header);
        continue;
      }
      if (tooLong) scan.Damage(number, "", "its run line is missing or damaged", false);
      handOn();
      continue;
    }
    if (tooLong) {
      scan.Damage(number, "", "it is longer than any journal line may be", true);
      handOn();
      continue;
    }
    json value;
    const FileScan::Kind kind = scan.Line(text, number, true, value);
    try {
      switch (kind) {
        case FileScan::Kind::kFields: {
          headerFields = value.at("fields").at("header").get<std::vector<std::string>>();
          const auto& names = value.at("fields").at("line");
          if (!names.empty()) lineFields = names.get<std::vector<std::string>>();
          break;
        }
        case FileScan::Kind::kStored:
          if (held && held->number == value.at("doc")) held->storedFingerprint = value.at("stored");
          break;
        case FileScan::Kind::kEntry: {
          JournalEntry entry = EntryOfJson(value, headerFields, lineFields);
          if (const std::string problem = NumberProblem(entry, scan.numberField);
              !problem.empty()) {
            scan.Refuse(number, entry.number, problem);
            break;
          }
          handOn();
          held = std::move(entry);
          continue;
        }
        case FileScan::Kind::kEnd:
        case FileScan::Kind::kDamaged: break;
      }
    } catch (const json::exception&) {
      if (kind == FileScan::Kind::kEntry) {
        scan.Refuse(number, NumberAtStart(text), "its values do not match its field names");
      } else {
        scan.Damage(number, NumberAtStart(text), "it is not a journal line", true);
      }
    }
    if (kind != FileScan::Kind::kStored) handOn();
  }
  if (in.failed()) return Status::Error(Utf8OfPath(file) + " could not be read");
  if (first) scan.Damage(0, "", "the file is empty: its run line is missing", false);
  handOn();
  return scan.state;
}

Result<JournalRun> ReadJournalRun(const fs::path& file) {
  JournalRun run;
  Result<JournalFileState> read = ForEachJournalEntry(
      file, [&](const JournalRunHeader& header) { run.header = header; },
      [&](JournalEntry& entry) {
        run.entries.push_back(std::move(entry));
        return true;
      });
  if (!read.ok()) return read.status();
  if (!read->header) {
    return Status::Error(Utf8OfPath(file) + " is damaged: its run line is missing or damaged");
  }
  run.torn = read->torn;
  run.state = std::move(read).value();
  return run;
}

namespace {

// The number and fingerprint at the start of an entry line as the writer
// writes it, read without parsing the rest: {"doc":"7","after":"<32 hex>".
bool EntryPrefix(std::string_view line, std::string& number, std::string& after) {
  constexpr std::string_view kDoc = "{\"doc\":\"";
  constexpr std::string_view kAfter = "\",\"after\":\"";
  if (!StartsWith(line, kDoc)) return false;
  const size_t close = line.find('"', kDoc.size());
  if (close == std::string_view::npos) return false;
  const std::string_view digits = line.substr(kDoc.size(), close - kDoc.size());
  if (digits.find('\\') != std::string_view::npos) return false;
  if (line.substr(close, kAfter.size()) != kAfter) return false;
  const size_t print = close + kAfter.size();
  if (line.size() < print + 33 || line[print + 32] != '"') return false;
  number.assign(digits);
  after.assign(line.substr(print, 32));
  return true;
}

}  // namespace

JournalIndex JournalIndex::Build(const fs::path& folder, std::string_view kind) {
  JournalIndex index;
  index.numberField_ = NumberFieldOf(kind);
  std::vector<fs::path> files;
  std::error_code error;
  for (const fs::directory_entry& each : fs::directory_iterator(folder, error)) {
    if (IsJournalFile(each.path())) files.push_back(each.path());
  }
  // Run names begin with their start time: sorted, they are in the order
  // the runs started.
  std::sort(files.begin(), files.end());
  uint32_t order = 0;
  for (const fs::path& file : files) {
    LineSource in(file);
    if (!in.ok()) continue;
    FileScan scan(file);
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
          if (scan.state.header->kind != kind) {
            ours = false;
            break;
          }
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
      const FileScan::Kind found = scan.Line(line, in.number(), false, value);
      try {
        if (found == FileScan::Kind::kEntry) {
          std::optional<Print> print;
          if (EntryPrefix(line, number, after)) print = PrintOf(after);
          if (!print) {
            // Written some other way than the writer writes it.
            value = json::parse(line);
            number = value.at("doc");
            print = PrintOf(value.at("after").get<std::string>());
          }
          if (!names || !print) {
            scan.Refuse(in.number(), number, "it has no field names or no fingerprint");
            continue;
          }
          std::vector<Item>& items = index.entries_[number];
          items.push_back(Item{*print, {}, false, order++, fileIndex, *names, at});
          lastOf[number] = items.size() - 1;
          ++index.count_;
        } else if (found == FileScan::Kind::kFields) {
          Names read;
          read.header = value.at("fields").at("header").get<std::vector<std::string>>();
          const auto& lineNames = value.at("fields").at("line");
          if (!lineNames.empty()) {
            read.line = lineNames.get<std::vector<std::string>>();
          } else if (names) {
            read.line = index.names_[*names].line;
          }
          names = static_cast<uint32_t>(index.names_.size());
          index.names_.push_back(std::move(read));
        } else if (found == FileScan::Kind::kStored) {
          const std::string of = value.at("doc");
          const auto last = lastOf.find(of);
          const std::optional<Print> print = PrintOf(value.at("stored").get<std::string>());
          if (last != lastOf.end() && print) {
            Item& item = index.entries_[of][last->second];
            item.stored = *print;
            item.hasStored = true;
          }
        }
      } catch (const json::exception&) {
        scan.Damage(in.number(), NumberAtStart(line), "it is not a journal line", true);
      }
    }
    if (first && ours) scan.Damage(0, "", "the file is empty: its run line is missing", false);
    if (ours) {
      for (JournalDamage& damage : scan.state.damaged) index.damaged_.push_back(std::move(damage));
    }
  }
  return index;
}

std::optional<JournalIndex::Print> JournalIndex::PrintOf(std::string_view hex) {
  if (hex.size() != 32) return std::nullopt;
  Print print{};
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

std::optional<JournalEntry> JournalIndex::Read(const std::string& number, const Item& item,
                                               bool* damaged) const {
  std::ifstream in(files_[item.file], std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(static_cast<std::streamoff>(item.offset));
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  try {
    const Names& names = names_[item.names];
    JournalEntry entry = EntryOfJson(json::parse(line), names.header, names.line);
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

JournalIndex::Original JournalIndex::OriginalOf(const std::string& number,
                                                const std::string& fingerprint) const {
  const auto found = entries_.find(number);
  if (found == entries_.end()) return {};
  const std::vector<Item>& items = found->second;
  std::optional<Print> print = PrintOf(fingerprint);
  // Each step goes to an entry written before the one followed: the walk
  // ends, however the forms recur.
  uint32_t before = UINT32_MAX;
  while (print) {
    const Item* match = nullptr;
    for (const Item& item : items) {
      if (item.order < before &&
          (item.after == *print || (item.hasStored && item.stored == *print)) &&
          (!match || item.order > match->order)) {
        match = &item;
      }
    }
    if (!match) return {};
    Original original;
    std::optional<JournalEntry> entry = Read(number, *match, &original.damaged);
    if (!entry) return original;
    if (!FormHoldsExplosionLines(entry->before)) {
      original.form = std::move(entry->before);
      return original;
    }
    print = PrintOf(FormFingerprint(entry->before));
    before = match->order;
  }
  return {};
}

std::optional<JournalEntry> JournalIndex::EntryOf(const std::string& number,
                                                  const std::string& run) const {
  const auto found = entries_.find(number);
  if (found == entries_.end()) return std::nullopt;
  for (const Item& item : found->second) {
    if (runs_[item.file] == run) return Read(number, item, nullptr);
  }
  return std::nullopt;
}

bool FormHoldsExplosionLines(const DocumentForm& form) {
  const auto job = std::find(form.lineFields.begin(), form.lineFields.end(), "JOB_REFERENCE");
  if (job == form.lineFields.end()) return false;
  const size_t at = static_cast<size_t>(job - form.lineFields.begin());
  for (const DocumentForm::Line& line : form.lines) {
    if (StartsWith(TrimSpaces(line.fields[at].AsText()), "^^")) return true;
  }
  return false;
}

JournalRecorder::JournalRecorder(const JournalSettings& settings, std::string_view kind,
                                 std::string_view mode)
    : settings_(settings), folder_(JournalFolder(settings.dataPath)), kind_(kind), mode_(mode) {}

void JournalRecorder::RemoveOldRuns() {
  RemoveOldJournalRuns(folder_, settings_.now(), settings_.retentionDays);
}

Status JournalRecorder::Record(const std::string& number, const DocumentForm& before,
                               const std::string& afterFingerprint) {
  return Write(number, before, afterFingerprint, true);
}

Status JournalRecorder::Stage(const std::string& number, const DocumentForm& before,
                              const std::string& afterFingerprint) {
  return Write(number, before, afterFingerprint, false);
}

Status JournalRecorder::Flush() { return writer_ ? writer_->Flush() : Status::Ok(); }

Status JournalRecorder::StartWriter(const std::string& afterFingerprint) {
  if (!writer_) {
    Result<std::unique_ptr<JournalWriter>> started = JournalWriter::Start(
        folder_, MakeRunHeader(settings_.now(), settings_.user, kind_, mode_), settings_.openFile);
    if (!started.ok()) return started.status();
    writer_ = std::move(started).value();
  }
  lastAfter_ = afterFingerprint;
  if (lastAfter_.empty()) return Status::Error("the document's fingerprint could not be made");
  return Status::Ok();
}

Status JournalRecorder::Write(const std::string& number, const DocumentForm& before,
                              const std::string& afterFingerprint, bool flush) {
  if (Status started = StartWriter(afterFingerprint); !started.ok()) return started;
  return writer_->Record(JournalEntry{number, before, lastAfter_, ""}, flush);
}

Status JournalRecorder::Record(const std::string& number,
                               const std::vector<std::string>& headerFields,
                               const std::vector<std::string>& lineFields, FormText& before,
                               const std::string& afterFingerprint, bool staged) {
  if (Status started = StartWriter(afterFingerprint); !started.ok()) return started;
  return writer_->Record(number, headerFields, lineFields, lastAfter_, before, !staged);
}

void JournalRecorder::Confirm(const std::string& number, const DocumentForm& stored,
                              bool madeLines) {
  const std::string print = FormFingerprint(stored);
  if (print == lastAfter_) {
    if (!differed_ && madeLines) readBack_ = false;
    return;
  }
  differed_ = true;
  // A lost confirmation costs only the exact undo of this document.
  if (writer_ && !print.empty()) (void)writer_->Confirm(number, print);
}

JournalRetention ReadJournalRetention(RegistryStore& store) {
  JournalRetention retention;
  const Result<std::string> stored =
      store.GetRegistryValue(kProgramAppName, kProgramSection, kJournalRetentionKey);
  const std::string name = std::string(kProgramAppName) + "/" + std::string(kProgramSection) + "/" +
                           std::string(kJournalRetentionKey);
  if (!stored.ok()) {
    retention.problem = "The journal keeps runs for " +
                        std::to_string(kDefaultJournalRetentionDays) + " days: the setting " +
                        name + " could not be read (" + stored.message() + ")";
    return retention;
  }
  const std::string text = TrimSpaces(*stored);
  if (text.empty()) return retention;
  int days = 0;
  const auto read = std::from_chars(text.data(), text.data() + text.size(), days);
  const bool digitsOnly = text.find_first_not_of("0123456789") == std::string::npos;
  if (!digitsOnly || read.ec != std::errc() || read.ptr != text.data() + text.size() || days < 1 ||
      days > kMostJournalRetentionDays) {
    retention.problem =
        "The setting " + name + " is \"" + *stored +
        "\", which is not a number of days from 1 to " + std::to_string(kMostJournalRetentionDays) +
        ": the journal keeps runs for " + std::to_string(kDefaultJournalRetentionDays) + " days";
    return retention;
  }
  retention.days = days;
  return retention;
}

std::vector<JournalRunSummary> ListJournalRuns(const fs::path& folder) {
  std::vector<JournalRunSummary> runs;
  std::error_code error;
  for (const fs::directory_entry& each : fs::directory_iterator(folder, error)) {
    if (!IsJournalFile(each.path())) continue;
    // Counted one entry at a time: a run of many documents is never held whole.
    JournalRunSummary summary{{}, 0, each.path(), {}};
    Result<JournalFileState> read = ForEachJournalEntry(
        each.path(), [&](const JournalRunHeader& header) { summary.header = header; },
        [&](JournalEntry&) {
          ++summary.documents;
          return true;
        });
    if (read.ok()) {
      summary.state = std::move(read).value();
    } else {
      summary.state.file = each.path();
      summary.state.damaged.push_back(JournalDamage{each.path(), 0, "", read.message()});
    }
    if (!summary.state.header) summary.header.run = Utf8OfPath(each.path().stem());
    runs.push_back(std::move(summary));
  }
  std::sort(runs.begin(), runs.end(), [](const JournalRunSummary& a, const JournalRunSummary& b) {
    return a.header.run < b.header.run;
  });
  return runs;
}

int RemoveOldJournalRuns(const fs::path& folder, system_clock::time_point now, int retentionDays) {
  const system_clock::time_point oldest = now - std::chrono::days(std::max(retentionDays, 0));
  int removed = 0;
  std::error_code error;
  std::vector<fs::path> old;
  for (const fs::directory_entry& each : fs::directory_iterator(folder, error)) {
    if (!IsJournalFile(each.path())) continue;
    if (*StartOfRunName(Utf8OfPath(each.path().stem())) < oldest) old.push_back(each.path());
  }
  for (const fs::path& path : old) {
    if (fs::remove(path, error)) ++removed;
  }
  return removed;
}

}  // namespace kitspan
