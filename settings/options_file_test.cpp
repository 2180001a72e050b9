#include "settings/options_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/file.h"
#include "lib/scratch_folder.h"
#include "settings/text_lines.h"

namespace kitspan {
namespace {

namespace fs = std::filesystem;

// Texts that a careless file format would change or choke on.
const std::string kHostileTexts[] = {
    "",
    " leading",
    "trailing ",
    "  ",
    "^^",
    "%",
    "%25 and %Q x %A %P - %D",
    "a=b=c",
    "\"quoted\" 'and' `ticked`",
    "line\nbreak",
    "cr\r\nlf\r",
    "\ttab\t",
    "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
    "\x7F\x01",
    "end",
    "Kitspan options 1",
    "5=Y",
    "\xEF\xBB\xBF",
    "Y",
};

SettingsTable HostileTable() {
  SettingsTable table;
  const int count = static_cast<int>(std::size(kHostileTexts));
  for (int n = 1; n <= kSettingCount; ++n) {
    // Each text twice, alone and with the entry number, so no two entries agree.
    const std::string& text = kHostileTexts[(n - 1) % count];
    table.SetEntry(n, n <= count ? text : text + std::to_string(n));
  }
  return table;
}

SettingsTable FilledTable(const std::string& text) {
  SettingsTable table;
  for (int n = 1; n <= kSettingCount; ++n) table.SetEntry(n, text);
  return table;
}

class OptionsFileTest : public testing::Test {
 protected:
  std::string DataPath() const { return Utf8OfPath(company_.path()); }
  fs::path OptionsFile() const { return company_.path() / "CORVANE" / "DEF-KITSPAN.DTA"; }
  void WriteOptionsFile(const std::string& contents) {
    ASSERT_TRUE(WriteFileAtomically(OptionsFile(), contents).ok());
  }

  // The table a load gives; fails the test when the load failed.
  std::optional<SettingsTable> Load(const std::string& dataPath) {
    Result<std::optional<SettingsTable>> loaded = LoadOptions(dataPath);
    EXPECT_TRUE(loaded.ok()) << loaded.message();
    return loaded.ok() ? *loaded : std::nullopt;
  }

