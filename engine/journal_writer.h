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
#include "engine/form_text.h"
#include "engine/journal_format.h"
#include "lib/file.h"
#include "lib/status.h"
#include "sage/sdo.h"

namespace kitspan {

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
  // Appends the entry; it is on the disk when this returns ok (`staged`:
  // once Flush returns ok; until then it waits in memory, and one write
  // takes every waiting entry to the file). A failure leaves the entries
  // written before it readable.
  Status Record(const JournalEntry& entry, bool staged = false);
  // The same for the document `number` whose form as read is `before`,
  // without a stored fingerprint.
  Status Record(const std::string& number, const DocumentForm& before,
                const std::string& afterFingerprint, bool staged);
  // The same for the entry of document `number` whose form as read is
  // `before`, with the form's field names (lineFields empty when it has no
  // lines) and the fingerprint of the form stored in its place.
  Status Record(const std::string& number, const std::vector<std::string>& headerFields,
                const std::vector<std::string>& lineFields, FormText& before,
                const std::string& afterFingerprint, bool staged);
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
  // Where a form handed over whole is made into its text; its room serves
  // the next.
  FormText form_;
};

}  // namespace kitspan
