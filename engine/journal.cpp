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
#include "lib/text.h"

namespace kitspan {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;
using std::chrono::system_clock;

constexpr int kFormatVersion = 1;
constexpr const char* kExtension = ".jsonl";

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

// {"doc":"7","stored":"..."}: the fingerprint of the document as read back
// once stored. Empty when the number or fingerprint is not UTF-8.
std::string StoredLine(const std::string& number, const std::string& storedFingerprint) {
  std::string text = "{\"doc\":";
  if (!AppendJsonText(text, number)) return "";
  text += ",\"stored\":";
  if (!AppendJsonText(text, storedFingerprint)) return "";
  text += "}\n";
  return text;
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
  text_ += "]}\n";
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
    text = Dump(line) + "\n";
  } catch (const json::exception&) {
    return Status::Error("The journal's run line for " + Utf8OfPath(file) +
                         " holds text that is not UTF-8");
  }
  if (Status made = WriteFileAtomically(file, text); !made.ok()) return made;
  Result<std::unique_ptr<AppendOnlyFile>> out = open(file);
  if (!out.ok()) return out.status();
  return std::unique_ptr<JournalWriter>(new JournalWriter(file, std::move(out).value()));
}

JournalWriter::~JournalWriter() {
  // What Confirm left waiting; a failure here costs only exact undos.
  if (!waiting_.empty()) (void)out_->Write(waiting_);
}

Status JournalWriter::Put(const std::string& text, bool flush) {
  waiting_ += text;
  return flush ? Flush() : Status::Ok();
}

Status JournalWriter::Flush() {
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
  const std::string stored = StoredLine(entry.number, entry.storedFingerprint);
  if (stored.empty()) return Status::Error("Document " + entry.number + " cannot be journalled");
  return Put(stored, flush);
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
  try {
    if (names) {
      text += Dump(json{{"fields", {{"header", headerFields}, {"line", lineFields}}}});
      text += "\n";
    }
  } catch (const json::exception&) {
    return refuse(" has field names that are not UTF-8");
  }
  // {"doc":"7","after":"...","h":[...],"l":[[...,"text"],...]}
  text += "{\"doc\":";
  const bool numberOk = AppendJsonText(text, number);
  text += ",\"after\":";
  if (!numberOk || !AppendJsonText(text, afterFingerprint) || !before.ok()) {
    return refuse(" holds text that is not UTF-8");
  }
  text += before.Finish();
  if (names) {
    headerFields_ = headerFields;
    if (!lineFields.empty()) lineFields_ = lineFields;
    namesWritten_ = true;
  }
  return flush ? Flush() : Status::Ok();
}

Status JournalWriter::Confirm(const std::string& number, const std::string& storedFingerprint) {
  const std::string text = StoredLine(number, storedFingerprint);
  if (text.empty()) return Status::Error("Document " + number + " cannot be journalled");
  // Not waited for: the next entry's flush takes it to the disk, and losing
  // it costs only the exact undo of the document.
  return Put(text, false);
}

namespace {

JournalRunHeader RunHeaderOf(const json& value) {
  return JournalRunHeader{value.at("run"), value.at("when"), value.at("user"), value.at("kind"),
                          value.at("mode")};
}

bool IsRunLine(const json& value) {
  return value.is_object() && value.value("journal", 0) == kFormatVersion;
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

}  // namespace

Status ForEachJournalEntry(const fs::path& file,
                           const std::function<void(const JournalRunHeader&)>& header,
                           const std::function<bool(JournalEntry&)>& each) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return Status::Error(Utf8OfPath(file) + " could not be read");
  std::vector<std::string> headerFields;
  std::vector<std::string> lineFields;
  // An entry is handed on once the line after it is read: a "stored" line
  // that follows it belongs to it.
  std::optional<JournalEntry> held;
  bool first = true;
  bool more = true;
  std::string text;
  while (more && std::getline(in, text)) {
    // A last line without its newline was cut short by a killed run.
    if (in.eof()) break;
    try {
      const json value = json::parse(text);
      if (first) {
        if (!IsRunLine(value))
          return Status::Error(Utf8OfPath(file) + " is not a Kitspan journal file");
        header(RunHeaderOf(value));
        first = false;
      } else if (value.contains("fields")) {
        headerFields = value.at("fields").at("header").get<std::vector<std::string>>();
        const auto& names = value.at("fields").at("line");
        if (!names.empty()) lineFields = names.get<std::vector<std::string>>();
      } else if (value.contains("stored")) {
        if (held && held->number == value.at("doc")) held->storedFingerprint = value.at("stored");
      } else {
        JournalEntry entry = EntryOfJson(value, headerFields, lineFields);
        if (held) more = each(*held);
        held = std::move(entry);
      }
    } catch (const json::exception&) {
      return Status::Error(Utf8OfPath(file) + " is damaged: a line of it is not a journal entry");
    }
  }
  if (first) {
    if (in.bad()) return Status::Error(Utf8OfPath(file) + " could not be read");
    return Status::Error(Utf8OfPath(file) + " is not a Kitspan journal file");
  }
  if (held && more) each(*held);
  return Status::Ok();
}

