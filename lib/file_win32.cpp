/*
 * Implements files, locks and temporary storage on Win32 handles. Writes run through one loop that
 * splits large buffers, and a failing call is turned into a Status from GetLastError before any
 * cleanup can overwrite that code. An atomic write fills a temporary file, flushes and closes it,
 * then moves it over the target. Locks are byte-range locks over a whole lock file, so opening
 * that file never excludes anyone; the lock call does. The objects handed out own their handles,
 * and their lifetime decides how long a lock or a temporary file lasts.
 */
#include <windows.h>

#include <random>
#include <string>
#include <system_error>

#include "lib/file.h"
#include "lib/utf16.h"
#include "lib/win32_handles.h"

namespace kitspan {
namespace {

// A file operation that failed: `what` + " " + the path + ": " + the system's
// text of GetLastError().
Status LastErrorStatus(const std::string& what, const std::filesystem::path& path) {
  // Read first: the calls below may replace the thread's last error. Callers likewise must make no
  // other system call between the failure and this function.
  const DWORD code = GetLastError();
  std::string reason = SystemErrorText(code);
  // A code without a system text still gives a readable reason, such as "error 5".
  if (reason.empty()) reason = "error " + std::to_string(code);
  return Status::Error(what + " " + Utf8OfPath(path) + ": " + reason);
}

// `offset` as the position of an OVERLAPPED read or write.
OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED at{};
  // The two halves are 32 bits each: offset 0x100000005 gives Offset 5 and OffsetHigh 1.
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

// Writes every byte of `bytes` to `file`: at `*offset` when given, which moves
// on past them, else at the file's position. False, with GetLastError saying
// why, at the first write that fails.
bool WriteAll(HANDLE file, std::string_view bytes, std::uint64_t* offset = nullptr) {
  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    // WriteFile takes a 32-bit count, so a larger buffer goes out in pieces of at most 1 GiB: 2.5
    // GiB takes at least three calls.
    const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    OVERLAPPED at = At(offset ? *offset : 0);
    DWORD written = 0;
    // Zero bytes written counts as a failure, since the loop would otherwise never end.
    if (!WriteFile(file, data, chunk, &written, offset ? &at : nullptr) || written == 0) {
      return false;
    }
    data += written;
    left -= written;
    // Advanced after each piece, so after a failure the offset still counts the pieces that were
    // written.
    if (offset) *offset += written;
  }
  return true;
}

class Win32FileLock : public FileLock {
 public:
  explicit Win32FileLock(HANDLE handle) : handle_(handle) {}
  ~Win32FileLock() override {
    OVERLAPPED whole{};
    // The range must be the one Lock took, offset 0 with both lengths MAXDWORD, as Windows does
    // not unlock part of a range. This body runs before handle_ is destroyed, so the handle is
    // still open here.
    UnlockFileEx(handle_.get(), 0, MAXDWORD, MAXDWORD, &whole);
  }

 private:
  UniqueFile handle_;
};

class Win32AppendOnlyFile : public AppendOnlyFile {
 public:
  Win32AppendOnlyFile(HANDLE handle, std::filesystem::path path)
      : handle_(handle), path_(std::move(path)) {}
  Status Write(std::string_view bytes) override {
    if (!WriteAll(handle_.get(), bytes)) return LastErrorStatus("Could not write", path_);
    return Status::Ok();
  }
  Status Flush() override {
    // WriteFile may leave the data in the system's cache; this waits until it has been passed to
    // the disk.
    if (!FlushFileBuffers(handle_.get())) return LastErrorStatus("Could not write", path_);
    return Status::Ok();
  }

 private:
  UniqueFile handle_;
  std::filesystem::path path_;
};

}  // namespace

Result<std::unique_ptr<AppendOnlyFile>> AppendOnlyFile::Open(const std::filesystem::path& path) {
  // FILE_APPEND_DATA alone: every write goes to the end of the file.
  HANDLE handle = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // OPEN_EXISTING makes a missing file an error instead of creating it. With FILE_SHARE_READ
  // others may read meanwhile, but a second open for writing fails.
  if (handle == INVALID_HANDLE_VALUE) return LastErrorStatus("Could not open", path);
  return std::unique_ptr<AppendOnlyFile>(std::make_unique<Win32AppendOnlyFile>(handle, path));
}

