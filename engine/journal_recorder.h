// How a run keeps its journal: the recorder the document store hands each document
// to before storing it, the settings that switch the journal on, and how
// long it keeps a run.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/document_form.h"
#include "engine/fingerprint.h"
#include "engine/journal_writer.h"
#include "lib/file.h"
#include "lib/status.h"
#include "settings/registry_store.h"

namespace kitspan {

// How an engine call keeps a journal: set on EngineServices to switch it on.
struct JournalSettings {
  std::string dataPath;
  std::string user;
  int retentionDays = 90;
  std::chrono::system_clock::time_point (*now)() = &std::chrono::system_clock::now;
  // Opens a run's file for appending; a test hands out one that fails.
  JournalFileOpener openFile = &AppendOnlyFile::Open;
  // The form of the fingerprints a run writes: the newest. An earlier one
  // only makes, for a test, the files that earlier versions wrote.
  FingerprintForm print = kNewestFingerprintForm;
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

// Removes the journal files of runs started more than `retentionDays` days
// before `now`, judged by the start time in their names; other files are
// left alone. Returns how many were removed; files that cannot be removed are
// kept for the next run.
int RemoveOldJournalRuns(const std::filesystem::path& folder,
                         std::chrono::system_clock::time_point now, int retentionDays);

// What the document store hands each document to before storing it.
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
  // The form of the fingerprints it records, which the rebuild makes.
  virtual FingerprintForm PrintForm() const { return kNewestFingerprintForm; }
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
// never written to a new line included, and no other is read back. A run
// that makes no lines (an Unexplode, a restore) gives the library only
// fields it has itself, each line whole: there the first document stored as
// given ends the reading back.
// Otherwise every stored document's form is journalled as well (a "stored"
// line), so that the undo knows the document as the library keeps it.
class JournalRecorder final : public DocumentRecorder {
 public:
  JournalRecorder(const JournalSettings& settings, std::string_view kind, std::string_view mode);

  // Removes the folder's runs past the retention.
  void RemoveOldRuns();
  const std::filesystem::path& folder() const { return folder_; }
  // The run's name once its journal was started; "" before.
  std::string RunName() const;
  // How many of the run's documents were stored, for its end line.
  void SetStored(uint64_t stored) {
    if (writer_) writer_->SetStored(stored);
  }

  Status Record(const std::string& number, const DocumentForm& before,
                const std::string& afterFingerprint) override;
  Status Record(const std::string& number, const std::vector<std::string>& headerFields,
                const std::vector<std::string>& lineFields, FormText& before,
                const std::string& afterFingerprint, bool staged) override;
  bool WantsStoredForm() const override { return readBack_; }
  FingerprintForm PrintForm() const override { return settings_.print; }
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
               const std::string& afterFingerprint, bool staged);

  std::string lastAfter_;
  const bool makesLines_;  // an explosion adds lines; other runs write what they read
  bool readBack_ = true;
  bool differed_ = false;
};

}  // namespace kitspan
