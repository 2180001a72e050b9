// The journal: what every run that rewrites documents stored, so that a
// rewrite can be shown and undone.
//
// Each run writes a file of its own, <data path>/CORVANE/JOURNAL/<run>.jsonl,
// that no other process writes: company folders are often on network shares
// where file locking is not to be trusted, so writers never share a file and
// readers only read. The file is made atomically with its run line; each
// document's entry is appended and on the disk before the document is stored.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "lib/file.h"
#include "lib/status.h"
#include "sage/sdo.h"

namespace kitspan {

// A document as read through Sage Data Objects, or as given to its posting
// object: every header field and every line's fields and free text.
struct DocumentForm {
  struct Line {
    std::vector<Variant> fields;  // in the order of lineFields
    std::string text;
    friend bool operator==(const Line&, const Line&) = default;
  };
  std::vector<std::string> headerFields;
  std::vector<Variant> header;  // in the order of headerFields
  std::vector<std::string> lineFields;
  std::vector<Line> lines;
  friend bool operator==(const DocumentForm&, const DocumentForm&) = default;
};

// The document the header record stands on, with its lines from `lines` (its
// Link). Throws SdoError from the data calls.
DocumentForm ReadDocumentForm(SdoObject& headerRecord, SdoObject& lines);

// 32 hexadecimal digits that change with any field, text, line or field name
// of the form; "" when the hashing library could not be started.
std::string FormFingerprint(const DocumentForm& form);

// The run line of a journal file.
struct JournalRunHeader {
  std::string run;   // the file's name without ".jsonl"
  std::string when;  // UTC, "2026-12-18T21:11:10Z"
  std::string user;  // the Sage user name
  std::string kind;  // the document kind's code ("Inv", "SO", "PO")
  std::string mode;  // "explode" or "unexplode"
  friend bool operator==(const JournalRunHeader&, const JournalRunHeader&) = default;
};

// One rewritten document: its form as read, and the fingerprint of the form
// the run stored in its place.
struct JournalEntry {
  std::string number;
  DocumentForm before;
  std::string afterFingerprint;
  friend bool operator==(const JournalEntry&, const JournalEntry&) = default;
};

// <data path>/CORVANE/JOURNAL
std::filesystem::path JournalFolder(const std::string& dataPath);

// The name a run started at `when` gets: its start time, to the second, and
// random digits so that runs from several computers never meet.
std::string NewRunName(std::chrono::system_clock::time_point when);

// The run line of a run starting now: a new run name and the time in UTC.
JournalRunHeader MakeRunHeader(std::chrono::system_clock::time_point when, std::string user,
                               std::string kind, std::string mode);

// Writes one run's journal file.
class JournalWriter {
 public:
  // Makes the folder when missing and the run's file, atomically, holding
  // the run line. Fails, naming the file, when it cannot be written.
  static Result<std::unique_ptr<JournalWriter>> Start(const std::filesystem::path& folder,
                                                      const JournalRunHeader& header);
  // Appends the entry; it is on the disk when this returns ok. A failure
  // leaves the entries written before it readable.
  Status Record(const JournalEntry& entry);

  const std::filesystem::path& file() const { return file_; }

 private:
  JournalWriter(std::filesystem::path file, std::unique_ptr<AppendOnlyFile> out)
      : file_(std::move(file)), out_(std::move(out)) {}
  std::filesystem::path file_;
  std::unique_ptr<AppendOnlyFile> out_;
  // The field names written last: entries leave them out while they stay.
  std::vector<std::string> headerFields_;
  std::vector<std::string> lineFields_;
  bool namesWritten_ = false;
};

// A journal file as read back.
struct JournalRun {
  JournalRunHeader header;
  std::vector<JournalEntry> entries;
  // The file ended in a part of an entry (the run was killed while writing
  // it); the entries before it are whole.
  bool torn = false;
};

// Reads the run's file. Fails, naming the file, when it cannot be read or
// is not a journal file.
Result<JournalRun> ReadJournalRun(const std::filesystem::path& file);

// The run lines and entry counts of every journal file of the folder, oldest
// first. A missing folder has none; files that cannot be read are left out.
struct JournalRunSummary {
  JournalRunHeader header;
  size_t documents = 0;
  std::filesystem::path file;
};
std::vector<JournalRunSummary> ListJournalRuns(const std::filesystem::path& folder);

// Removes the journal files of runs started more than `retentionDays` days
// before `now`, judged by the start time in their names; other files are
// left alone. Returns how many were removed; files that cannot be removed are
// kept for the next run.
int RemoveOldJournalRuns(const std::filesystem::path& folder,
                         std::chrono::system_clock::time_point now, int retentionDays);

// How an engine call keeps a journal: set on EngineServices to switch it on.
struct JournalSettings {
  std::string dataPath;
  std::string user;
  int retentionDays = 90;
  std::chrono::system_clock::time_point (*now)() = &std::chrono::system_clock::now;
};

// What the rebuild hands each document to before storing it.
class DocumentRecorder {
 public:
  virtual ~DocumentRecorder() = default;
  // Records the document; ok only once the entry is on the disk.
  virtual Status Record(const std::string& number, const DocumentForm& before,
                        const DocumentForm& after) = 0;
};

}  // namespace kitspan
