#include "toolbar/sage_toolbars.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "lib/file.h"
#include "toolbar/sage_ini.h"
#include "ui/scripted_ui_services.h"

namespace kitspan {
namespace {

namespace fs = std::filesystem;

constexpr char kFolder[] = "C:\\Kit";
constexpr char kUpdateErrorTitle[] = "Sage toolbar buttons not added";

// Binary, as text mode on Windows would turn CRLF into LF and hide a changed line ending. A file
// that cannot be opened reads as empty.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces what the file held. The stream closes on return, so the bytes are written out before
// the code under test opens the file.
void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A folder of the test's own, removed with everything in it afterwards.
class SageToolbarsTest : public testing::Test {
 protected:
  // The random number keeps test processes running side by side from sharing a folder.
  SageToolbarsTest()
      : folder_(fs::temp_directory_path() /
                ("kitspan-toolbar-" + std::to_string(std::random_device{}()))) {
    fs::create_directories(folder_);
  }
  // The overload with an error code does not report a failed removal by throwing, which in a
  // destructor would end the whole test program.
  ~SageToolbarsTest() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // Just the path: the file exists once a test has written it, which the tests for a missing file
  // rely on.
  fs::path IniFile() const { return folder_ / "SAGE.INI"; }
  std::string IniPath() const { return Utf8OfPath(IniFile()); }

  // The ini holds `bytes`, an update fails with one error message whose first
  // line names the file, and the bytes are still there afterwards.
  void ExpectRefused(const std::string& bytes) {
    WriteBytes(IniFile(), bytes);
    EXPECT_EQ(UpdateSageToolbars(ui_, IniPath(), kFolder), ToolbarUpdate::kFailed);
    ASSERT_EQ(ui_.shown().size(), 1u);
    EXPECT_EQ(ui_.shown()[0].title, kUpdateErrorTitle);
    EXPECT_TRUE(ui_.shown()[0].text.starts_with("ERROR Could not open " + IniPath() + "\n"))
        << ui_.shown()[0].text;
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts on failure, and one
    // caller passes more than 8 MiB.
    EXPECT_TRUE(ReadBytes(IniFile()) == bytes);
    // SAGE.INI is the one entry allowed; a temporary file left over from replacing it would make
    // two.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1)
        << "no file left beside it";
  }

