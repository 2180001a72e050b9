#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "lib/file.h"

namespace kitspan {
namespace {

// Writes every byte of `bytes` to `fd`, again after an interrupted write;
// false, with errno saying why, at the first write that fails.
bool WriteAll(int fd, std::string_view bytes) {
  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    left -= static_cast<size_t>(written);
  }
  return true;
}

// Reads errno, so call it straight after the failing call, before a close() or unlink() can set
// errno anew.
Status ErrnoStatus(const std::string& what, const std::filesystem::path& path) {
  return Status::Error(what + " " + Utf8OfPath(path) + ": " + std::strerror(errno));
}

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  // Two owners would close the same number twice, and by then the system may have given it to
  // another file.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    // A negative value stands for a failed open or a released descriptor.
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Hands ownership to the caller: fd_ becomes -1, so the destructor leaves the descriptor open.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

class PosixFileLock : public FileLock {
 public:
  explicit PosixFileLock(int fd) : fd_(fd) {}
  // The body of a destructor runs before the members are destroyed, so the descriptor is still
  // open for the unlock.
  ~PosixFileLock() override { ::flock(fd_.get(), LOCK_UN); }

 private:
  Descriptor fd_;
};

class PosixAppendOnlyFile : public AppendOnlyFile {
 public:
  PosixAppendOnlyFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  Status Write(std::string_view bytes) override {
    if (!WriteAll(fd_.get(), bytes)) return ErrnoStatus("Could not write", path_);
    return Status::Ok();
  }
  Status Flush() override {
    if (::fsync(fd_.get()) != 0) return ErrnoStatus("Could not write", path_);
    return Status::Ok();
  }

 private:
  Descriptor fd_;
  std::filesystem::path path_;
};

}  // namespace

Result<std::unique_ptr<AppendOnlyFile>> AppendOnlyFile::Open(const std::filesystem::path& path) {
  // Without O_CREAT a missing file is an error. O_APPEND puts each write at the current end, even
  // if another process has made the file longer meanwhile.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return ErrnoStatus("Could not open", path);
  return std::unique_ptr<AppendOnlyFile>(std::make_unique<PosixAppendOnlyFile>(fd, path));
}

Status WriteFileAtomically(const std::filesystem::path& path, std::string_view contents) {
  Result<std::filesystem::path> prepared =
      PrepareAtomicWrite(path, static_cast<unsigned long>(::getpid()));
  if (!prepared.ok()) return prepared.status();
  const std::filesystem::path temp = std::move(prepared).value();

  Descriptor fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0) return ErrnoStatus("Could not create", temp);
  if (!WriteAll(fd.get(), contents) || ::fsync(fd.get()) != 0 || ::close(fd.release()) != 0) {
    Status failed = ErrnoStatus("Could not write", temp);
    ::unlink(temp.c_str());
    return failed;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    Status failed = ErrnoStatus("Could not replace", path);
    ::unlink(temp.c_str());
    return failed;
  }
  // The rename itself lasts only once the folder is on the disk.
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return Status::Ok();
}

