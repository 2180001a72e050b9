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
#include "ui/scripted_ui_services.h"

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

  ScratchFolder company_;
  ScriptedUiServices ui_;
};

TEST_F(OptionsFileTest, LoadAfterSaveGivesTheSameTexts) {
  const SettingsTable saved = HostileTable();
  ASSERT_TRUE(SaveOptions(DataPath(), saved, ui_));
  EXPECT_EQ(OptionsFilePath(DataPath()), OptionsFile());
  EXPECT_TRUE(fs::is_regular_file(OptionsFile()));

  SettingsTable loaded = FilledTable("stale");
  ASSERT_TRUE(LoadOptions(DataPath(), loaded, ui_));
  for (int n = 1; n <= kSettingCount; ++n) EXPECT_EQ(loaded.Entry(n), saved.Entry(n)) << n;
  EXPECT_TRUE(ui_.shown().empty());
}

TEST_F(OptionsFileTest, SaveReplacesTheWholeFile) {
  ASSERT_TRUE(SaveOptions(DataPath(), HostileTable(), ui_));
  SettingsTable changed;
  changed.SetEntry(setting::kRecordPointer, "1042");
  ASSERT_TRUE(SaveOptions(DataPath(), changed, ui_));

  SettingsTable loaded = HostileTable();
  ASSERT_TRUE(LoadOptions(DataPath(), loaded, ui_));
  EXPECT_EQ(loaded, changed);
  // No temporary or kept copies are left beside it.
  EXPECT_EQ(
      std::distance(fs::directory_iterator(OptionsFile().parent_path()), fs::directory_iterator()),
      1);
}

TEST_F(OptionsFileTest, ACompanyNeverSetUpLoadsNothingSilently) {
  SettingsTable table = FilledTable("Y");
  EXPECT_FALSE(LoadOptions(DataPath(), table, ui_));
  EXPECT_EQ(table, SettingsTable());
  table = FilledTable("Y");
  EXPECT_FALSE(LoadOptions("", table, ui_));
  EXPECT_EQ(table, SettingsTable());
  EXPECT_TRUE(ui_.shown().empty());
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
    ui_.Clear();
    WriteOptionsFile(c.contents);
    SettingsTable table = FilledTable("Y");
    EXPECT_FALSE(LoadOptions(DataPath(), table, ui_));
    EXPECT_EQ(table, SettingsTable());

    const fs::path kept = fs::path(OptionsFile()) += ".damaged";
    EXPECT_FALSE(fs::exists(OptionsFile()));
    Result<std::string> keptContents = ReadWholeFile(kept);
    ASSERT_TRUE(keptContents.ok());
    EXPECT_EQ(*keptContents, c.contents);

    ASSERT_EQ(ui_.shown().size(), 1u);
    const Message& message = ui_.shown()[0];
    EXPECT_EQ(message.title, "Damaged Options File");
    EXPECT_NE(message.text.find(c.reason), std::string::npos) << message.text;
    EXPECT_NE(message.text.find(Utf8OfPath(kept)), std::string::npos) << message.text;
    fs::remove(kept);
  }
}

TEST_F(OptionsFileTest, AKeptCopyIsNeverOverwritten) {
  const fs::path first = fs::path(OptionsFile()) += ".damaged";
  const fs::path second = fs::path(OptionsFile()) += ".damaged.2";
  WriteOptionsFile("first damage");
  SettingsTable table;
  EXPECT_FALSE(LoadOptions(DataPath(), table, ui_));
  WriteOptionsFile("second damage");
  EXPECT_FALSE(LoadOptions(DataPath(), table, ui_));

  EXPECT_EQ(*ReadWholeFile(first), "first damage");
  EXPECT_EQ(*ReadWholeFile(second), "second damage");
  ASSERT_EQ(ui_.shown().size(), 2u);
  EXPECT_NE(ui_.shown()[1].text.find(Utf8OfPath(second)), std::string::npos);
  // With the damage kept aside the company reads as never set up.
  EXPECT_FALSE(LoadOptions(DataPath(), table, ui_));
  EXPECT_EQ(ui_.shown().size(), 2u);
}

TEST_F(OptionsFileTest, AFailedSaveIsReportedAndChangesNothing) {
  // A plain file where the CORVANE folder belongs: the options cannot be written.
  ASSERT_TRUE(WriteFileAtomically(company_.path() / "CORVANE", "not a folder").ok());
  EXPECT_FALSE(SaveOptions(DataPath(), HostileTable(), ui_));
  EXPECT_EQ(*ReadWholeFile(company_.path() / "CORVANE"), "not a folder");

  // A company folder that is not there is not made up.
  const fs::path missing = company_.path() / "gone";
  EXPECT_FALSE(SaveOptions(Utf8OfPath(missing), HostileTable(), ui_));
  EXPECT_FALSE(fs::exists(missing));

  EXPECT_FALSE(SaveOptions("", HostileTable(), ui_));

  ASSERT_EQ(ui_.shown().size(), 3u);
  for (const Message& message : ui_.shown()) {
    EXPECT_EQ(message.title, "Options Not Saved");
    EXPECT_NE(message.text.find("could not be saved"), std::string::npos);
  }
  EXPECT_NE(ui_.shown()[1].text.find(Utf8OfPath(missing)), std::string::npos);
}

}  // namespace
}  // namespace kitspan
