// The journal: what every run that rewrites documents stored, so that a
// rewrite can be shown and undone.
//
// Each run writes a file of its own, <data path>/CORVANE/JOURNAL/<run>.jsonl,
// that no other process writes: company folders are often on network shares
// where file locking is not to be trusted, so writers never share a file and
// readers only read. The file is made atomically with its run line and its
// first entries; each document's entry is on the disk before the document is
// stored, and every line carries a check that readers verify.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/file.h"
#include "lib/status.h"
#include "sage/sdo.h"
#include "settings/registry_store.h"

// The hash library's running hash, as its header names it.
struct gcry_md_handle;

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
// of the form: the first 128 bits of SHA-256 over its parts, each count and
// text preceded by its length and each value by its kind, so that no two
// forms give the same bytes.
std::string FormFingerprint(const DocumentForm& form);

// The same fingerprint made from the parts as they come, in FormFingerprint's
// order: the header's Names and its values (Count, then each Value), the
// line fields' Names, the Count of lines, then for each line the Count of its
// values, each Value and its text (Bytes). A form held by a posting object
// is fingerprinted so without a copy of it.
//
// The bytes are hashed as they come, through a small buffer of its own: a
// document's form runs to tens of kilobytes, and holding it whole cost an
// allocation that grew with it.
class FingerprintBuilder {
 public:
  FingerprintBuilder();
  ~FingerprintBuilder();
  FingerprintBuilder(const FingerprintBuilder&) = delete;
  FingerprintBuilder& operator=(const FingerprintBuilder&) = delete;

  void Count(uint64_t count);
  void Bytes(std::string_view text);
  void Names(const std::vector<std::string>& names);
  void Value(const Variant& value);
  // Bytes exactly as a FingerprintPart made them.
  void Raw(std::string_view bytes) { Put(bytes.data(), bytes.size()); }
  // The digest of everything added; the builder takes nothing after it.
  std::string Digest();

 private:
  // Most parts are a few bytes and fit the buffer: those cost no call.
  void Put(const char* bytes, size_t size) {
    if (used_ + size <= sizeof buffer_) {
      std::memcpy(buffer_ + used_, bytes, size);
      used_ += size;
      return;
    }
    PutPast(bytes, size);
  }
  void PutPast(const char* bytes, size_t size);
  void Drain();
  ::gcry_md_handle* hash_ = nullptr;
  size_t used_ = 0;
  char buffer_[4096];
};

