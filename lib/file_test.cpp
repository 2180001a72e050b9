#include "lib/file.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "lib/scratch_folder.h"

namespace kitspan {
namespace {

namespace fs = std::filesystem;

class FileTest : public testing::Test {
 protected:
  ScratchFolder scratch_;
  // Must stand after scratch_: members are initialised in the order of declaration, and this one
  // refers to scratch_'s path.
  const fs::path& folder_ = scratch_.path();
};

TEST_F(FileTest, WritesAndReadsEveryByte) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  // Line ends of both kinds and a byte that is not valid UTF-8 here: a translation of line ends or
  // of text would change the 260 bytes.
  bytes += "\r\n\n\xA3";
  // The folder "sub" does not exist yet, so the write has to make it.
  const fs::path path = folder_ / "sub" / "data.bin";
  ASSERT_TRUE(WriteFileAtomically(path, bytes).ok());
  Result<std::string> read = ReadWholeFile(path);
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_EQ(*read, bytes);

  // 7 bytes over 260: a tail of the old contents would show in the comparison.
  ASSERT_TRUE(WriteFileAtomically(path, "shorter").ok());
  EXPECT_EQ(*ReadWholeFile(path), "shorter");
  // Nothing is left behind beside the file.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_ / "sub"), fs::directory_iterator()), 1);
}

TEST_F(FileTest, ReportsMissingAndOversizedFiles) {
  Result<std::string> missing = ReadWholeFile(folder_ / "none.txt");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.message().find("none.txt"), std::string::npos);

  ASSERT_TRUE(WriteFileAtomically(folder_ / "big.txt", std::string(100, 'x')).ok());
  // The limit is inclusive: 100 bytes are too many for 99 but fit 100.
  EXPECT_FALSE(ReadWholeFile(folder_ / "big.txt", 99).ok());
  EXPECT_TRUE(ReadWholeFile(folder_ / "big.txt", 100).ok());
}

TEST_F(FileTest, AFailedWriteLeavesTheOldFile) {
  const fs::path path = folder_ / "keep.txt";
  ASSERT_TRUE(WriteFileAtomically(path, "old").ok());
  // A folder standing where the new file should go makes the move fail.
  const fs::path blocked = folder_ / "blocked";
  // The child lets the test see that the failed move left the folder and its contents alone.
  fs::create_directories(blocked / "child");
  EXPECT_FALSE(WriteFileAtomically(blocked, "new").ok());
  EXPECT_EQ(*ReadWholeFile(path), "old");
  EXPECT_TRUE(fs::is_directory(blocked / "child"));
}

TEST_F(FileTest, PathsCarryUtf8) {
  // Holds a two-byte and a three-byte UTF-8 character, so a conversion through a narrower
  // character set would not give the name back.
  const std::string name = "caf\xC3\xA9 \xE2\x82\xAC.txt";
  const fs::path path = folder_ / PathFromUtf8(name);
  ASSERT_TRUE(WriteFileAtomically(path, "x").ok());
  EXPECT_EQ(Utf8OfPath(path.filename()), name);
  EXPECT_EQ(*ReadWholeFile(path), "x");
}

TEST_F(FileTest, ALockExcludesOtherHoldersUntilItGoes) {
  const fs::path lockFile = folder_ / "locks" / "user.lock";
  EXPECT_FALSE(FileLock::IsHeld(lockFile));  // no file yet
  {
    auto held = FileLock::TryAcquire(lockFile);
    ASSERT_TRUE(held.ok()) << held.message();
    ASSERT_NE(*held, nullptr);
    EXPECT_TRUE(FileLock::IsHeld(lockFile));
    // A second holder in the same process is kept out, as another process is.
    auto second = FileLock::TryAcquire(lockFile);
    // Being kept out is no error: the result is ok and holds a null pointer.
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(*second, nullptr);
  }
  EXPECT_FALSE(FileLock::IsHeld(lockFile));
  // Acquire waits for the lock, so if the block above had not released it, the test would hang
  // here.
  auto waited = FileLock::Acquire(lockFile);
  ASSERT_TRUE(waited.ok()) << waited.message();
  EXPECT_NE(*waited, nullptr);
}

