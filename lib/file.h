// Files the program reads and replaces whole. Paths are UTF-8 texts inside the
// program; PathFromUtf8 and Utf8OfPath convert at the file-system boundary.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "lib/status.h"

namespace kitspan {

std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string Utf8OfPath(const std::filesystem::path& path);

// The whole file's bytes. Fails with a message naming the file when it cannot
// be opened or read, or when it is larger than maxBytes.
Result<std::string> ReadWholeFile(const std::filesystem::path& path,
                                  std::uintmax_t maxBytes = UINTMAX_MAX);

// Replaces the file with contents so that a crash, a kill or a full disk at
// any moment leaves either the old file or the new one, never a torn file: the
// bytes go to a new file beside it, are flushed to the disk, and the new file
// is then moved over the old one. Creates missing parent folders.
Status WriteFileAtomically(const std::filesystem::path& path, std::string_view contents);

// WriteFileAtomically's first step on every platform: makes the file's
// folder and names the new file beside it, a name of its own per process
// (`processId`) and call, so that concurrent writers never share one.
Result<std::filesystem::path> PrepareAtomicWrite(const std::filesystem::path& path,
                                                 unsigned long processId);

// A file this process adds to at its end and nobody else writes: each Append
// is on the disk before it returns, so a crash or a kill keeps every whole
// Append made before it.
class AppendOnlyFile {
 public:
  // Opens an existing file for appending. Fails, naming the file, when it
  // cannot be opened for writing.
  static Result<std::unique_ptr<AppendOnlyFile>> Open(const std::filesystem::path& path);
  virtual ~AppendOnlyFile() = default;
  // Writes the bytes at the file's end and flushes them to the disk. Fails,
  // naming the file, when they cannot be written whole (a full disk).
  Status Append(std::string_view bytes);
  // Writes the bytes at the file's end without waiting for the disk: they
  // are there for readers, and survive the process, but not a power cut
  // until Flush. Fails as Append does.
  virtual Status Write(std::string_view bytes) = 0;
  // Waits until everything written is on the disk.
  virtual Status Flush() = 0;

 protected:
  AppendOnlyFile() = default;
};

// A file of this process's own for data it would rather not hold in memory:
// made in the system's temporary folder, open to its owner alone, and gone
// however the process ends (it never has a name on Linux, or loses it at
// once; Windows deletes it when the process's handle closes).
class TemporaryFile {
 public:
  // Fails, naming the folder, when no file can be made there.
  static Result<std::unique_ptr<TemporaryFile>> Create();
  virtual ~TemporaryFile() = default;
  // Writes the bytes at the file's end; fails unless all of them are written.
  virtual Status Append(std::string_view bytes) = 0;
  // Reads up to `size` bytes from `offset`; fewer only at the file's end.
  virtual Result<size_t> ReadAt(std::uint64_t offset, char* buffer, size_t size) = 0;

 protected:
  TemporaryFile() = default;
};

// False when this process cannot write to the file or folder, which exists:
// a read-only file system or share, a read-only file, or one it has no
// permission to write. Nothing is changed to find out. (Root and the
// Administrators may write where the permissions say otherwise; so this says.)
bool IsWritable(const std::filesystem::path& path);

// An exclusive lock between processes, held on a lock file for the life of
// the object; the operating system drops it when the holder ends, however it
// ends. Locks are per open of the file, so two holders in one process exclude
// each other as two processes do. The lock file itself is left in place.
class FileLock {
 public:
  // Waits until the lock is held. Fails when the lock file cannot be made.
  static Result<std::unique_ptr<FileLock>> Acquire(const std::filesystem::path& lockFile);
  // Takes the lock without waiting: null when someone holds it already.
  // Fails, naming the file, when the lock file cannot be made or opened.
  static Result<std::unique_ptr<FileLock>> TryAcquire(const std::filesystem::path& lockFile);
  // True when someone holds the lock (an exclusive one) right now. A missing
  // file is not locked.
  static bool IsHeld(const std::filesystem::path& lockFile);
  // A shared lock on the file, held with any number of others, that a
  // LockProbe on the file sees. It is a lock of its own kind: the exclusive
  // locks above are not to be taken on the same file. Waits only while a
  // probe takes its look, where a look takes a lock (Windows). Fails when
  // the lock file cannot be made.
  static Result<std::unique_ptr<FileLock>> AcquireShared(const std::filesystem::path& lockFile);
  virtual ~FileLock() = default;

 protected:
  FileLock() = default;
};

// A lock file kept open, so that whether anyone holds a shared lock on it
// (FileLock::AcquireShared) is asked often and cheaply: one look at the
// lock on Linux, a lock taken without waiting and dropped at once on Windows
// (so that there two probes may find each other), never a file opened by name.
class LockProbe {
 public:
  // Opens the lock file, making it when missing. Fails, naming the file,
  // when it can be neither opened nor made.
  static Result<std::unique_ptr<LockProbe>> Open(const std::filesystem::path& lockFile);
  virtual ~LockProbe() = default;
  // True when someone holds a shared lock on the file right now (or, on
  // Windows, another probe is in the middle of its look), and when the
  // system cannot tell.
  virtual bool IsHeld() = 0;

 protected:
  LockProbe() = default;
};

}  // namespace kitspan
