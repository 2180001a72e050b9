/*
 * Wraps a real append-only file so that writes and flushes fail on a schedule held in one
 * process-wide record. Every wrapper consults that record on each call, so its countdowns run
 * across files instead of starting again with each one.
 */
#include "engine/testing/faulty_journal_file.h"

#include <csignal>
#include <string_view>
#include <utility>

namespace kitspan {
namespace {

class FaultyJournalFile final : public AppendOnlyFile {
 public:
  explicit FaultyJournalFile(std::unique_ptr<AppendOnlyFile> file) : file_(std::move(file)) {}
  Status Write(std::string_view bytes) override {
#ifndef _WIN32
    JournalFileFaults& faults = TheJournalFileFaults();
    // With 2, the first write passes whole and the second puts down only half its bytes, 5 of 11.
    if (faults.writesBeforeKill > 0 && --faults.writesBeforeKill == 0) {
      (void)file_->Write(bytes.substr(0, bytes.size() / 2));
      // SIGKILL cannot be caught, so no handler or destructor gets to finish the record.
      std::raise(SIGKILL);
    }
#endif
    return file_->Write(bytes);
  }
  Status Flush() override {
    JournalFileFaults& faults = TheJournalFileFaults();
    ++faults.flushes;
    if (faults.flushesThatWork <= 0) return Status::Error("the disk is full (a test's fault)");
    --faults.flushesThatWork;
    return file_->Flush();
  }

 private:
  std::unique_ptr<AppendOnlyFile> file_;
};

}  // namespace

JournalFileFaults& TheJournalFileFaults() {
  static JournalFileFaults faults;
  return faults;
}

Result<std::unique_ptr<AppendOnlyFile>> OpenFaultyJournalFile(const std::filesystem::path& file) {
  Result<std::unique_ptr<AppendOnlyFile>> opened = AppendOnlyFile::Open(file);
  if (!opened.ok()) return opened;
  return std::unique_ptr<AppendOnlyFile>(
      std::make_unique<FaultyJournalFile>(std::move(opened).value()));
}

}  // namespace kitspan
