// Writing one run's journal file: its run line, then each document's entry
// with its check, made straight into the file's text.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/document_form.h"
#include "engine/journal_format.h"
#include "lib/file.h"
#include "lib/status.h"
#include "sage/sdo.h"

namespace kitspan {

// A document's form as read, in the journal's text, made value by value as
// the document is read: its header's values in order, then each line's
// values and text. A form is journalled so without a copy of it.
class FormText {
 public:
  FormText() { Clear(); }
  // Empty again, its room kept for the next form.
  void Clear();
  void HeaderValue(const Variant& value) {
    if (headerValues_++ > 0) text_ += ',';
    ok_ = AppendValue(value) && ok_;
  }
  void BeginLine();
  void LineValue(const Variant& value) {
    ok_ = AppendValue(value) && ok_;
    text_ += ',';
  }
  void EndLine(std::string_view text);
  // False when a text of the form was not UTF-8: the form cannot be
  // journalled.
  bool ok() const { return ok_; }
  // What follows the document's number and fingerprint in its entry line,
  // up to the entry's sequence number and check. Once per form: it ends the
  // form.
  std::string_view Finish();

 private:
  bool AppendValue(const Variant& value);
  std::string text_;
  size_t headerValues_ = 0;
  bool inLines_ = false;
  bool ok_ = true;
};

// The name a run started at `when` gets: its start time, to the second, then
// eight hexadecimal digits: five of the microsecond within the second (so
// names sort in the order runs started) and three random ones, so that runs
// from several computers hardly ever meet.
std::string NewRunName(std::chrono::system_clock::time_point when);

// The run line of a run starting now: a new run name and the time in UTC.
JournalRunHeader MakeRunHeader(std::chrono::system_clock::time_point when, std::string user,
                               std::string kind, std::string mode);

using JournalFileOpener =
    Result<std::unique_ptr<AppendOnlyFile>> (*)(const std::filesystem::path& file);

// Writes one run's journal file.
class JournalWriter {
 public:
  // Makes the folder when missing and the run's file, atomically, holding
  // the run line. Fails, naming the file, when it cannot be written.
  // `open` opens the made file for appending.
  static Result<std::unique_ptr<JournalWriter>> Start(
      const std::filesystem::path& folder, const JournalRunHeader& header,
      JournalFileOpener open = &AppendOnlyFile::Open);
  // Writes the end line (how many entries the run wrote), so that readers
  // know the run closed its file.
  ~JournalWriter();
  JournalWriter(const JournalWriter&) = delete;
  JournalWriter& operator=(const JournalWriter&) = delete;

  // The run's file is made, atomically, with the first entries' flush: a
  // run that journals nothing leaves no file. Start only makes the folder.
  //
  // Appends the entry; it is on the disk when this returns ok (with `flush`
  // false, once Flush returns ok: until then it waits in memory, and one
  // write takes every waiting entry to the file). A failure leaves the
  // entries written before it readable.
  Status Record(const JournalEntry& entry, bool flush = true);
  // The same for the entry of document `number` whose form as read is
  // `before`, with the form's field names (lineFields empty when it has no
  // lines) and the fingerprint of the form stored in its place.
  Status Record(const std::string& number, const std::vector<std::string>& headerFields,
                const std::vector<std::string>& lineFields, const std::string& afterFingerprint,
                FormText& before, bool flush);
  // Waits until every entry written is on the disk.
  Status Flush();
  // Appends the fingerprint of the document `number` as read back after it
  // was stored, for its last entry, without waiting for the disk: losing it
  // costs only the exact undo of that document. It goes to the file with the
  // next flush, or when the writer ends.
  Status Confirm(const std::string& number, const std::string& storedFingerprint);

  // How many of the run's documents were stored in the end, for its end
  // line: a run that stored none of them says so, and its entries are
  // never taken for what Sage holds. Not said: the end line gives none.
  void SetStored(uint64_t stored) { stored_ = stored; }

  const std::filesystem::path& file() const { return file_; }

 private:
  JournalWriter(std::filesystem::path file, JournalFileOpener open, std::string runLine,
                std::string runCheck);
  Status Put(const std::string& text, bool flush);
  std::filesystem::path file_;
  JournalFileOpener open_;
  std::unique_ptr<AppendOnlyFile> out_;  // null until the file is made
  std::string runLine_;                  // until then
  std::string seed_;                     // the run's check, then the names' check
  std::string runCheck_;
  uint64_t entries_ = 0;
  std::optional<uint64_t> stored_;
  // Entries not yet written to the file: a company folder on a network
  // share pays a round trip for each write.
  std::string waiting_;
  // The field names written last: entries leave them out while they stay.
  std::vector<std::string> headerFields_;
  std::vector<std::string> lineFields_;
  bool namesWritten_ = false;
};

}  // namespace kitspan
