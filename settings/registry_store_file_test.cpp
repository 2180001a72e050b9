// The file behind the registry store of systems without a registry.
#include "settings/registry_store_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "lib/file.h"
#include "lib/scratch_folder.h"

namespace kitspan {
namespace {

namespace fs = std::filesystem;

class FileRegistryStoreTest : public testing::Test {
 protected:
  ScratchFolder folder_;
  // It is built from folder_, which therefore has to be declared first. The "store" folder is not
  // made here, so the first save must make it.
  const fs::path file_ = folder_.path() / "store" / "registry";
};

// Two child processes save 100 keys each into one file, and the parent then looks for all 200. A
// save that read the file before taking the lock could lose the other child's keys here.
TEST_F(FileRegistryStoreTest, SavesFromTwoProcessesAtOnceAreAllKept) {
  constexpr int kSavesEach = 100;
  // The pipe serves as a starting gate: nothing is written to it, and a reader waits until every
  // copy of the write end is closed.
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  pid_t children[2];
  for (int child = 0; child < 2; ++child) {
    children[child] = fork();
    ASSERT_GE(children[child], 0);
    if (children[child] == 0) {
      // The child has to close its own copy of the write end, or its read would wait forever.
      close(gate[1]);
      char go;
      (void)!read(gate[0], &go, 1);  // both start together once the gate closes
      FileRegistryStore store(file_);
      int failures = 0;
      for (int i = 0; i < kSavesEach; ++i) {
        const std::string key = "P" + std::to_string(child) + "-" + std::to_string(i);
        failures += !store.SaveRegistryValue("Kitspan", "Race", key, std::to_string(i)).ok();
      }
      // Leaves without running the exit handlers inherited from the test program. The exit code
      // carries the result back, since expectations checked in a child would not reach the parent.
      _exit(failures == 0 ? 0 : 1);
    }
  }
  close(gate[0]);
  // The parent's copy is the last write end to close, after which both waiting reads return.
  close(gate[1]);
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit code has meaning just for a normal exit, so a child ended by a signal fails the
    // test as well.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  FileRegistryStore store(file_);
  for (int child = 0; child < 2; ++child) {
    for (int i = 0; i < kSavesEach; ++i) {
      const std::string key = "P" + std::to_string(child) + "-" + std::to_string(i);
      Result<std::string> value = store.GetRegistryValue("Kitspan", "Race", key);
      ASSERT_TRUE(value.ok()) << value.message();
      // The value repeats the number in the key, so "P1-7" must read "7"; a mix-up between keys
      // would show.
      EXPECT_EQ(*value, std::to_string(i)) << key;
    }
  }
}

TEST_F(FileRegistryStoreTest, ADamagedFileFailsAndIsLeftAlone) {
  FileRegistryStore store(file_);
  ASSERT_TRUE(store.SaveRegistryValue("Kitspan", "Settings", "DataPath", "/data").ok());
  std::string contents = *ReadWholeFile(file_);
  // Four bytes are "end" and its line break. The value line before them stays whole, so the
  // missing end line alone has to make the file count as damaged.
  const std::string damaged = contents.substr(0, contents.size() - 4);  // the end line cut off
  ASSERT_TRUE(WriteFileAtomically(file_, damaged).ok());

  Result<std::string> read = store.GetRegistryValue("Kitspan", "Settings", "DataPath");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.message().substr(0, read.message().find('\n')), "Could not open registry section");
  EXPECT_NE(read.message().find(Utf8OfPath(file_)), std::string::npos) << read.message();

  const Status saved = store.SaveRegistryValue("Kitspan", "Settings", "DataPath", "/other");
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.message().substr(0, saved.message().find('\n')),
            "Could not open/create registry section");
  // The save must fail before it writes. Treating the damaged file as empty would have replaced it
  // with a single value.
  EXPECT_EQ(*ReadWholeFile(file_), damaged);
}

TEST(DefaultRegistryFilePath, FollowsTheEnvironment) {
  const char* oldFile = std::getenv("KITSPAN_REGISTRY_FILE");
  // The text is copied because setenv may change the memory that getenv pointed to; oldFile itself
  // is used later just to tell unset from empty.
  const std::string savedFile = oldFile != nullptr ? oldFile : "";
  const std::string savedHome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";

  setenv("KITSPAN_REGISTRY_FILE", "/tmp/elsewhere/reg", 1);
  EXPECT_EQ(DefaultRegistryFilePath(), fs::path("/tmp/elsewhere/reg"));
  // An empty variable has to behave like an unset one and let HOME decide.
  setenv("KITSPAN_REGISTRY_FILE", "", 1);
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(DefaultRegistryFilePath(), fs::path("/home/someone/.kitspan/registry"));

  setenv("HOME", savedHome.c_str(), 1);
  if (oldFile != nullptr) {
    setenv("KITSPAN_REGISTRY_FILE", savedFile.c_str(), 1);
  } else {
    unsetenv("KITSPAN_REGISTRY_FILE");
  }
}

}  // namespace
}  // namespace kitspan
