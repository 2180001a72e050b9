#include "lib/file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "lib/scratch_folder.h"

namespace kitspan {
namespace {

namespace fs = std::filesystem;

class FileTest : public testing::Test {
 protected:
  ScratchFolder scratch_;
  const fs::path& folder_ = scratch_.path();
};

TEST_F(FileTest, WritesAndReadsEveryByte) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  bytes += "\r\n\n\xA3";
  const fs::path path = folder_ / "sub" / "data.bin";
  ASSERT_TRUE(WriteFileAtomically(path, bytes).ok());
  Result<std::string> read = ReadWholeFile(path);
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_EQ(*read, bytes);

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
  EXPECT_FALSE(ReadWholeFile(folder_ / "big.txt", 99).ok());
  EXPECT_TRUE(ReadWholeFile(folder_ / "big.txt", 100).ok());
}

TEST_F(FileTest, AFailedWriteLeavesTheOldFile) {
  const fs::path path = folder_ / "keep.txt";
  ASSERT_TRUE(WriteFileAtomically(path, "old").ok());
  // A folder standing where the new file should go makes the move fail.
  const fs::path blocked = folder_ / "blocked";
  fs::create_directories(blocked / "child");
  EXPECT_FALSE(WriteFileAtomically(blocked, "new").ok());
  EXPECT_EQ(*ReadWholeFile(path), "old");
  EXPECT_TRUE(fs::is_directory(blocked / "child"));
}

TEST_F(FileTest, PathsCarryUtf8) {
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
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(*second, nullptr);
  }
  EXPECT_FALSE(FileLock::IsHeld(lockFile));
  auto waited = FileLock::Acquire(lockFile);
  ASSERT_TRUE(waited.ok()) << waited.message();
  EXPECT_NE(*waited, nullptr);
}

}  // namespace
}  // namespace kitspan
