/*
 * Saves, loads and parses options files in a scratch company folder, and checks what the user
 * would be told when that fails. Some tests send difficult texts through the file and back;
 * another writes damaged files by hand, around the save, and expects a precise message and an
 * untouched file. The table builders use texts that break option rules where the file format is
 * tested, and presets where the values must pass LoadOptions too.
 */
#include "settings/options_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/file.h"
#include "lib/scratch_folder.h"
#include "settings/presets.h"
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

// The 19 texts fill entries 1 to 19 as they are, and entries 20 to 37 start the list again with
// their number added: entry 20 is "20" and entry 21 " leading21".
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

// gtest makes a new fixture for each test, so each starts with a company folder of its own and no
// options file.
class OptionsFileTest : public testing::Test {
 protected:
  std::string DataPath() const { return Utf8OfPath(company_.path()); }
  // Spelled out here instead of calling OptionsFilePath, so that the first test can check that
  // function against it.
  fs::path OptionsFile() const { return company_.path() / "CORVANE" / "DEF-KITSPAN.DTA"; }
  // Puts any bytes in place without going through SaveOptions. The ASSERT ends just this helper,
  // so a failed write marks the test as failed but does not stop it.
  void WriteOptionsFile(const std::string& contents) {
    ASSERT_TRUE(WriteFileAtomically(OptionsFile(), contents).ok());
  }

