// RecordSpool: records (strings of bytes) kept in the order they come and
// read back in that order, for output that can only be written once a run
// has ended. They wait in memory up to a limit and then go to a temporary
// file of the process's own (lib/file.h), so that a run over many documents
// keeps its memory flat. When no temporary file can be made or written, the
// records stay in memory: the run goes on and loses none of them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lib/file.h"
#include "lib/status.h"

namespace kitspan {

class RecordSpool {
 public:
  // Bytes held in memory before they are written to the file.
  static constexpr size_t kDefaultMemoryLimit = 256 * 1024;

  explicit RecordSpool(size_t memoryLimit = kDefaultMemoryLimit) : memoryLimit_(memoryLimit) {}
  RecordSpool(const RecordSpool&) = delete;
  RecordSpool& operator=(const RecordSpool&) = delete;

  void Add(std::string_view record);
  size_t size() const { return count_; }
  // True once records have gone to the file.
  bool spilled() const { return written_ > 0; }

  // Calls `each` with every record in the order they were added; a record's
  // bytes are valid during the call only. Fails, with the records read so
  // far handed on, when the file cannot be read back.
  Status ForEach(const std::function<void(std::string_view)>& each) const;

 private:
  size_t memoryLimit_;
  std::unique_ptr<TemporaryFile> file_;
  bool fileFailed_ = false;
  // Bytes in the file: whole writes only, so a failed write leaves its
  // bytes in `pending_`.
  std::uint64_t written_ = 0;
  std::string pending_;
  size_t count_ = 0;
};

}  // namespace kitspan
