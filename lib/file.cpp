/*
 * The parts of the file functions that need no platform calls: path conversion, reading a file
 * whole, and the folder and name for an atomic write. Append is built from the virtual Write and
 * Flush, which derived classes supply.
 */
#include "lib/file.h"

#include <atomic>
#include <fstream>
#include <string>
#include <system_error>

namespace kitspan {

std::filesystem::path PathFromUtf8(std::string_view utf8) {
  // Going through u8string makes the path take the bytes as UTF-8 on every platform, not in the
  // system's narrow encoding.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8OfPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

Status AppendOnlyFile::Append(std::string_view bytes) {
  // After a failed write the flush is skipped and the write's error is the one returned.
  if (Status written = Write(bytes); !written.ok()) return written;
  return Flush();
}

Result<std::string> ReadWholeFile(const std::filesystem::path& path, std::uintmax_t maxBytes) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) return Status::Error("Could not open " + Utf8OfPath(path) + ": " + error.message());
  // Checked before the buffer is allocated, so an oversized file costs no memory.
  if (size > maxBytes) {
    return Status::Error(Utf8OfPath(path) + " is too large (" + std::to_string(size) +
                         " bytes; at most " + std::to_string(maxBytes) + ")");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return Status::Error("Could not open " + Utf8OfPath(path));
  std::string contents(static_cast<size_t>(size), '\0');
  in.read(contents.data(), static_cast<std::streamsize>(size));
  // Fewer bytes than measured, for instance because the file shrank in between, is an error and
  // not a short result.
  if (in.gcount() != static_cast<std::streamsize>(size)) {
    return Status::Error("Could not read " + Utf8OfPath(path));
  }
  return contents;
}

Result<std::filesystem::path> PrepareAtomicWrite(const std::filesystem::path& path,
                                                 unsigned long processId) {
  std::error_code error;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), error);
  // Still clear when the path has no parent or the folder exists already.
  if (error) {
    return Status::Error("Could not create the folder of " + Utf8OfPath(path) + ": " +
                         error.message());
  }
  static std::atomic<unsigned> counter{0};
  std::filesystem::path temp = path;
  // Process 1234 gets ".new-1234-0", then ".new-1234-1"; the atomic counter keeps threads apart.
  temp += ".new-" + std::to_string(processId) + "-" + std::to_string(counter++);
  return temp;
}

}  // namespace kitspan
