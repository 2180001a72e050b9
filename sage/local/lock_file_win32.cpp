/*
 * Locks a file between processes with LockFileEx, over a range that starts at byte zero and has
 * the largest length. TryLockFile and IsFileLocked open the file the same way, so a held lock
 * shows when locking, not when opening. A handle that gets its lock passes to Win32HeldLock, which
 * unlocks and closes it; the other paths close it themselves.
 */
#include <windows.h>

#include <system_error>

#include "lib/file.h"
#include "lib/utf16.h"
#include "sage/local/lock_file.h"

namespace kitspan::standin {
namespace {

class Win32HeldLock : public HeldLock {
 public:
  explicit Win32HeldLock(HANDLE handle) : handle_(handle) {}
  ~Win32HeldLock() override {
    // Offset zero and both length halves at their maximum: UnlockFileEx must be given exactly the
    // range that TryLockFile locked.
    OVERLAPPED whole{};
    UnlockFileEx(handle_, 0, MAXDWORD, MAXDWORD, &whole);
    CloseHandle(handle_);
  }

 private:
  HANDLE handle_;
};

// Full sharing lets others open the file while it is locked. With OPEN_ALWAYS a missing file is
// made; with OPEN_EXISTING the open fails, so a probe leaves no file behind.
HANDLE OpenLockFile(const std::filesystem::path& lockFile, DWORD disposition) {
  return CreateFileW(lockFile.c_str(), GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string LastErrorText() {
  const DWORD code = GetLastError();
  wchar_t* text = nullptr;
  FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // The pointer stays null when the system gives no message; code 5 would then read "error 5".
  std::string reason = text ? Utf8FromWide(text) : "error " + std::to_string(code);
  if (text) LocalFree(text);
  while (!reason.empty() &&
         (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ')) {
    reason.pop_back();
  }
  return reason;
}

}  // namespace

Result<std::unique_ptr<HeldLock>> TryLockFile(const std::filesystem::path& lockFile) {
  std::error_code error;
  if (lockFile.has_parent_path())
    std::filesystem::create_directories(lockFile.parent_path(), error);
  HANDLE handle = OpenLockFile(lockFile, OPEN_ALWAYS);
  if (handle == INVALID_HANDLE_VALUE) {
    return Status::Error("Could not open the lock file " + Utf8OfPath(lockFile) + ": " +
                         LastErrorText());
  }
  OVERLAPPED whole{};
  if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                  MAXDWORD, &whole)) {
    // Kept before CloseHandle, which may change the last error, and put back below because
    // LastErrorText reads it from there.
    const DWORD code = GetLastError();
    CloseHandle(handle);
    if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING)
      return std::unique_ptr<HeldLock>();
    SetLastError(code);
    return Status::Error("Could not lock " + Utf8OfPath(lockFile) + ": " + LastErrorText());
  }
  return std::unique_ptr<HeldLock>(new Win32HeldLock(handle));
}

bool IsFileLocked(const std::filesystem::path& lockFile) {
  HANDLE handle = OpenLockFile(lockFile, OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE) return false;
  OVERLAPPED whole{};
  // A shared probe: probes do not get in each other's way.
  const bool free = LockFileEx(handle, LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole);
  if (free) UnlockFileEx(handle, 0, MAXDWORD, MAXDWORD, &whole);
  CloseHandle(handle);
  return !free;
}

}  // namespace kitspan::standin