// The bytes FingerprintBuilder would hash for what is added, kept rather than
// hashed: a part that recurs across documents (a field of a fresh item) is
// made once and added to each builder with Raw.
class FingerprintPart {
 public:
  void Count(uint64_t count);
  void Bytes(std::string_view text);
  void Value(const Variant& value);
  // Bytes of another part, as they are.
  void Append(std::string_view bytes) { bytes_.append(bytes); }
  // Empty again, its room kept for the next bytes.
  void Clear() { bytes_.clear(); }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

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

// The modes of a run, as its run line names them: an explosion, an
// Unexplode, and the putting back of a run's documents (journal restore).
inline constexpr std::string_view kExplodeMode = "explode";
inline constexpr std::string_view kUnexplodeMode = "unexplode";
inline constexpr std::string_view kRestoreMode = "restore";

// The run line of a journal file.
struct JournalRunHeader {
  std::string run;   // the file's name without ".jsonl"
  std::string when;  // UTC, "2026-12-18T21:11:10Z"
  std::string user;  // the Sage user name
  std::string kind;  // the document kind's code ("Inv", "SO", "PO")
  std::string mode;  // kExplodeMode, kUnexplodeMode or kRestoreMode
  friend bool operator==(const JournalRunHeader&, const JournalRunHeader&) = default;
};

// A line of a journal file that cannot be used: it does not pass its check,
// does not parse, is out of its place, or is missing.
struct JournalDamage {
  std::filesystem::path file;
  uint64_t line = 0;   // counted from 1; where a missing entry should be
  std::string number;  // the document the line seems to name; "" when unknown
  std::string why;     // "its check does not match what it holds"
  friend bool operator==(const JournalDamage&, const JournalDamage&) = default;
};

// "JOURNAL/<file> line 12 (document 115): its check does not match ..."
std::string JournalDamageText(const JournalDamage& damage);

// What reading a journal file found, besides its sound entries.
struct JournalFileState {
  std::filesystem::path file;
  // The run line; none when it is missing or damaged (then the kind of the
  // run is unknown, and none of its entries can be used).
  std::optional<JournalRunHeader> header;
  // Written with a check on every line. Files of earlier versions have
  // none: their entries are used as they read, unchecked.
  bool checked = false;
  // The run closed its file: its end line says how many entries it wrote.
  bool ended = false;
  // The file ended in a part of a line (the run was killed while writing
  // it); the whole lines before it are read.
  bool torn = false;
  size_t entries = 0;       // sound entries
  uint64_t unreadable = 0;  // entries damaged or missing
  std::vector<JournalDamage> damaged;
  // "complete", "stopped" (the run did not close its file: killed, or its
  // program ended first; its whole entries are sound) or
  // "damaged: N entries unreadable".
  std::string StateText() const;
  // The run's name, from its run line or else from the file's name.
  std::string RunName() const;
};

// One rewritten document: its form as read, and the fingerprint of the form
// the run stored in its place.
struct JournalEntry {
  std::string number;
  DocumentForm before;
  std::string afterFingerprint;
  // The fingerprint of the document as read back once stored, when the
  // library stored something other than the form it was given (fields it
  // works out itself); "" when it read back as given or was not read back.
  std::string storedFingerprint;
  friend bool operator==(const JournalEntry&, const JournalEntry&) = default;
};

// <data path>/CORVANE/JOURNAL
std::filesystem::path JournalFolder(const std::string& dataPath);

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

  const std::filesystem::path& file() const { return file_; }

 private:
  JournalWriter(std::filesystem::path file, JournalFileOpener open, std::string runLine,
                std::string runCheck);
  Status Put(const std::string& text, bool flush);
  // Ends the line begun at `start` of waiting_ with its check: the line's
  // bytes after the run's check and the check of the field names in force.
  void Seal(size_t start);
  std::filesystem::path file_;
  JournalFileOpener open_;
  std::unique_ptr<AppendOnlyFile> out_;  // null until the file is made
  std::string runLine_;                  // until then
  std::string seed_;                     // the run's check, then the names' check
  std::string runCheck_;
  uint64_t entries_ = 0;
  ::gcry_md_handle* crc_ = nullptr;
  // Entries not yet written to the file: a company folder on a network
  // share pays a round trip for each write.
  std::string waiting_;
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
  JournalFileState state;
};

// Reads the run's file. Fails, naming the file, when it cannot be read or
// its run line is missing or damaged.
Result<JournalRun> ReadJournalRun(const std::filesystem::path& file);

// The longest line a journal file may hold: a longer one is damage, skipped
// without being held, and the writer refuses an entry as long.
inline constexpr size_t kLongestJournalLine = size_t{64} << 20;

// Reads the run's file one entry at a time, so that a run of any size costs
// the memory of one entry: `header` receives the run line first, then
// `each` every sound entry in order (false from it ends the reading), and
// `damaged`, when given, each line that cannot be used, in the file's order
// with the entries. No entry that fails its check, does not parse, or
// records a number other than its own is handed on. A torn last line is left
// out. Fails, naming the file, only when it cannot be read.
Result<JournalFileState> ForEachJournalEntry(
    const std::filesystem::path& file, const std::function<void(const JournalRunHeader&)>& header,
    const std::function<bool(JournalEntry&)>& each,
    const std::function<void(const JournalDamage&)>& damaged = {});