  fs::path folder_;
  ScriptedUiServices ui_;
};

TEST_F(SageToolbarsTest, MissingFileIsReportedWithWhatToDoAndNotCreated) {
  // EditSageIni looks for the file only after reading it has failed, and adds the advice to start
  // Sage when it is not there.
  EXPECT_EQ(UpdateSageToolbars(ui_, IniPath(), kFolder), ToolbarUpdate::kFailed);
  ASSERT_EQ(ui_.shown().size(), 1u);
  EXPECT_EQ(ui_.shown()[0].text,
            "ERROR Could not open " + IniPath() +
                "\nSage 50 Accounts is not installed on this computer, or has not been started on "
                "it since it was installed: start Sage once, then start Kitspan again to add its "
                "buttons.");
  EXPECT_EQ(ui_.shown()[0].title, kUpdateErrorTitle);
  EXPECT_TRUE(fs::is_empty(folder_));
}

// A read-only SAGE.INI is Sage's (or its owner's) choice: it is neither
// changed nor made writable, and the message says why and what to do.
TEST_F(SageToolbarsTest, ReadOnlyFileStaysReadOnlyAndUnchanged) {
  // No write permission for anyone: IsReadOnly takes a file as writable as soon as one of the
  // three write bits is set.
  constexpr fs::perms kReadOnly = fs::perms::owner_read | fs::perms::group_read |
                                  fs::perms::others_read;
  auto isReadOnly = [&] {
    return (fs::status(IniFile()).permissions() & fs::perms::owner_write) == fs::perms::none;
  };
  // Without an add-in section there are lines to add. This matters, as EditSageIni looks at the
  // permissions only when the text has changed.
  WriteBytes(IniFile(), "[Config]\r\n");
  fs::permissions(IniFile(), kReadOnly);
  EXPECT_EQ(UpdateSageToolbars(ui_, IniPath(), kFolder), ToolbarUpdate::kFailed);
  ASSERT_EQ(ui_.shown().size(), 1u);
  EXPECT_EQ(ui_.shown()[0].title, kUpdateErrorTitle);
  EXPECT_EQ(ui_.shown()[0].text,
            "ERROR Could not write " + IniPath() +
                "\nThe file is read-only, and Kitspan leaves it so: clear its read-only attribute "
                "(in its Properties) for Kitspan to add its buttons, then start Kitspan again.");
  EXPECT_EQ(ReadBytes(IniFile()), "[Config]\r\n");
  EXPECT_TRUE(isReadOnly());

  // With the buttons there, a read-only file needs nothing and says nothing.
  fs::permissions(IniFile(), fs::perms::owner_write, fs::perm_options::add);
  // Needed to get the buttons into the file: with the owner's write bit back, IsReadOnly no longer
  // holds.
  ASSERT_EQ(UpdateSageToolbars(ui_, IniPath(), kFolder), ToolbarUpdate::kUpdated);
  const std::string withButtons = ReadBytes(IniFile());
  fs::permissions(IniFile(), kReadOnly);
  ui_.Clear();
  // Nothing to add, so EditSageIni returns 0 before it comes to the read-only check.
  EXPECT_EQ(UpdateSageToolbars(ui_, IniPath(), kFolder), ToolbarUpdate::kUnchanged);
  EXPECT_TRUE(ui_.shown().empty());

  // The same file and permissions, but now three lines would go, so the check is reached and
  // refuses. The function has no UI to tell, so the reason comes back in the result.
  Result<int> removed = RemoveSageToolbarButtons(IniPath());
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.message(),
            "Could not write " + IniPath() +
                "\nThe file is read-only, and Kitspan leaves it so: clear its read-only attribute "
                "(in its Properties) for Kitspan to remove its buttons.");
  EXPECT_EQ(ReadBytes(IniFile()), withButtons);
  EXPECT_TRUE(isReadOnly());
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1)
      << "no file left beside it";
  // Windows removes no read-only file.
  fs::permissions(IniFile(), fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(SageToolbarsTest, AddsLinesOnceAndSaysSoOnce) {
  // The value ends in a backslash, as a folder may. It must not be taken as joining the line to
  // the next one.
  WriteBytes(IniFile(), "[Config]\r\nlastdatapath=C:\\Data\\\r\n");
  EXPECT_EQ(UpdateSageToolbars(ui_, IniPath(), kFolder), ToolbarUpdate::kUpdated);
  // The file has no add-in section, so the header is appended too and the numbers start at 1.
  EXPECT_EQ(ReadBytes(IniFile()),
            "[Config]\r\nlastdatapath=C:\\Data\\\r\n[SFWAddIns]\r\n"
            "Addin1=Explode Inv,C:\\Kit,Kitspan.bmp,Kitspan.exe,I,INVOICE,A16.bmp\r\n"
            "Addin2=Explode SOP,C:\\Kit,Kitspan.bmp,Kitspan.exe,S,SOP,A16.bmp\r\n"
            "Addin3=Explode POP,C:\\Kit,Kitspan.bmp,Kitspan.exe,P,POP,A16.bmp\r\n");
  ASSERT_EQ(ui_.shown().size(), 1u);
  EXPECT_EQ(ui_.shown()[0].text, "The Sage Line 50 Toolbars have been updated");
  EXPECT_EQ(ui_.shown()[0].title, "Kitspan");

  const std::string updated = ReadBytes(IniFile());
  ui_.Clear();
  EXPECT_EQ(UpdateSageToolbars(ui_, IniPath(), kFolder), ToolbarUpdate::kUnchanged);
  EXPECT_TRUE(ui_.shown().empty());
  EXPECT_EQ(ReadBytes(IniFile()), updated);
}

// Kitspan.exe started from a folder with a comma (copied there by hand): it
// says why it adds no buttons and leaves the file as it was.
TEST_F(SageToolbarsTest, FolderWithACommaIsToldAndTheFileLeftAlone) {
  const std::string before = "[SFWAddIns]\r\n";
  WriteBytes(IniFile(), before);
  EXPECT_EQ(UpdateSageToolbars(ui_, IniPath(), "C:\\Kit,span"), ToolbarUpdate::kFailed);
  ASSERT_EQ(ui_.shown().size(), 1u);
  EXPECT_EQ(ui_.shown()[0].title, kUpdateErrorTitle);
  EXPECT_TRUE(ui_.shown()[0].text.starts_with(
      "ERROR The buttons cannot start Kitspan from C:\\Kit,span\nThe folder \"C:\\Kit,span\" holds a "
      "comma"))
      << ui_.shown()[0].text;
  EXPECT_EQ(ReadBytes(IniFile()), before);
}

TEST_F(SageToolbarsTest, FileThatIsNotTextIsLeftAlone) {
  // 28 bytes: the two of the byte order mark and two for each of the 13 characters. The length has
  // to be given, as the text holds NUL bytes.
  ExpectRefused(std::string("\xFF\xFE[\0S\0F\0W\0A\0d\0d\0I\0n\0s\0]\0\r\0\n\0", 28));
}

TEST_F(SageToolbarsTest, TooLargeFileIsLeftAlone) {
  // One header line and one very long comment, harmless as text, so that the size alone can be the
  // reason for refusing it.
  ExpectRefused("[SFWAddIns]\r\n" + std::string(kMaxSageIniBytes, ';'));
}

TEST_F(SageToolbarsTest, RemoveTakesOutOurLinesAndWritesOnlyWhenThereWereAny) {
  const std::string others =
      "[Config]\r\nlastdatapath=C:\\Data\\\r\n[SFWAddIns]\r\n"
      "Addin1=Stock Tool,C:\\Other,Other.bmp,Other.exe,-M,INVOICE,A16.bmp\r\n";
  WriteBytes(IniFile(), others);
  // Adds Addin2 to Addin4 after the other program's Addin1. The section was there and its last
  // line had an ending, so removing the three gives back exactly the old bytes.
  ASSERT_EQ(UpdateSageToolbars(ui_, IniPath(), kFolder), ToolbarUpdate::kUpdated);

  Result<int> removed = RemoveSageToolbarButtons(IniPath());
  ASSERT_TRUE(removed.ok()) << removed.message();
  EXPECT_EQ(*removed, 3);
  EXPECT_EQ(ReadBytes(IniFile()), others);

  // Nothing left to remove: the file is not written at all.
  const fs::file_time_type written = fs::last_write_time(IniFile());
  // Set back by an hour so that a rewrite would show: within a quick test a new time stamp could
  // equal the old one.
  fs::last_write_time(IniFile(), written - std::chrono::hours(1));
  removed = RemoveSageToolbarButtons(IniPath());
  ASSERT_TRUE(removed.ok());
  EXPECT_EQ(*removed, 0);
  EXPECT_EQ(fs::last_write_time(IniFile()), written - std::chrono::hours(1));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

TEST_F(SageToolbarsTest, RemoveFromAMissingFileRemovesNothingAndCreatesNothing) {
  // A missing file is a success here, unlike for an update: RemoveSageToolbarButtons looks for it
  // first and returns 0, as there is nothing to take out.
  Result<int> removed = RemoveSageToolbarButtons(IniPath());
  ASSERT_TRUE(removed.ok()) << removed.message();
  EXPECT_EQ(*removed, 0);
  EXPECT_TRUE(fs::is_empty(folder_));
}

TEST_F(SageToolbarsTest, RemoveLeavesAFileThatIsNotTextAlone) {
  const std::string utf16("\xFF\xFE[\0S\0F\0W\0]\0\r\0\n\0", 16);
  WriteBytes(IniFile(), utf16);
  Result<int> removed = RemoveSageToolbarButtons(IniPath());
  ASSERT_FALSE(removed.ok());
  // The file could be read, yet the message says "Could not open": EditSageIni words a refusal by
  // the edit like a failed read and puts the reason on the second line.
  EXPECT_TRUE(removed.message().starts_with("Could not open " + IniPath() + "\n"))
      << removed.message();
  EXPECT_EQ(ReadBytes(IniFile()), utf16);
}

TEST_F(SageToolbarsTest, AddSageButtonNamesTheButtonWithItsArticle) {
  // An empty file, not a missing one: it can be read, and the first button brings the section
  // header with it.
  WriteBytes(IniFile(), "");
  // "invoice tool" shows that the article does not depend on letter case: the first letter is made
  // upper-case before it is looked up among the vowels.
  struct {
    const char* caption;
    const char* program;
    const char* article;
  } cases[] = {{"Export", "Exp", "An"}, {"invoice tool", "Inv", "An"}, {"Print", "Prn", "A"}};
  for (const auto& c : cases) {
    // Drops the message of the round before, so that the count below is that of this call.
    ui_.Clear();
    EXPECT_TRUE(AddSageButton(ui_, IniPath(), kFolder, c.caption, c.program, "SOP"));
    ASSERT_EQ(ui_.shown().size(), 1u) << c.caption;
    EXPECT_EQ(ui_.shown()[0].text,
              std::string(c.article) + " \"" + c.caption +
                  "\" button has been added to the Sage SOP toolbar \n"
                  "N.B. You will need to restart Sage before the button can be seen");
  }
  // All three went to the same toolbar, and none stopped the next, because a button counts as
  // present only when both program and toolbar match.
  EXPECT_EQ(ReadBytes(IniFile()),
            "[SFWAddIns]\r\n"
            "Addin1=Export,C:\\Kit,Exp.bmp,Exp.exe,-M,SOP,A16.bmp\r\n"
            "Addin2=invoice tool,C:\\Kit,Inv.bmp,Inv.exe,-M,SOP,A16.bmp\r\n"
            "Addin3=Print,C:\\Kit,Prn.bmp,Prn.exe,-M,SOP,A16.bmp\r\n");

  // Asking again leaves the file as it is and says so.
  const std::string before = ReadBytes(IniFile());
  ui_.Clear();
  // True although nothing was added: the result says whether the button is in the file, not
  // whether this call put it there.
  EXPECT_TRUE(AddSageButton(ui_, IniPath(), kFolder, "Print", "Prn", "SOP"));
  EXPECT_EQ(ReadBytes(IniFile()), before);
  EXPECT_EQ(ui_.shownTexts(),
            std::vector<std::string>{"The \"Print\" button is on the Sage SOP toolbar already"});
}

TEST_F(SageToolbarsTest, AddSageButtonReportsAMissingFile) {
  // Adding, unlike removing, needs the file: the call fails with a message and does not create
  // one.
  EXPECT_FALSE(AddSageButton(ui_, IniPath(), kFolder, "Print", "Prn", "SOP"));
  ASSERT_EQ(ui_.shown().size(), 1u);
  EXPECT_TRUE(ui_.shown()[0].text.starts_with("Error adding button to Sage\n"))
      << ui_.shown()[0].text;
  EXPECT_TRUE(fs::is_empty(folder_));
}

}  // namespace
}  // namespace kitspan
