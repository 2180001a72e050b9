// Locks between processes that the operating system drops when the holder
// ends, however it ends: a user's login and a document held open elsewhere.
// flock on Linux, LockFileEx on Windows. Locks are per open of the file, so
// two holders in one process exclude each other as two processes do.
#pragma once

#include <filesystem>
#include <memory>

#include "lib/status.h"

namespace kitspan::standin {

class HeldLock {
 public:
  virtual ~HeldLock() = default;

 protected:
  HeldLock() = default;
};

// Takes the lock on the file (made when missing, with its folder) without
// waiting. The value is the held lock, or null when someone holds it already.
// Fails, naming the file, when the lock file cannot be made or opened.
Result<std::unique_ptr<HeldLock>> TryLockFile(const std::filesystem::path& lockFile);

// True when someone holds the lock on the file right now. A missing file is
// not locked.
bool IsFileLocked(const std::filesystem::path& lockFile);

}  // namespace kitspan::standin