namespace {

// A signal can interrupt a waiting flock(); without the loop, Acquire would report that as an
// error.
int Flock(int fd, int operation) {
  int result;
  do {
    result = ::flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  return result;
}

// Opens the lock file for locking, making it and its folder when missing.
Result<int> OpenLockFile(const std::filesystem::path& lockFile) {
  std::error_code error;
  if (lockFile.has_parent_path())
    std::filesystem::create_directories(lockFile.parent_path(), error);
  const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return ErrnoStatus("Could not open the lock file", lockFile);
  return fd;
}

// The exclusive lock on the file (`operation` LOCK_EX, with LOCK_NB not to
// wait), or null when it is not to wait and someone holds it.
Result<std::unique_ptr<FileLock>> Lock(const std::filesystem::path& lockFile, int operation) {
  Result<int> opened = OpenLockFile(lockFile);
  if (!opened.ok()) return opened.status();
  Descriptor fd(opened.value());
  if (Flock(fd.get(), operation) != 0) {
    if ((operation & LOCK_NB) != 0 && errno == EWOULDBLOCK) return std::unique_ptr<FileLock>();
    return ErrnoStatus("Could not lock", lockFile);
  }
  return std::unique_ptr<FileLock>(new PosixFileLock(fd.release()));
}

// Shared locks and their probes use the locks of an open file (Linux's
// OFD locks) over the whole file: like flock they belong to the open file,
// so two holders in one process are two holders, and go with it however
// the process ends; unlike flock they can be looked at without being taken.
struct flock WholeFile(short type) {
  struct flock whole {};
  whole.l_type = type;
  whole.l_whence = SEEK_SET;
  return whole;
}

class PosixSharedLock : public FileLock {
 public:
  explicit PosixSharedLock(int fd) : fd_(fd) {}

 private:
  Descriptor fd_;  // closing it drops the lock
};

class PosixLockProbe : public LockProbe {
 public:
  explicit PosixLockProbe(int fd) : fd_(fd) {}
  bool IsHeld() override {
    struct flock asked = WholeFile(F_WRLCK);
    if (::fcntl(fd_.get(), F_OFD_GETLK, &asked) != 0) return true;  // it cannot tell
    return asked.l_type != F_UNLCK;
  }

 private:
  Descriptor fd_;
};

}  // namespace

Result<std::unique_ptr<FileLock>> FileLock::Acquire(const std::filesystem::path& lockFile) {
  return Lock(lockFile, LOCK_EX);
}

Result<std::unique_ptr<FileLock>> FileLock::TryAcquire(const std::filesystem::path& lockFile) {
  return Lock(lockFile, LOCK_EX | LOCK_NB);
}

Result<std::unique_ptr<FileLock>> FileLock::AcquireShared(const std::filesystem::path& lockFile) {
  Result<int> opened = OpenLockFile(lockFile);
  if (!opened.ok()) return opened.status();
  Descriptor fd(opened.value());
  struct flock shared = WholeFile(F_RDLCK);
  int result;
  do {
    result = ::fcntl(fd.get(), F_OFD_SETLKW, &shared);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return ErrnoStatus("Could not lock", lockFile);
  return std::unique_ptr<FileLock>(new PosixSharedLock(fd.release()));
}

bool FileLock::IsHeld(const std::filesystem::path& lockFile) {
  // No O_CREAT: asking about a lock must not make its file.
  Descriptor fd(::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return false;
  // A shared probe: probes do not get in each other's way.
  if (Flock(fd.get(), LOCK_SH | LOCK_NB) != 0) return errno == EWOULDBLOCK;
  ::flock(fd.get(), LOCK_UN);
  return false;
}

Result<std::unique_ptr<LockProbe>> LockProbe::Open(const std::filesystem::path& lockFile) {
  Result<int> opened = OpenLockFile(lockFile);
  if (!opened.ok()) return opened.status();
  return std::unique_ptr<LockProbe>(new PosixLockProbe(opened.value()));
}

namespace {

class PosixTemporaryFile : public TemporaryFile {
 public:
  PosixTemporaryFile(int fd, std::filesystem::path folder) : fd_(fd), folder_(std::move(folder)) {}
  Status Append(std::string_view bytes) override {
    if (!WriteAll(fd_.get(), bytes)) {
      return ErrnoStatus("Could not write a temporary file in", folder_);
    }
    return Status::Ok();
  }
  Result<size_t> ReadAt(std::uint64_t offset, char* buffer, size_t size) override {
    size_t done = 0;
    while (done < size) {
      const ssize_t got =
          ::pread(fd_.get(), buffer + done, size - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return ErrnoStatus("Could not read a temporary file in", folder_);
      if (got == 0) break;
      done += static_cast<size_t>(got);
    }
    return done;
  }

 private:
  Descriptor fd_;
  std::filesystem::path folder_;
};

}  // namespace

Result<std::unique_ptr<TemporaryFile>> TemporaryFile::Create() {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error) return Status::Error("There is no temporary folder: " + error.message());
  // Stays -1 where O_TMPFILE is not defined, which leads to the fallback below.
  int fd = -1;
#ifdef O_TMPFILE
  // A file without a name: nobody else can open it, and nothing is left behind.
  fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
  if (fd < 0) {
    // File systems without unnamed files: a name of its own, made with the
    // owner's rights alone, and taken away at once.
    std::string name = Utf8OfPath(folder / "kitspan-XXXXXX");
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return ErrnoStatus("Could not make a temporary file in", folder);
    ::unlink(name.c_str());
  }
  return std::unique_ptr<TemporaryFile>(std::make_unique<PosixTemporaryFile>(fd, folder));
}

bool IsWritable(const std::filesystem::path& path) {
  // access() answers for the process's real user, which is also the one
  // that runs it, and says EROFS on a read-only file system.
  return ::access(path.c_str(), W_OK) == 0;
}

}  // namespace kitspan
