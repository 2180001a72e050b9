// Tests only: a new empty folder below the system's temporary folder,
// removed with everything in it when the object goes.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace kitspan::settings_test {

class ScratchFolder {
 public:
  ScratchFolder() {
    std::random_device random;
    std::error_code error;
    do {
      path_ = std::filesystem::temp_directory_path() /
              ("kitspan-settings-" + std::to_string(random()) + std::to_string(random()));
    } while (!std::filesystem::create_directories(path_, error));
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace kitspan::settings_test