Status WriteFileAtomically(const std::filesystem::path& path, std::string_view contents) {
  Result<std::filesystem::path> prepared = PrepareAtomicWrite(path, GetCurrentProcessId());
  if (!prepared.ok()) return prepared.status();
  const std::filesystem::path temp = std::move(prepared).value();

  {
    // Share mode 0 keeps others out of the half-written file. The block ends the handle's life
    // before the move below, which could not rename a file still open this way.
    UniqueFile file(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return LastErrorStatus("Could not create", temp);
    if (!WriteAll(file.get(), contents) || !FlushFileBuffers(file.get())) {
      // The message is built before the cleanup, which could change the last error. The handle
      // then goes before DeleteFileW, because a file open without sharing cannot be deleted.
      Status failed = LastErrorStatus("Could not write", temp);
      file.reset();
      DeleteFileW(temp.c_str());
      return failed;
    }
    // Closed by hand so that a failing close is reported; release() gives up ownership, so the
    // destructor does not close the handle a second time.
    if (!CloseHandle(file.release())) return LastErrorStatus("Could not write", temp);
  }
  // Until this call succeeds the target keeps its old contents. Write-through makes it return only
  // once the move has reached the disk.
  if (!MoveFileExW(temp.c_str(), path.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    Status failed = LastErrorStatus("Could not replace", path);
    DeleteFileW(temp.c_str());
    return failed;
  }
  return Status::Ok();
}

namespace {

HANDLE OpenLockFile(const std::filesystem::path& lockFile, DWORD disposition) {
  return CreateFileW(lockFile.c_str(), GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The lock file opened, made with its folder when missing.
HANDLE MakeLockFile(const std::filesystem::path& lockFile) {
  // Not checked: if the folder could not be made, opening the file fails too, and the caller
  // reports that.
  std::error_code error;
  if (lockFile.has_parent_path())
    std::filesystem::create_directories(lockFile.parent_path(), error);
  return OpenLockFile(lockFile, OPEN_ALWAYS);
}

// The lock on the file (`flags` of LockFileEx: LOCKFILE_EXCLUSIVE_LOCK or
// none for a shared one, LOCKFILE_FAIL_IMMEDIATELY not to wait), or null
// when it is not to wait and someone holds the file.
Result<std::unique_ptr<FileLock>> Lock(const std::filesystem::path& lockFile, DWORD flags) {
  // Each call opens its own handle, and the lock belongs to that handle. Two calls in one process
  // therefore compete like two processes, and a thread that waits for a lock it already holds
  // waits forever.
  HANDLE handle = MakeLockFile(lockFile);
  if (handle == INVALID_HANDLE_VALUE)
    return LastErrorStatus("Could not open the lock file", lockFile);
  OVERLAPPED whole{};
  if (!LockFileEx(handle, flags, 0, MAXDWORD, MAXDWORD, &whole)) {
    const DWORD code = GetLastError();
    if ((flags & LOCKFILE_FAIL_IMMEDIATELY) != 0 &&
        (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING)) {
      CloseHandle(handle);
      // Not an error: the Result is ok() and holds a null pointer, so callers that do not wait
      // must test both.
      return std::unique_ptr<FileLock>();
    }
    Status failed = LastErrorStatus("Could not lock", lockFile);
    CloseHandle(handle);
    return failed;
  }
  return std::unique_ptr<FileLock>(new Win32FileLock(handle));
}

class Win32LockProbe : public LockProbe {
 public:
  explicit Win32LockProbe(HANDLE handle) : handle_(handle) {}
  bool IsHeld() override {
    OVERLAPPED whole{};
    // Asks for an exclusive lock, which conflicts with shared holders as well, so either kind of
    // lock reads as held.
    if (!LockFileEx(handle_.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                    MAXDWORD, MAXDWORD, &whole)) {
      return true;  // held, or it cannot tell
    }
    // Given back at once; otherwise the probe itself would keep others from locking.
    UnlockFileEx(handle_.get(), 0, MAXDWORD, MAXDWORD, &whole);
    return false;
  }

 private:
  UniqueFile handle_;
};

}  // namespace

Result<std::unique_ptr<FileLock>> FileLock::Acquire(const std::filesystem::path& lockFile) {
  return Lock(lockFile, LOCKFILE_EXCLUSIVE_LOCK);
}

Result<std::unique_ptr<FileLock>> FileLock::TryAcquire(const std::filesystem::path& lockFile) {
  return Lock(lockFile, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY);
}

Result<std::unique_ptr<FileLock>> FileLock::AcquireShared(const std::filesystem::path& lockFile) {
  return Lock(lockFile, 0);
}

bool FileLock::IsHeld(const std::filesystem::path& lockFile) {
  // OPEN_EXISTING, so that asking does not create the lock file. A file that cannot be opened
  // counts as not held.
  HANDLE handle = OpenLockFile(lockFile, OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE) return false;
  OVERLAPPED whole{};
  // A shared probe: probes do not get in each other's way.
  const bool free = LockFileEx(handle, LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole);
  if (free) UnlockFileEx(handle, 0, MAXDWORD, MAXDWORD, &whole);
  CloseHandle(handle);
  // A shared request fails against an exclusive lock but succeeds beside other shared ones, so
  // shared holders alone read as not held.
  return !free;
}

Result<std::unique_ptr<LockProbe>> LockProbe::Open(const std::filesystem::path& lockFile) {
  HANDLE handle = MakeLockFile(lockFile);
  if (handle == INVALID_HANDLE_VALUE)
    return LastErrorStatus("Could not open the lock file", lockFile);
  return std::unique_ptr<LockProbe>(new Win32LockProbe(handle));
}

namespace {

class Win32TemporaryFile : public TemporaryFile {
 public:
  Win32TemporaryFile(HANDLE handle, std::filesystem::path path)
      : handle_(handle), path_(std::move(path)) {}
  Status Append(std::string_view bytes) override {
    // Writes at end_ rather than at the file's position, which the reads in ReadAt move.
    if (!WriteAll(handle_.get(), bytes, &end_)) return LastErrorStatus("Could not write", path_);
    return Status::Ok();
  }
  Result<size_t> ReadAt(std::uint64_t offset, char* buffer, size_t size) override {
    // Loops until `size` bytes are in or the file ends, so a count below `size` means the end was
    // reached; an offset at or past the end gives 0.
    size_t done = 0;
    while (done < size) {
      const size_t left = size - done;
      const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
      OVERLAPPED at = At(offset + done);
      DWORD got = 0;
      if (!ReadFile(handle_.get(), buffer + done, chunk, &got, &at)) {
        // A read with an OVERLAPPED that starts at the end of the file fails with this code
        // instead of succeeding with 0 bytes.
        if (GetLastError() == ERROR_HANDLE_EOF) break;
        return LastErrorStatus("Could not read", path_);
      }
      if (got == 0) break;
      done += got;
    }
    return done;
  }

 private:

  UniqueFile handle_;
  std::filesystem::path path_;
  std::uint64_t end_ = 0;
};

}  // namespace

Result<std::unique_ptr<TemporaryFile>> TemporaryFile::Create() {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error) return Status::Error("There is no temporary folder: " + error.message());
  std::random_device random;
  for (int attempt = 0;; ++attempt) {
    const std::filesystem::path path =
        folder / ("kitspan-" + std::to_string(GetCurrentProcessId()) + "-" +
                  std::to_string(random()) + ".tmp");
    // Shared with nobody, deleted by the system when the handle closes (also
    // when the process is ended), and kept in memory while memory allows.
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      return std::unique_ptr<TemporaryFile>(std::make_unique<Win32TemporaryFile>(handle, path));
    }
    // A name already taken is tried again with a new random number, 21 attempts in all (0 to 20);
    // any other error ends the loop at once.
    if (GetLastError() != ERROR_FILE_EXISTS || attempt == 20)
      return LastErrorStatus("Could not make the temporary file", path);
  }
}

bool IsWritable(const std::filesystem::path& path) {
  // Opening with the right to write (to add a file, for a folder) asks the
  // file system and the share; the handle is closed without a change.
  std::error_code error;
  const bool folder = std::filesystem::is_directory(path, error);
  // Files only: on a folder the read-only attribute does not stop files from being added.
  if (!folder) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      return false;
    }
  }
  // Windows opens a folder only with FILE_FLAG_BACKUP_SEMANTICS. Sharing everything keeps this
  // brief open from blocking others.
  const HANDLE handle =
      ::CreateFileW(path.c_str(), folder ? FILE_ADD_FILE : GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    folder ? FILE_FLAG_BACKUP_SEMANTICS : FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    // Only a refusal of the right to write counts as not writable. Other failures, such as a
    // missing path or a file in use by another program, give true, so a later write can still
    // fail.
    return code != ERROR_ACCESS_DENIED && code != ERROR_WRITE_PROTECT;
  }
  ::CloseHandle(handle);
  return true;
}

}  // namespace kitspan