// The state of every journal file of the folder, oldest first: damaged ones
// too. A missing folder has none.
struct JournalRunSummary {
  JournalRunHeader header;  // of a damaged run line: the file's name as its run
  size_t documents = 0;
  std::filesystem::path file;
  JournalFileState state;
};
std::vector<JournalRunSummary> ListJournalRuns(const std::filesystem::path& folder);

// Removes the journal files of runs started more than `retentionDays` days
// before `now`, judged by the start time in their names; other files are
// left alone. Returns how many were removed; files that cannot be removed are
// kept for the next run.
int RemoveOldJournalRuns(const std::filesystem::path& folder,
                         std::chrono::system_clock::time_point now, int retentionDays);

// The journal's entries of one kind across every run of the folder, kept
// small: for each entry its document, fingerprints, mode and where it is in
// its file. A recorded form is read again from its file when it is needed,
// so a large journal costs little memory.
class JournalIndex {
 public:
  // Indexes the journal files of `folder` whose runs were of `kind`; files
  // and lines that cannot be read are left out.
  static JournalIndex Build(const std::filesystem::path& folder, std::string_view kind);

  // True when some run recorded the document.
  bool Knows(const std::string& number) const { return entries_.contains(number); }
  size_t size() const { return count_; }
  // Lines of the kind's files (and of files whose run line, and so kind,
  // cannot be read) that cannot be used: some document's entry may be
  // among them, so a document the journal does not account for may have
  // been changed by Kitspan after all.
  const std::vector<JournalDamage>& damaged() const { return damaged_; }

  struct Original {
    std::optional<DocumentForm> form;
    // An entry the walk needed was damaged (its number not the document's).
    bool damaged = false;
  };
  // The form the document had before Kitspan first exploded it, when its
  // current form (`fingerprint`) is one that a run stored: the journal is
  // followed back through every run that stored the form in hand
  // (explosions, rebuilds, Unexplodes, restores), each to the form it read,
  // until a form that holds no lines of an explosion. None when no run
  // stored the current form, or the earliest form the journal knows still
  // holds lines of an explosion.
  Original OriginalOf(const std::string& number, const std::string& fingerprint) const;

  // The form recorded by the entry of `number` whose run is `run`, with the
  // fingerprints of that entry; none when the run did not record it.
  std::optional<JournalEntry> EntryOf(const std::string& number, const std::string& run) const;

 private:
  // A fingerprint's 128 bits, kept as bytes rather than as its text.
  using Print = std::array<unsigned char, 16>;
  struct Item {
    Print after{};
    Print stored{};
    bool hasStored = false;
    uint32_t order = 0;  // in the order the entries were written
    uint32_t file = 0;
    uint32_t names = 0;
    uint64_t offset = 0;
  };
  static std::optional<Print> PrintOf(std::string_view hex);
  // `damaged`, when given, is set when the entry's line cannot be used.
  std::optional<JournalEntry> Read(const std::string& number, const Item& item,
                                   bool* damaged) const;

  struct Names {
    std::vector<std::string> header;
    std::vector<std::string> line;
  };
  std::vector<std::filesystem::path> files_;
  std::vector<std::string> runs_;  // of files_
  std::string numberField_;        // of the kind
  std::vector<JournalDamage> damaged_;
  std::vector<Names> names_;
  std::unordered_map<std::string, std::vector<Item>> entries_;
  size_t count_ = 0;
};

// True when the form holds lines an explosion added: only the job
// reference's mark ("^^") tells, since a description beginning ".." may have
// been typed by hand.
bool FormHoldsExplosionLines(const DocumentForm& form);

// How an engine call keeps a journal: set on EngineServices to switch it on.
struct JournalSettings {
  std::string dataPath;
  std::string user;
  int retentionDays = 90;
  std::chrono::system_clock::time_point (*now)() = &std::chrono::system_clock::now;
  // Opens a run's file for appending; a test hands out one that fails.
  JournalFileOpener openFile = &AppendOnlyFile::Open;
};

