#include "engine/journal.h"

#include <gcrypt.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <system_error>

#include "lib/text.h"

namespace kitspan {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;
using std::chrono::system_clock;

constexpr int kFormatVersion = 1;
constexpr const char* kExtension = ".jsonl";

void InitialiseHashing() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) return;
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  });
}

// Values keep their kind, so that a document put back gets the same
// variants it was read with: a date is {"d": day number}.
json ValueJson(const Variant& value) {
  switch (value.kind()) {
    case Variant::Kind::kEmpty: return nullptr;
    case Variant::Kind::kBool: return value.AsDouble() != 0;
    case Variant::Kind::kInteger: return value.AsInt32();
    case Variant::Kind::kDouble: return value.AsDouble();
    case Variant::Kind::kDate: return json{{"d", value.AsDayNumber()}};
    case Variant::Kind::kText: return *value.IfText();
  }
  return nullptr;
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

json ValuesJson(const std::vector<Variant>& values) {
  json out = json::array();
  for (const Variant& value : values) out.push_back(ValueJson(value));
  return out;
}

// A line is its field values followed by its free text.
json LinesJson(const DocumentForm& form) {
  json lines = json::array();
  for (const DocumentForm::Line& line : form.lines) {
    json values = ValuesJson(line.fields);
    values.push_back(line.text);
    lines.push_back(std::move(values));
  }
  return lines;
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

// SHA-256 over the form's parts, each count and text preceded by its length
// and each value by its kind, so that no two forms give the same bytes.
class FormHasher {
 public:
  FormHasher() {
    InitialiseHashing();
    if (gcry_md_open(&handle_, GCRY_MD_SHA256, 0) != 0) handle_ = nullptr;
  }
  FormHasher(const FormHasher&) = delete;
  FormHasher& operator=(const FormHasher&) = delete;
  ~FormHasher() {
    if (handle_) gcry_md_close(handle_);
  }

  void Raw(const void* data, size_t size) {
    if (handle_) gcry_md_write(handle_, data, size);
  }
  void Count(uint64_t count) {
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(count >> (8 * i));
    Raw(bytes, sizeof bytes);
  }
  void Bytes(std::string_view text) {
    Count(text.size());
    Raw(text.data(), text.size());
  }
  void Names(const std::vector<std::string>& names) {
    Count(names.size());
    for (const std::string& name : names) Bytes(name);
  }
  void Values(const std::vector<Variant>& values) {
    Count(values.size());
    for (const Variant& value : values) Value(value);
  }
  void Value(const Variant& value) {
    const unsigned char kind = static_cast<unsigned char>(value.kind());
    Raw(&kind, 1);
    switch (value.kind()) {
      case Variant::Kind::kEmpty: break;
      case Variant::Kind::kText: Bytes(*value.IfText()); break;
      case Variant::Kind::kDouble: {
        const double number = value.AsDouble();
        uint64_t bits;
        std::memcpy(&bits, &number, sizeof bits);
        Count(bits);
        break;
      }
      case Variant::Kind::kDate:
        Count(static_cast<uint64_t>(static_cast<int64_t>(value.AsDayNumber())));
        break;
      default:  // booleans and whole numbers
        Count(static_cast<uint64_t>(static_cast<int64_t>(value.AsDouble())));
        break;
    }
  }
  // The first 128 bits, as hexadecimal digits.
  std::string Digest() {
    if (!handle_) return "";
    const unsigned char* digest = gcry_md_read(handle_, GCRY_MD_SHA256);
    return HexText(std::string_view(reinterpret_cast<const char*>(digest), 16));
  }

 private:
  gcry_md_hd_t handle_ = nullptr;
};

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

std::string FormFingerprint(const DocumentForm& form) {
  FormHasher hash;
  hash.Names(form.headerFields);
  hash.Values(form.header);
  hash.Names(form.lineFields);
  hash.Count(form.lines.size());
  for (const DocumentForm::Line& line : form.lines) {
    hash.Values(line.fields);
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
  std::uniform_int_distribution<uint32_t> digits;
  char suffix[9];
  std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(digits(random)));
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
                                                            const JournalRunHeader& header) {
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
  Result<std::unique_ptr<AppendOnlyFile>> out = AppendOnlyFile::Open(file);
  if (!out.ok()) return out.status();
  return std::unique_ptr<JournalWriter>(new JournalWriter(file, std::move(out).value()));
}

Status JournalWriter::Record(const JournalEntry& entry) {
  const DocumentForm& form = entry.before;
  std::string text;
  try {
    // The field names go out once, and again only when they change.
    const bool names = !namesWritten_ || form.headerFields != headerFields_ ||
                       (!form.lineFields.empty() && form.lineFields != lineFields_);
    if (names) {
      text += Dump(json{{"fields", {{"header", form.headerFields}, {"line", form.lineFields}}}});
      text += "\n";
    }
    text += Dump(json{{"doc", entry.number},
                      {"h", ValuesJson(form.header)},
                      {"l", LinesJson(form)},
                      {"after", entry.afterFingerprint}});
    text += "\n";
    if (names) {
      headerFields_ = form.headerFields;
      if (!form.lineFields.empty()) lineFields_ = form.lineFields;
      namesWritten_ = true;
    }
  } catch (const json::exception&) {
    return Status::Error("Document " + entry.number +
                         " holds text that is not UTF-8, so it cannot be journalled");
  }
  return out_->Append(text);
}

Result<JournalRun> ReadJournalRun(const fs::path& file) {
  Result<std::string> whole = ReadWholeFile(file);
  if (!whole.ok()) return whole.status();
  const std::string& text = *whole;
  JournalRun run;
  std::vector<std::string> headerFields;
  std::vector<std::string> lineFields;
  size_t at = 0;
  bool first = true;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    // A last line without its newline was cut short by a killed run.
    if (end == std::string::npos) {
      run.torn = true;
      break;
    }
    const std::string_view line(text.data() + at, end - at);
    at = end + 1;
    try {
      const json value = json::parse(line);
      if (first) {
        if (!value.is_object() || value.value("journal", 0) != kFormatVersion)
          return Status::Error(Utf8OfPath(file) + " is not a Kitspan journal file");
        run.header = JournalRunHeader{value.at("run"), value.at("when"), value.at("user"),
                                      value.at("kind"), value.at("mode")};
        first = false;
      } else if (value.contains("fields")) {
        headerFields = value.at("fields").at("header").get<std::vector<std::string>>();
        const auto& names = value.at("fields").at("line");
        if (!names.empty()) lineFields = names.get<std::vector<std::string>>();
      } else {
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
          entry.before.lines.push_back(std::move(read));
        }
        if (entry.before.header.size() != headerFields.size())
          throw json::other_error::create(501, "header values do not match the names", &value);
        run.entries.push_back(std::move(entry));
      }
    } catch (const json::exception&) {
      return Status::Error(Utf8OfPath(file) + " is damaged: a line of it is not a journal entry");
    }
  }
  if (first) return Status::Error(Utf8OfPath(file) + " is not a Kitspan journal file");
  return run;
}

std::vector<JournalRunSummary> ListJournalRuns(const fs::path& folder) {
  std::vector<JournalRunSummary> runs;
  std::error_code error;
  for (const fs::directory_entry& each : fs::directory_iterator(folder, error)) {
    if (!IsJournalFile(each.path())) continue;
    Result<JournalRun> run = ReadJournalRun(each.path());
    if (!run.ok()) continue;
    runs.push_back(JournalRunSummary{run->header, run->entries.size(), each.path()});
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