  // The table a load gives; fails the test when the load failed.
  std::optional<SettingsTable> Load(const std::string& dataPath) {
    // No data version is given, so the values are checked with version 0, which allows the longer
    // line description.
    Result<std::optional<SettingsTable>> loaded = LoadOptions(dataPath);
    // An ASSERT would not compile in a function that returns a value, hence EXPECT and the
    // fallback to none.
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

  // The file keeps any text; values are held to their options' rules only
  // when they are loaded for use.
  const Result<std::optional<SettingsTable>> read = ReadOptionsFile(DataPath());
  ASSERT_TRUE(read.ok()) << read.message();
  ASSERT_TRUE(read->has_value());
  for (int n = 1; n <= kSettingCount; ++n) EXPECT_EQ((*read)->Entry(n), saved.Entry(n)) << n;
  // Entry 1 is empty, which a check option takes, but entry 2 is " leading" and is refused, so the
  // same file that reads whole does not load.
  EXPECT_FALSE(LoadOptions(DataPath()).ok());
}

TEST_F(OptionsFileTest, SaveReplacesTheWholeFile) {
  ASSERT_TRUE(SaveOptions(DataPath(), HostileTable()).ok());
  // Presets are needed because Load refuses values that break their rules, as the first table's
  // do.
  SettingsTable changed = PresetSettings();
  changed.SetEntry(setting::kRecordPointer, "1042");
  ASSERT_TRUE(SaveOptions(DataPath(), changed).ok());

  EXPECT_EQ(Load(DataPath()), changed);
  // No temporary or kept copies are left beside it.
  EXPECT_EQ(
      std::distance(fs::directory_iterator(OptionsFile().parent_path()), fs::directory_iterator()),
      1);
}

TEST_F(OptionsFileTest, ACompanyNeverSetUpLoadsNothingSilently) {
  // Here the folder exists without an options file; the next line has no data path at all.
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
  // A check option does not take x, but the files made from these lines are damaged in form, and
  // the parser reports that before a value is checked.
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

// A good file with line `n + 1`, the entry of option n, given as `line`.
std::string WithEntryLine(int n, const std::string& line) {
  // The other options keep their presets, which pass the rules, so the message can come from the
  // replaced line alone.
  const std::string good = FormatOptionsFile(PresetSettings());
  std::vector<std::string> lines;
  for (std::string_view kept : SplitLines(good)) lines.emplace_back(kept);
  // Index n is entry n because the signature takes index 0. The line must bring its own "n=" and
  // be in escaped form, such as "14=%25Q" for the layout %Q.
  lines[static_cast<size_t>(n)] = line;
  return Joined(lines);
}

std::string Repeated(const std::string& text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

TEST_F(OptionsFileTest, ADamagedFileIsReportedAndLeftAsItIs) {
  const std::vector<std::string> lines = GoodLines();
  const std::string good = Joined(lines);
  std::vector<std::string> missing = lines, swapped = lines, badCode = lines, rawTab = lines;
  missing.erase(missing.begin() + 5);
  std::swap(swapped[2], swapped[3]);
  badCode[8] = "8=%G1";
  // A tab has to be written as a code, so a raw one is refused.
  rawTab[8] = "8=a\tb";
  // The good file is 237 bytes: 19 for the signature line, 5 each for entries 1 to 9, 6 each for
  // 10 to 37 and 5 for the end line. Half of it, 118, falls just after entry 18. Cutting 5 bytes
  // removes the end line, and cutting 3 leaves "en". The oversized file has 800,000 bytes in
  // option 14 alone, so its message is matched by "it is 800" without the exact size.
  const struct {
    const char* name;
    std::string contents;
    int dataVersion;
    std::string reason;  // part of the message
  } kCases[] = {
      {"empty", "", 30, "the file is empty"},
      {"cut in the middle", good.substr(0, good.size() / 2), 30, "it ends after line"},
      {"cut before the end line", good.substr(0, good.size() - 5), 30,
       "it ends before its end line"},
      {"cut inside the end line", good.substr(0, good.size() - 3), 30,
       "line 39 should be the end line"},
      {"garbage", std::string("\x00\x9F\xFF\r\n\x01junk", 10), 30,
       "it does not begin with the line"},
      {"wrong signature", "Kitspan options 2" + good.substr(good.find("\r\n")), 30,
       "it does not begin with the line"},
      {"entry missing", Joined(missing), 30, "line 6 should begin with \"5=\""},
      {"entries swapped", Joined(swapped), 30, "line 3 should begin with \"2=\""},
      {"bad % code", Joined(badCode), 30, "line 9 holds a character or a %-code"},
      {"raw tab", Joined(rawTab), 30, "line 9 holds a character or a %-code"},
      {"text after the end line", good + "1=Y\r\n", 30, "there is more after the end line"},
      {"larger than any options file", WithEntryLine(14, "14=" + Repeated("%25Q", 200000)), 30,
       "it is 800"},
      // Whole files with a value their option does not take.
      {"no days", WithEntryLine(10, "10="), 30,
       "option 10 \"Process Records up to (days old)\" is \"\": it takes a whole number of days "
       "from 1 to 99"},
      {"0 days", WithEntryLine(10, "10=0"), 30, "is \"0\": it takes a whole number of days"},
      {"100 days", WithEntryLine(10, "10=100"), 30, "is \"100\": it takes a whole number of days"},
      {"a check option y", WithEntryLine(37, "37=y"), 30,
       "option 37 \"Allow Unexplode\" is \"y\": it takes Y or N"},
      {"a record pointer with letters", WithEntryLine(5, "5=12a"), 30,
       "option 5 \"Record Pointer (Sales Orders)\" is \"12a\": it takes a document number"},
      {"a line type S2", WithEntryLine(28, "28=S2"), 30, "it takes M, S1 or S3"},
      {"an indent of one", WithEntryLine(23, "23=."), 30, "it takes at least two characters"},
      {"an indent not UTF-8", WithEntryLine(23, "23=.\xFF"), 30,
       "option 23 \"Indent Characters\" is \".\\xFF\": it holds bytes that are not UTF-8"},
      {"a layout not UTF-8, escaped", WithEntryLine(14, "14=%25Q x %C3("), 30, "not UTF-8"},
      {"a layout too long for version 28", WithEntryLine(17, "17=" + std::string(61, 'x')), 28,
       "holds 61 characters besides its variables, but a line description holds 60 at data "
       "version 28"},
      {"a layout of variables only", WithEntryLine(30, "30=" + Repeated("%25Q", 1000)), 30,
       "is \"" + Repeated("%Q", 20) + "...\": it holds 2000 characters, more than the 240"},
      {"an unknown variable", WithEntryLine(20, "20=%25G"), 30, "uses %G, which is not a variable"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the file of the case before, so one file is expected in the folder
    // throughout.
    WriteOptionsFile(c.contents);
    const Result<std::optional<SettingsTable>> loaded = LoadOptions(DataPath(), c.dataVersion);
    ASSERT_FALSE(loaded.ok());
    const std::string& message = loaded.message();
    EXPECT_NE(message.find("is damaged"), std::string::npos) << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    EXPECT_NE(message.find("left as it is: \"" + Utf8OfPath(OptionsFile()) + "\""),
              std::string::npos)
        << message;
    // Nothing is moved, changed or added: the file is there for the user.
    EXPECT_EQ(*ReadWholeFile(OptionsFile()), c.contents);
    EXPECT_EQ(std::distance(fs::directory_iterator(OptionsFile().parent_path()),
                            fs::directory_iterator()),
              1);
    EXPECT_FALSE(LoadOptions(DataPath(), c.dataVersion).ok()) << "a second load reads the same";
  }
  // The rule for a layout's length is the company's: version 29 takes it.
  WriteOptionsFile(WithEntryLine(17, "17=" + std::string(61, 'x')));
  // The same 61 characters were refused for version 28 above; at 29 a line description has room
  // for 120.
  EXPECT_TRUE(LoadOptions(DataPath(), 29).ok());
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

  // The three causes are a plain file in the folder's place, a missing company folder and an empty
  // data path. All share the same opening words.
  for (const Status& failed : {notAFolder, gone, SaveOptions("", HostileTable())}) {
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.message().find("could not be saved"), std::string::npos);
  }
  EXPECT_NE(gone.message().find(Utf8OfPath(missing)), std::string::npos);
}

}  // namespace
}  // namespace kitspan
