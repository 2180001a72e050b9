#include "cli/record_spool.h"

#include <algorithm>
#include <cstring>

namespace kitspan {
namespace {

// Each record is its length (four bytes, in the machine's order: the file
// never leaves the process) and then its bytes.
constexpr size_t kLengthBytes = sizeof(std::uint32_t);

// Calls `each` with every whole record at the start of `bytes` and returns
// how many bytes they took.
size_t TakeRecords(std::string_view bytes, const std::function<void(std::string_view)>& each) {
  size_t at = 0;
  while (bytes.size() - at >= kLengthBytes) {
    std::uint32_t length = 0;
    std::memcpy(&length, bytes.data() + at, kLengthBytes);
    if (bytes.size() - at - kLengthBytes < length) break;
    each(bytes.substr(at + kLengthBytes, length));
    at += kLengthBytes + length;
  }
  return at;
}

}  // namespace

void RecordSpool::Add(std::string_view record) {
  const auto length = static_cast<std::uint32_t>(record.size());
  char prefix[kLengthBytes];
  std::memcpy(prefix, &length, kLengthBytes);
  pending_.append(prefix, kLengthBytes);
  pending_.append(record);
  ++count_;
  if (pending_.size() < memoryLimit_ || fileFailed_) return;
  if (!file_) {
    Result<std::unique_ptr<TemporaryFile>> made = TemporaryFile::Create();
    if (!made.ok()) {
      fileFailed_ = true;
      return;
    }
    file_ = std::move(made).value();
  }
  if (!file_->Append(pending_).ok()) {
    fileFailed_ = true;
    return;
  }
  written_ += pending_.size();
  pending_.clear();
}

Status RecordSpool::ForEach(const std::function<void(std::string_view)>& each) const {
  if (written_ > 0) {
    constexpr size_t kChunk = 256 * 1024;
    std::string buffer;
    std::uint64_t offset = 0;
    while (offset < written_) {
      // What is kept is the start of a record; one longer than a chunk
      // makes the buffer grow until it holds it whole.
      const size_t kept = buffer.size();
      const auto wanted = static_cast<size_t>(std::min<std::uint64_t>(kChunk, written_ - offset));
      buffer.resize(kept + wanted);
      Result<size_t> got = file_->ReadAt(offset, buffer.data() + kept, wanted);
      if (!got.ok()) return got.status();
      if (*got == 0) return Status::Error("A temporary file ended early");
      buffer.resize(kept + *got);
      offset += *got;
      buffer.erase(0, TakeRecords(buffer, each));
    }
    if (!buffer.empty()) return Status::Error("A temporary file ended early");
  }
  TakeRecords(pending_, each);
  return Status::Ok();
}

}  // namespace kitspan