  ScratchFolder company_;
};

TEST_F(OptionsFileTest, LoadAfterSaveGivesTheSameTexts) {
  const SettingsTable saved = HostileTable();
  ASSERT_TRUE(SaveOptions(DataPath(), saved).ok());
  EXPECT_EQ(OptionsFilePath(DataPath()), OptionsFile());
  EXPECT_TRUE(fs::is_regular_file(OptionsFile()));

  const std::optional<SettingsTable> loaded = Load(DataPath());
  ASSERT_TRUE(loaded.has_value());
  for (int n = 1; n <= kSettingCount; ++n) EXPECT_EQ(loaded->Entry(n), saved.Entry(n)) << n;
}

TEST_F(OptionsFileTest, SaveReplacesTheWholeFile) {
  ASSERT_TRUE(SaveOptions(DataPath(), HostileTable()).ok());
  SettingsTable changed;
  changed.SetEntry(setting::kRecordPointer, "1042");
  ASSERT_TRUE(SaveOptions(DataPath(), changed).ok());

  EXPECT_EQ(Load(DataPath()), changed);
  // No temporary or kept copies are left beside it.
  EXPECT_EQ(
      std::distance(fs::directory_iterator(OptionsFile().parent_path()), fs::directory_iterator()),
      1);
}

TEST_F(OptionsFileTest, ACompanyNeverSetUpLoadsNothingSilently) {
  EXPECT_EQ(Load(DataPath()), std::nullopt);
  EXPECT_EQ(Load(""), std::nullopt);
}

TEST_F(OptionsFileTest, ReadsBareLineFeedsAndAByteOrderMark) {
  const SettingsTable saved = HostileTable();
  std::string contents = FormatOptionsFile(saved);
  std::string bare;
  for (char c : contents) {
    if (c != '\r') bare += c;  // the texts' own CRs are escaped, so only line ends go
  }
  for (const std::string& variant : {bare, "\xEF\xBB\xBF" + contents}) {
    Result<SettingsTable> parsed = ParseOptionsFile(variant);
    ASSERT_TRUE(parsed.ok()) << parsed.message();
    EXPECT_EQ(*parsed, saved);
  }
}

// The lines of a good file (line 1 the signature, lines 2 to 38 the entries,
// line 39 the end line), and a file made of lines.
std::vector<std::string> GoodLines() {
  const std::string contents = FormatOptionsFile(FilledTable("x"));
  std::vector<std::string> lines;
  for (std::string_view line : SplitLines(contents)) lines.emplace_back(line);
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string contents;
  for (const std::string& line : lines) contents += line + "\r\n";
  return contents;
}

TEST_F(OptionsFileTest, ADamagedFileIsReportedAndKeptAside) {
  const std::vector<std::string> lines = GoodLines();
  const std::string good = Joined(lines);
  std::vector<std::string> missing = lines, swapped = lines, badCode = lines, rawTab = lines;
  missing.erase(missing.begin() + 5);
  std::swap(swapped[2], swapped[3]);
  badCode[8] = "8=%G1";
  rawTab[8] = "8=a\tb";
  const struct {
    const char* name;
    std::string contents;
    const char* reason;  // part of the message
  } kCases[] = {
      {"empty", "", "the file is empty"},
      {"cut in the middle", good.substr(0, good.size() / 2), "it ends after line"},
      {"cut before the end line", good.substr(0, good.size() - 5), "it ends before its end line"},
      {"cut inside the end line", good.substr(0, good.size() - 3),
       "line 39 should be the end line"},
      {"garbage", std::string("\x00\x9F\xFF\r\n\x01junk", 10), "it does not begin with the line"},
      {"wrong signature", "Kitspan options 2" + good.substr(good.find("\r\n")),
       "it does not begin with the line"},
      {"entry missing", Joined(missing), "line 6 should begin with \"5=\""},
      {"entries swapped", Joined(swapped), "line 3 should begin with \"2=\""},
      {"bad % code", Joined(badCode), "line 9 holds a character or a %-code"},
      {"raw tab", Joined(rawTab), "line 9 holds a character or a %-code"},
      {"text after the end line", good + "1=Y\r\n", "there is more after the end line"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteOptionsFile(c.contents);
    const Result<std::optional<SettingsTable>> loaded = LoadOptions(DataPath());
    ASSERT_FALSE(loaded.ok());

    const fs::path kept = fs::path(OptionsFile()) += ".damaged";
    EXPECT_FALSE(fs::exists(OptionsFile()));
    Result<std::string> keptContents = ReadWholeFile(kept);
    ASSERT_TRUE(keptContents.ok());
    EXPECT_EQ(*keptContents, c.contents);

    const std::string& message = loaded.message();
    EXPECT_NE(message.find("is damaged"), std::string::npos) << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    EXPECT_NE(message.find(Utf8OfPath(kept)), std::string::npos) << message;
    // With the damage kept aside the company reads as never set up.
    EXPECT_EQ(Load(DataPath()), std::nullopt);
    fs::remove(kept);
  }
}

TEST_F(OptionsFileTest, AKeptCopyIsNeverOverwritten) {
  const fs::path first = fs::path(OptionsFile()) += ".damaged";
  const fs::path second = fs::path(OptionsFile()) += ".damaged.2";
  WriteOptionsFile("first damage");
  EXPECT_FALSE(LoadOptions(DataPath()).ok());
  WriteOptionsFile("second damage");
  const Result<std::optional<SettingsTable>> secondLoad = LoadOptions(DataPath());
  ASSERT_FALSE(secondLoad.ok());

  EXPECT_EQ(*ReadWholeFile(first), "first damage");
  EXPECT_EQ(*ReadWholeFile(second), "second damage");
  EXPECT_NE(secondLoad.message().find(Utf8OfPath(second)), std::string::npos);
}

TEST_F(OptionsFileTest, AFailedSaveIsReportedAndChangesNothing) {
  // A plain file where the CORVANE folder belongs: the options cannot be written.
  ASSERT_TRUE(WriteFileAtomically(company_.path() / "CORVANE", "not a folder").ok());
  const Status notAFolder = SaveOptions(DataPath(), HostileTable());
  EXPECT_EQ(*ReadWholeFile(company_.path() / "CORVANE"), "not a folder");

  // A company folder that is not there is not made up.
  const fs::path missing = company_.path() / "gone";
  const Status gone = SaveOptions(Utf8OfPath(missing), HostileTable());
  EXPECT_FALSE(fs::exists(missing));

  for (const Status& failed : {notAFolder, gone, SaveOptions("", HostileTable())}) {
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.message().find("could not be saved"), std::string::npos);
  }
  EXPECT_NE(gone.message().find(Utf8OfPath(missing)), std::string::npos);
}

}  // namespace
}  // namespace kitspan
