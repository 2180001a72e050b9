#include "engine/journal_writer.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <random>
#include <type_traits>
#include <utility>

#include "engine/journal_codec.h"
#include "lib/file.h"
#include "lib/text.h"

namespace kitspan {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;
using std::chrono::system_clock;
using namespace journal_codec;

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
    if (stored_) {
      // Not "stored", which names a document's "stored" line to readers.
      waiting_ += ",\"saved\":";
      waiting_ += std::to_string(*stored_);
    }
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
  text += kDocumentKey;
  const bool numberOk = AppendJsonText(text, number);
  text += kAfterKey;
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
  waiting_ += kDocumentKey;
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

}  // namespace kitspan