// Shared locks are held together, by holders in one process as in several;
// a probe on the file sees any of them, and only while they last.
TEST_F(FileTest, SharedLocksHoldTogetherAndAProbeSeesAnyHolder) {
  const fs::path lockFile = folder_ / "locks" / "held.lock";
  Result<std::unique_ptr<LockProbe>> probe = LockProbe::Open(lockFile);
  ASSERT_TRUE(probe.ok()) << probe.message();
  EXPECT_FALSE((*probe)->IsHeld());
  {
    auto first = FileLock::AcquireShared(lockFile);
    auto second = FileLock::AcquireShared(lockFile);
    ASSERT_TRUE(first.ok() && second.ok());
    ASSERT_NE(*first, nullptr);
    EXPECT_TRUE((*probe)->IsHeld());
    first.value().reset();
    EXPECT_TRUE((*probe)->IsHeld());
  }
  EXPECT_FALSE((*probe)->IsHeld());
  // A look leaves nothing held, for another probe or for itself.
  Result<std::unique_ptr<LockProbe>> other = LockProbe::Open(lockFile);
  ASSERT_TRUE(other.ok());
  EXPECT_FALSE((*other)->IsHeld());
  EXPECT_FALSE((*probe)->IsHeld());
  // A holder on another thread, through a file opened of its own.
  std::thread([&] {
    auto shared = FileLock::AcquireShared(lockFile);
    EXPECT_TRUE(shared.ok() && *shared != nullptr);
    EXPECT_TRUE((*probe)->IsHeld());
  }).join();
  EXPECT_FALSE((*probe)->IsHeld());

  // No lock file can be made under a file.
  ASSERT_TRUE(WriteFileAtomically(folder_ / "plain", "x").ok());
  EXPECT_FALSE(LockProbe::Open(folder_ / "plain" / "held.lock").ok());
  EXPECT_FALSE(FileLock::AcquireShared(folder_ / "plain" / "held.lock").ok());
}

// The system's temporary folder is `folder` while the object lives.
class TemporaryFolderSwitch {
 public:
  explicit TemporaryFolderSwitch(const fs::path& folder) {
#ifdef _WIN32
    wchar_t old[32768];
    const DWORD length = GetEnvironmentVariableW(kName, old, 32768);
    // 0 means that there is no value to keep. When the buffer is too small, the call returns the
    // size it needs, which is not below 32768, and old holds no usable text.
    if (length > 0 && length < 32768) old_ = std::wstring(old, length);
    SetEnvironmentVariableW(kName, folder.c_str());
#else
    // Copied into a string, as setenv() may make the pointer from getenv() invalid. old_ stays
    // empty if the variable was not set, and the destructor then removes it again.
    if (const char* old = std::getenv(kName)) old_ = old;
    setenv(kName, folder.c_str(), 1);
#endif
  }
  ~TemporaryFolderSwitch() {
#ifdef _WIN32
    SetEnvironmentVariableW(kName, old_ ? old_->c_str() : nullptr);
#else
    if (old_) {
      setenv(kName, old_->c_str(), 1);
    } else {
      unsetenv(kName);
    }
#endif
  }

 private:
#ifdef _WIN32
  static constexpr const wchar_t* kName = L"TMP";
  std::optional<std::wstring> old_;
#else
  static constexpr const char* kName = "TMPDIR";
  std::optional<std::string> old_;
#endif
};

// A temporary file reads back what was written, from any offset, and leaves
// nothing in the temporary folder once it goes (on Linux it has no name even
// while open).
TEST_F(FileTest, ATemporaryFileReadsBackAndLeavesNothingBehind) {
  const TemporaryFolderSwitch temporary(folder_);
  const auto entries = [&] {
    return std::distance(fs::directory_iterator(folder_), fs::directory_iterator());
  };
  std::string bytes(300 * 1024, '\0');
  // The pattern repeats every 251 bytes, which does not divide a block size such as 1024, so data
  // read from a wrong block differs.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  {
    Result<std::unique_ptr<TemporaryFile>> made = TemporaryFile::Create();
    ASSERT_TRUE(made.ok()) << made.message();
    TemporaryFile& file = **made;
    ASSERT_TRUE(file.Append(bytes.substr(0, 1000)).ok());
    ASSERT_TRUE(file.Append(bytes.substr(1000)).ok());
#ifndef _WIN32
    // Not checked on Windows, where the file keeps its name until the handle closes.
    EXPECT_EQ(entries(), 0);
#endif
    // Asks for 10 bytes more than the 307200 in the file, so the read has to stop at the end with
    // a short count.
    std::string read(bytes.size() + 10, 'x');
    Result<size_t> whole = file.ReadAt(0, read.data(), read.size());
    ASSERT_TRUE(whole.ok()) << whole.message();
    ASSERT_EQ(*whole, bytes.size()) << "fewer only at the end";
    EXPECT_EQ(read.substr(0, bytes.size()), bytes);
    Result<size_t> middle = file.ReadAt(123457, read.data(), 5);
    ASSERT_TRUE(middle.ok());
    EXPECT_EQ(read.substr(0, *middle), bytes.substr(123457, 5));
    // Starting beyond the end gives 0 bytes and no error.
    Result<size_t> beyond = file.ReadAt(bytes.size() + 1, read.data(), 5);
    ASSERT_TRUE(beyond.ok()) << beyond.message();
    EXPECT_EQ(*beyond, 0u);
  }
  EXPECT_EQ(entries(), 0);
}

}  // namespace
}  // namespace kitspan
