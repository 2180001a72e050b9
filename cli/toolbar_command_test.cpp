// kitspan-cli toolbar update|remove, run in-process on a SAGE.INI of the
// test's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "lib/scratch_folder.h"

namespace kitspan {
namespace {

// What one run left behind, copied out because the streams end with RunToolbar.
struct CliRun {
  int exit = -1;
  std::string out;
  std::string err;
};

// Puts the program's name and "toolbar" before the arguments, so {"remove"} runs as "kitspan-cli
// toolbar remove" and an empty list as a bare "toolbar". Standard input is empty.
CliRun RunToolbar(const std::vector<std::string>& arguments) {
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  CliContext context{in, out, err, false, false, false, {}, kExitFailure};
  std::vector<std::string> argv{"kitspan-cli", "toolbar"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  CliRun run;
  run.exit = RunCli(argv, context);
  run.out = out.str();
  run.err = err.str();
  return run;
}

// Binary, because text mode on Windows would turn \r\n into \n and hide a changed line ending. A
// file that cannot be opened reads as empty.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces what the file held. The stream closes on return, so a command run next finds all the
// bytes.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Another program's button already has Addin1, a second section follows, and the last line has no
// line ending: all of it must survive an update and a remove.
constexpr char kOthers[] =
    "[Config]\r\nlastdatapath=C:\\Data\\\r\n[SFWAddIns]\r\n"
    "Addin1=Stock Tool,C:\\Other,Other.bmp,Other.exe,-M,INVOICE,A16.bmp\r\n"
    "\r\n[Last]\r\nx=1";

TEST(ToolbarCommand, UpdateThenRemoveGivesTheFileBack) {
  ScratchFolder folder;
  const std::string ini = folder.Sub("SAGE.INI");
  WriteBytes(ini, kOthers);

  CliRun update = RunToolbar({"update", "--ini", ini, "--folder", "C:\\Kit"});
  EXPECT_EQ(update.exit, kExitSuccess) << update.err;
  EXPECT_NE(update.out.find("The Sage Line 50 Toolbars have been updated"), std::string::npos)
      << update.out;
  const std::string updated = ReadBytes(ini);
  // Numbering goes on after the other program's Addin1, so the first two buttons become Addin2 and
  // Addin3.
  EXPECT_NE(updated.find("Addin2=Explode Inv,C:\\Kit,Kitspan.bmp,Kitspan.exe,I,INVOICE,A16.bmp\r\n"
                         "Addin3=Explode SOP,"),
            std::string::npos)
      << updated;

  // The same update again must find its buttons there and leave every byte as it was.
  CliRun again = RunToolbar({"update", "--ini", ini, "--folder", "C:\\Kit"});
  EXPECT_EQ(again.exit, kExitSuccess);
  EXPECT_NE(again.out.find("already"), std::string::npos) << again.out;
  EXPECT_EQ(ReadBytes(ini), updated);

  CliRun remove = RunToolbar({"remove", "--ini", ini});
  EXPECT_EQ(remove.exit, kExitSuccess) << remove.err;
  EXPECT_NE(remove.out.find("Removed 3 Kitspan button lines"), std::string::npos) << remove.out;
  // Compares the whole file, so a lost blank line or a changed line ending fails as well.
  EXPECT_EQ(ReadBytes(ini), kOthers);

  CliRun nothing = RunToolbar({"remove", "--ini", ini});
  EXPECT_EQ(nothing.exit, kExitSuccess);
  EXPECT_NE(nothing.out.find("No Kitspan buttons"), std::string::npos) << nothing.out;
}

TEST(ToolbarCommand, MissingAndUnreadableFiles) {
  ScratchFolder folder;
  const std::string missing = folder.Sub("SAGE.INI");

  // An uninstall on a machine without Sage's file has nothing to do.
  CliRun remove = RunToolbar({"remove", "--ini", missing});
  EXPECT_EQ(remove.exit, kExitSuccess) << remove.err;
  // An update does not make the file: Sage is not there to read it.
  CliRun update = RunToolbar({"update", "--ini", missing});
  EXPECT_EQ(update.exit, kExitFailure);
  EXPECT_NE(update.err.find("kitspan-cli: ERROR Could not open " + missing +
                            "\nSage 50 Accounts is not installed on this computer"),
            std::string::npos)
      << update.err;
  // Neither command may leave a file behind, not even a temporary one.
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));

  // The length is given because the text holds zero bytes, at the first of which a plain C string
  // would end: two bytes of byte order mark and seven characters of two bytes make 16.
  const std::string utf16("\xFF\xFE[\0S\0F\0W\0]\0\r\0\n\0", 16);
  // From here on `missing` names a file that exists.
  WriteBytes(missing, utf16);
  remove = RunToolbar({"remove", "--ini", missing});
  EXPECT_EQ(remove.exit, kExitFailure);
  // A failed remove is expected without the word ERROR that update's message carries.
  EXPECT_NE(remove.err.find("kitspan-cli: Could not open " + missing), std::string::npos)
      << remove.err;
  EXPECT_EQ(ReadBytes(missing), utf16);
}

TEST(ToolbarCommand, ReadOnlyFileIsLeftAsItIsAndTheCommandsFail) {
  namespace fs = std::filesystem;
  ScratchFolder folder;
  const std::string ini = folder.Sub("SAGE.INI");
  WriteBytes(ini, kOthers);
  // The buttons have to be there first, or remove would have nothing to write and would succeed.
  ASSERT_EQ(RunToolbar({"update", "--ini", ini, "--folder", "C:\\Kit"}).exit, kExitSuccess);
  const std::string withButtons = ReadBytes(ini);
  fs::permissions(ini, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);

  CliRun remove = RunToolbar({"remove", "--ini", ini});
  EXPECT_EQ(remove.exit, kExitFailure);
  EXPECT_NE(remove.err.find("kitspan-cli: Could not write " + ini + "\nThe file is read-only"),
            std::string::npos)
      << remove.err;
  EXPECT_EQ(ReadBytes(ini), withButtons);
  // The file must still be read-only: a command that cleared the permission or put a new file in
  // its place would show here.
  EXPECT_EQ(fs::status(ini).permissions() & fs::perms::owner_write, fs::perms::none);
  // Windows removes no read-only file.
  fs::permissions(ini, fs::perms::owner_write, fs::perm_options::add);
  // Back to a file without buttons, since an update that finds them all succeeds without changing
  // anything.
  WriteBytes(ini, kOthers);
  fs::permissions(ini, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);

  CliRun update = RunToolbar({"update", "--ini", ini, "--folder", "C:\\Kit"});
  EXPECT_EQ(update.exit, kExitFailure);
  EXPECT_NE(update.err.find("kitspan-cli: ERROR Could not write " + ini +
                            "\nThe file is read-only"),
            std::string::npos)
      << update.err;
  EXPECT_EQ(ReadBytes(ini), kOthers);
  fs::permissions(ini, fs::perms::owner_write, fs::perm_options::add);
}

// No subcommand and an unknown one are both errors of usage, told apart from a command that ran
// and failed.
TEST(ToolbarCommand, NeedsUpdateOrRemove) {
  EXPECT_EQ(RunToolbar({}).exit, kExitUsage);
  EXPECT_EQ(RunToolbar({"add"}).exit, kExitUsage);
}

}  // namespace
}  // namespace kitspan
