#include <windows.h>

#include <atomic>
#include <string>

#include "lib/file.h"
#include "lib/utf16.h"

namespace kitspan {
namespace {

Status LastErrorStatus(const std::string& what, const std::filesystem::path& path) {
  const DWORD code = GetLastError();
  wchar_t* text = nullptr;
  FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string reason = text ? Utf8FromWide(text) : "error " + std::to_string(code);
  if (text) LocalFree(text);
  while (!reason.empty() &&
         (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ')) {
    reason.pop_back();
  }
  return Status::Error(what + " " + Utf8OfPath(path) + ": " + reason);
}

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Close(); }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  bool Close() {
    if (!valid()) return true;
    return CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)) != 0;
  }

 private:
  HANDLE handle_;
};

class Win32FileLock : public FileLock {
 public:
  explicit Win32FileLock(HANDLE handle) : handle_(handle) {}
  ~Win32FileLock() override {
    OVERLAPPED whole{};
    UnlockFileEx(handle_.get(), 0, MAXDWORD, MAXDWORD, &whole);
  }

 private:
  Handle handle_;
};

}  // namespace

Status WriteFileAtomically(const std::filesystem::path& path, std::string_view contents) {
  std::error_code error;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), error);
  if (error)
    return Status::Error("Could not create the folder of " + Utf8OfPath(path) + ": " +
                         error.message());

  static std::atomic<unsigned> counter{0};
  std::filesystem::path temp = path;
  temp += ".new-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);

  {
    Handle file(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return LastErrorStatus("Could not create", temp);
    const char* data = contents.data();
    size_t left = contents.size();
    bool ok = true;
    while (ok && left > 0) {
      const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
      DWORD written = 0;
      ok = WriteFile(file.get(), data, chunk, &written, nullptr) && written > 0;
      data += written;
      left -= written;
    }
    ok = ok && FlushFileBuffers(file.get());
    if (!ok) {
      Status failed = LastErrorStatus("Could not write", temp);
      file.Close();
      DeleteFileW(temp.c_str());
      return failed;
    }
    if (!file.Close()) return LastErrorStatus("Could not write", temp);
  }
  if (!MoveFileExW(temp.c_str(), path.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    Status failed = LastErrorStatus("Could not replace", path);
    DeleteFileW(temp.c_str());
    return failed;
  }
  return Status::Ok();
}

Result<std::unique_ptr<FileLock>> FileLock::Acquire(const std::filesystem::path& lockFile) {
  std::error_code error;
  if (lockFile.has_parent_path())
    std::filesystem::create_directories(lockFile.parent_path(), error);
  HANDLE handle = CreateFileW(lockFile.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return LastErrorStatus("Could not open the lock file", lockFile);
  OVERLAPPED whole{};
  if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
    Status failed = LastErrorStatus("Could not lock", lockFile);
    CloseHandle(handle);
    return failed;
  }
  return std::unique_ptr<FileLock>(new Win32FileLock(handle));
}

}  // namespace kitspan
