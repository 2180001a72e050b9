#include "engine/journal_writer.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "engine/journal_codec.h"
#include "lib/file.h"
#include "lib/text.h"

namespace kitspan {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;
using namespace journal_codec;

std::string Dump(const json& value) {
  // Texts Sage gave that are not UTF-8 are written as they are not: the
  // dump fails and the caller reports the entry as not written.
  return value.dump(-1, ' ', false, json::error_handler_t::strict);
}

}  // namespace

Result<std::unique_ptr<JournalWriter>> JournalWriter::Start(const fs::path& folder,
                                                            const JournalRunHeader& header,
                                                            JournalFileOpener open) {
  const fs::path file = folder / PathFromUtf8(header.run + kExtension);
  json line = {{"journal", kFormatVersion}, {"run", header.run},   {"when", header.when},
               {"user", header.user},       {"kind", header.kind}, {"mode", header.mode}};
  // Files of SHA-256's form name none, as they did before there was a choice.
  if (header.print != FingerprintForm::kSha256)
    line[kPrintKey] = std::string(FingerprintFormName(header.print));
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

Status JournalWriter::Record(const JournalEntry& entry, bool staged) {
  const bool alone = entry.storedFingerprint.empty();
  if (Status written = Record(entry.number, entry.before, entry.afterFingerprint, staged || !alone);
      !written.ok() || alone) {
    return written;
  }
  if (Status confirmed = Confirm(entry.number, entry.storedFingerprint); !confirmed.ok())
    return confirmed;
  return staged ? Status::Ok() : Flush();
}

Status JournalWriter::Record(const std::string& number, const DocumentForm& form,
                             const std::string& afterFingerprint, bool staged) {
  form_.Clear();
  for (const Variant& value : form.header) form_.HeaderValue(value);
  for (const DocumentForm::Line& line : form.lines) {
    form_.BeginLine();
    for (const Variant& value : line.fields) form_.LineValue(value);
    form_.EndLine(line.text);
  }
  return Record(number, form.headerFields, form.lineFields, form_, afterFingerprint, staged);
}

Status JournalWriter::Record(const std::string& number,
                             const std::vector<std::string>& headerFields,
                             const std::vector<std::string>& lineFields,
                             FormText& before, const std::string& afterFingerprint,
                             bool staged) {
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
  return staged ? Status::Ok() : Flush();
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