Result<JournalRun> ReadJournalRun(const fs::path& file) {
  JournalRun run;
  const Status read = ForEachJournalEntry(
      file, [&](const JournalRunHeader& header) { run.header = header; },
      [&](JournalEntry& entry) {
        run.entries.push_back(std::move(entry));
        return true;
      });
  if (!read.ok()) return read;
  // Whether the file ends in a line cut short.
  std::error_code error;
  const uintmax_t size = fs::file_size(file, error);
  if (!error && size > 0) {
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(size - 1));
    run.torn = in.get() != '\n';
  }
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
    std::ifstream in(file, std::ios::binary);
    if (!in) continue;
    const uint32_t fileIndex = static_cast<uint32_t>(index.files_.size());
    std::string line;
    uint64_t offset = 0;
    bool first = true;
    bool explode = false;
    std::optional<uint32_t> names;
    std::string number;
    std::string after;
    // The last entry of each document in this file, which a "stored" line
    // after it belongs to.
    std::unordered_map<std::string, size_t> lastOf;
    while (std::getline(in, line)) {
      const uint64_t at = offset;
      offset += line.size() + 1;
      if (in.eof()) break;  // cut short by a killed run
      try {
        if (!first && names && EntryPrefix(line, number, after)) {
          const std::optional<Print> print = PrintOf(after);
          if (!print) continue;
          std::vector<Item>& items = index.entries_[number];
          items.push_back(Item{*print, {}, false, explode, order++, fileIndex, *names, at});
          lastOf[number] = items.size() - 1;
          ++index.count_;
          continue;
        }
        const json value = json::parse(line);
        if (first) {
          if (!IsRunLine(value) || value.at("kind").get<std::string>() != kind) break;
          explode = value.at("mode").get<std::string>() == kExplodeMode;
          index.files_.push_back(file);
          index.runs_.push_back(value.at("run"));
          first = false;
        } else if (value.contains("fields")) {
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
        } else if (value.contains("stored")) {
          const std::string of = value.at("doc");
          const auto found = lastOf.find(of);
          const std::optional<Print> print = PrintOf(value.at("stored").get<std::string>());
          if (found != lastOf.end() && print) {
            Item& item = index.entries_[of][found->second];
            item.stored = *print;
            item.hasStored = true;
          }
        } else if (names) {
          // An entry written some other way than the writer does.
          const std::string of = value.at("doc");
          const std::optional<Print> print = PrintOf(value.at("after").get<std::string>());
          if (!print) continue;
          std::vector<Item>& items = index.entries_[of];
          items.push_back(Item{*print, {}, false, explode, order++, fileIndex, *names, at});
          lastOf[of] = items.size() - 1;
          ++index.count_;
        }
      } catch (const json::exception&) {
        break;  // a damaged file: what came before it stays
      }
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

std::optional<JournalEntry> JournalIndex::Read(const std::string& number, const Item& item) const {
  std::ifstream in(files_[item.file], std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(static_cast<std::streamoff>(item.offset));
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  try {
    const Names& names = names_[item.names];
    JournalEntry entry = EntryOfJson(json::parse(line), names.header, names.line);
    if (entry.number != number) return std::nullopt;
    if (item.hasStored) {
      entry.storedFingerprint =
          HexText(std::string_view(reinterpret_cast<const char*>(item.stored.data()), 16));
    }
    return entry;
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

std::optional<DocumentForm> JournalIndex::OriginalOf(const std::string& number,
                                                     const std::string& fingerprint) const {
  const auto found = entries_.find(number);
  if (found == entries_.end() || fingerprint.empty()) return std::nullopt;
  const std::vector<Item>& items = found->second;
  std::optional<DocumentForm> original;
  std::unordered_set<std::string> seen;  // a journal that leads round in a circle ends
  std::string text = fingerprint;
  uint32_t before = UINT32_MAX;  // only entries written before the one followed
  while (seen.insert(text).second) {
    const std::optional<Print> print = PrintOf(text);
    if (!print) break;
    const Item* match = nullptr;
    for (const Item& item : items) {
      if (item.order < before &&
          (item.after == *print || (item.hasStored && item.stored == *print)) &&
          (!match || item.order > match->order)) {
        match = &item;
      }
    }
    // A form an Unexplode or a restore stored is an original.
    if (!match || !match->explode) break;
    std::optional<JournalEntry> entry = Read(number, *match);
    if (!entry) return std::nullopt;
    text = FormFingerprint(entry->before);
    original = std::move(entry->before);
    before = match->order;
  }
  return original;
}

std::optional<JournalEntry> JournalIndex::EntryOf(const std::string& number,
                                                  const std::string& run) const {
  const auto found = entries_.find(number);
  if (found == entries_.end()) return std::nullopt;
  for (const Item& item : found->second) {
    if (runs_[item.file] == run) return Read(number, item);
  }
  return std::nullopt;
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
    Result<std::unique_ptr<JournalWriter>> started =
        JournalWriter::Start(folder_, MakeRunHeader(settings_.now(), settings_.user, kind_, mode_),
                             settings_.openFile);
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
    JournalRunSummary summary{{}, 0, each.path()};
    const Status read = ForEachJournalEntry(
        each.path(), [&](const JournalRunHeader& header) { summary.header = header; },
        [&](JournalEntry&) {
          ++summary.documents;
          return true;
        });
    if (read.ok()) runs.push_back(std::move(summary));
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
