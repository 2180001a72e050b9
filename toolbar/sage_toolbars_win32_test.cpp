/*
 * Runs the toolbar update against the machine's real common application data folder and compares
 * the resulting SAGE.INI byte for byte. The test makes the missing folders and a small starting
 * file, and skips itself when a SAGE.INI already exists, so existing data is never overwritten.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lib/file.h"
#include "lib/platform.h"
#include "toolbar/sage_toolbars.h"
#include "ui/scripted_ui_services.h"

namespace kitspan {
namespace {

namespace fs = std::filesystem;

// Removes, newest first, the files and folders the test made.
class MadePaths {
 public:
  void Add(fs::path path) { paths_.push_back(std::move(path)); }
  ~MadePaths() {
    for (auto it = paths_.rbegin(); it != paths_.rend(); ++it) {
      std::error_code ignored;
      // Removal of a folder that is not empty fails and the error is dropped, so anything else put
      // there stays.
      fs::remove(*it, ignored);
    }
  }

 private:
  std::vector<fs::path> paths_;
};

TEST(SageToolbarsWin32, EditsSageIniInTheCommonApplicationDataFolder) {
  Result<std::string> common = CommonAppDataFolder();
  ASSERT_TRUE(common.ok()) << common.message();
  ASSERT_TRUE(fs::is_directory(PathFromUtf8(*common))) << *common;
  Result<std::string> iniPath = SageIniPath();
  ASSERT_TRUE(iniPath.ok());
  EXPECT_EQ(*iniPath, *common + "\\Sage\\Accounts\\SAGE.INI");

  const fs::path ini = PathFromUtf8(*iniPath);
  if (fs::exists(ini)) GTEST_SKIP() << "a SAGE.INI of a real Sage is there; it is left alone";
  MadePaths made;
  // Outer folder first, since create_directory makes one level only. It returns false for a folder
  // already there, which is then not recorded for removal.
  for (const fs::path& folder : {ini.parent_path().parent_path(), ini.parent_path()}) {
    if (fs::create_directory(folder)) made.Add(folder);
  }
  made.Add(ini);
  {
    // The inner scope closes the file before the update opens it; binary mode keeps "\r\n" as
    // written.
    std::ofstream out(ini, std::ios::binary);
    out << "[Config]\r\n";
  }

  ScriptedUiServices ui;
  EXPECT_EQ(UpdateSageToolbars(ui), ToolbarUpdate::kUpdated);
  std::ifstream in(ini, std::ios::binary);
  const std::string folder = Utf8ToAnsiCodePage(ProgramFolder());
  auto line = [&](const char* key, const char* caption, const char* rest) {
    return std::string(key) + "=" + caption + "," + folder + ",Kitspan.bmp,Kitspan.exe," + rest +
           ",A16.bmp\r\n";
  };
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
            "[Config]\r\n[SFWAddIns]\r\n" + line("Addin1", "Explode Inv", "I,INVOICE") +
                line("Addin2", "Explode SOP", "S,SOP") + line("Addin3", "Explode POP", "P,POP"));
  ASSERT_EQ(ui.shown().size(), 1u);
  EXPECT_EQ(ui.shown()[0].text, "The Sage Line 50 Toolbars have been updated");
}

}  // namespace
}  // namespace kitspan