// The program's stored setting for how long the journal keeps a run, in
// whole days: the registry value Kitspan/Settings/JournalRetentionDays.
inline constexpr std::string_view kJournalRetentionKey = "JournalRetentionDays";
inline constexpr int kDefaultJournalRetentionDays = 90;
// The longest it takes: a hundred years.
inline constexpr int kMostJournalRetentionDays = 36500;

struct JournalRetention {
  int days = kDefaultJournalRetentionDays;
  // Why the stored value was not taken, for the user; "" when it was, or
  // when none is stored.
  std::string problem;
};
// The stored retention: decimal digits from 1 to kMostJournalRetentionDays,
// spaces around them allowed; none stored, or any other value, is 90 days
// (with the problem said for a value that is not taken).
JournalRetention ReadJournalRetention(RegistryStore& store);

// What the rebuild hands each document to before storing it.
class DocumentRecorder {
 public:
  virtual ~DocumentRecorder() = default;
  // Records the document as read and the fingerprint of the form that is
  // to be stored in its place; ok only once the entry is on the disk.
  virtual Status Record(const std::string& number, const DocumentForm& before,
                        const std::string& afterFingerprint) = 0;
  // The same for a form made in the journal's text as it was read, with the
  // form's field names (lineFields empty when it has no lines); with
  // `staged`, as Stage records it.
  virtual Status Record(const std::string& number, const std::vector<std::string>& headerFields,
                        const std::vector<std::string>& lineFields, FormText& before,
                        const std::string& afterFingerprint, bool staged) = 0;
  // True when the document just stored should be read back and handed to
  // Confirm: the library may store other than it was given.
  virtual bool WantsStoredForm() const { return false; }
  // The document as read back after it was stored. `madeLines`: the
  // rebuild made some of its lines, whose fingerprint takes the fields it
  // did not write from a fresh item.
  virtual void Confirm(const std::string& /*number*/, const DocumentForm& /*stored*/,
                       bool /*madeLines*/) {}
  // Records the document as Record does, but its entry is on the disk only
  // once Flush returned ok: a document staged so is stored only after that.
  // Several entries then share one wait for the disk.
  virtual Status Stage(const std::string& number, const DocumentForm& before,
                       const std::string& afterFingerprint) {
    return Record(number, before, afterFingerprint);
  }
  virtual Status Flush() { return Status::Ok(); }
};

// The journal of one run of one kind: its file is made when the first
// entries go to the disk, so that a run that rewrites nothing leaves none.
//
// Stored documents are read back until one with lines the rebuild made was
// stored as it was given: the library then stores every document so, fields
// never written to a new line included, and no other is read back.
// Otherwise every stored document's form is journalled as well (a "stored"
// line), so that the undo knows the document as the library keeps it.
class JournalRecorder final : public DocumentRecorder {
 public:
  JournalRecorder(const JournalSettings& settings, std::string_view kind, std::string_view mode);

  // Removes the folder's runs past the retention.
  void RemoveOldRuns();
  const std::filesystem::path& folder() const { return folder_; }

  Status Record(const std::string& number, const DocumentForm& before,
                const std::string& afterFingerprint) override;
  Status Record(const std::string& number, const std::vector<std::string>& headerFields,
                const std::vector<std::string>& lineFields, FormText& before,
                const std::string& afterFingerprint, bool staged) override;
  bool WantsStoredForm() const override { return readBack_; }
  void Confirm(const std::string& number, const DocumentForm& stored, bool madeLines) override;
  Status Stage(const std::string& number, const DocumentForm& before,
               const std::string& afterFingerprint) override;
  Status Flush() override;

 private:
  const JournalSettings& settings_;
  const std::filesystem::path folder_;
  const std::string kind_;
  const std::string mode_;
  std::unique_ptr<JournalWriter> writer_;
  Status StartWriter(const std::string& afterFingerprint);
  Status Write(const std::string& number, const DocumentForm& before,
               const std::string& afterFingerprint, bool flush);

  std::string lastAfter_;
  bool readBack_ = true;
  bool differed_ = false;
};

}  // namespace kitspan
