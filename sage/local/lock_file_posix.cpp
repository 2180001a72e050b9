/*
 * Takes and probes locks with flock, which ties a lock to one open of the file. TryLockFile opens
 * the file, gives the descriptor an owner and then locks it, so the lock lasts as long as the
 * returned object. IsFileLocked opens the file anew and briefly tries a shared lock, which only an
 * exclusive holder refuses.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "lib/file.h"
#include "sage/local/lock_file.h"

namespace kitspan::standin {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

class PosixHeldLock : public HeldLock {
 public:
  explicit PosixHeldLock(int fd) : fd_(fd) {}
  // Unlocks before the member closes the descriptor; closing alone would leave the lock held while
  // a forked child still had a copy.
  ~PosixHeldLock() override { ::flock(fd_.get(), LOCK_UN); }

 private:
  Descriptor fd_;
};

int LockWithoutWaiting(int fd, int kind) {
  int result;
  do {
    result = ::flock(fd, kind | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  return result;
}

}  // namespace

Result<std::unique_ptr<HeldLock>> TryLockFile(const std::filesystem::path& lockFile) {
  std::error_code error;
  // A bare file name has no folder to make. The error is not read here: if the folder is still
  // missing, open fails and that message names the file.
  if (lockFile.has_parent_path())
    std::filesystem::create_directories(lockFile.parent_path(), error);
  const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    return Status::Error("Could not open the lock file " + Utf8OfPath(lockFile) + ": " +
                         std::strerror(errno));
  }
  // Owned before locking, so both failing returns below close the descriptor.
  auto lock = std::make_unique<PosixHeldLock>(fd);
  if (LockWithoutWaiting(fd, LOCK_EX) != 0) {
    if (errno == EWOULDBLOCK) return std::unique_ptr<HeldLock>();
    return Status::Error("Could not lock " + Utf8OfPath(lockFile) + ": " + std::strerror(errno));
  }
  return std::unique_ptr<HeldLock>(std::move(lock));
}

bool IsFileLocked(const std::filesystem::path& lockFile) {
  Descriptor fd(::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return false;
  // A shared probe: probes do not get in each other's way.
  if (LockWithoutWaiting(fd.get(), LOCK_SH) != 0) return errno == EWOULDBLOCK;
  ::flock(fd.get(), LOCK_UN);
  return false;
}

}  // namespace kitspan::standin
