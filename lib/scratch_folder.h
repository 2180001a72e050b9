// Tests only: a new empty folder below the system's temporary folder,
// removed with everything in it when the object goes.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "lib/file.h"

namespace kitspan {

class ScratchFolder {
 public:
  ScratchFolder() {
    std::random_device random;
    std::error_code error;
    do {
      path_ = std::filesystem::temp_directory_path() /
              ("kitspan-test-" + std::to_string(random()) + std::to_string(random()));
    } while (!std::filesystem::create_directories(path_, error));
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }

  const std::filesystem::path& path() const { return path_; }
  // A path inside the folder, as UTF-8.
  std::string Sub(const std::string& name) const { return Utf8OfPath(path_ / name); }

 private:
  std::filesystem::path path_;
};

}  // namespace kitspan
