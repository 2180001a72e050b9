/*
 * Pins down, byte for byte, what adding and removing toolbar button lines does to the text of
 * SAGE.INI. Two tables of before/after texts drive the parameterised tests, and each test feeds
 * its own result back in to show that a second run changes nothing. The table for adding is used
 * once more in reverse, to show that removal undoes it. The remaining tests cover refused input,
 * the folder as a field of the line, and the single button of another program. Everything works on
 * strings in memory, so no real file is read or written.
 */
#include "toolbar/sage_ini.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace kitspan {
namespace {

// Has to match the folder spelled out in Inv, Sop and Pop and in the expected line of the
// ButtonLine test; change them together.
constexpr char kFolder[] = "C:\\Kit";

// The expected line is written out in full, so a change to the produced text shows up as a
// failure. It carries no line ending, so that each case can choose CRLF, LF or none.
std::string Inv(int n) {
  return "Addin" + std::to_string(n) +
         "=Explode Inv,C:\\Kit,Kitspan.bmp,Kitspan.exe,I,INVOICE,A16.bmp";
}
std::string Sop(int n) {
  return "Addin" + std::to_string(n) + "=Explode SOP,C:\\Kit,Kitspan.bmp,Kitspan.exe,S,SOP,A16.bmp";
}
std::string Pop(int n) {
  return "Addin" + std::to_string(n) + "=Explode POP,C:\\Kit,Kitspan.bmp,Kitspan.exe,P,POP,A16.bmp";
}
// The complete block an add run writes into a CRLF file, in the order invoice, sales, purchase:
// Crlf(13) gives Addin13, Addin14 and Addin15, the last one ended as well.
std::string Crlf(int first) {
  return Inv(first) + "\r\n" + Sop(first + 1) + "\r\n" + Pop(first + 2) + "\r\n";
}

// One row of either table. The removal table reuses the same struct, so the count means lines
// added in one and lines removed in the other.
struct IniCase {
  // Becomes part of the GoogleTest test name, so it must be unique within its table and hold only
  // letters, digits and underscores.
  const char* name;
  std::string before;
  std::string after;
  int linesAdded;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it, it
// would fall back to dumping the raw bytes of the struct.
void PrintTo(const IniCase& c, std::ostream* out) { *out << c.name; }

// Each row varies one property of the file. Where the section already has keys, the number given
// to Crlf, Inv, Sop or Pop is its highest number plus one: keys 1, 12 and 3 lead to Crlf(13).
std::vector<IniCase> IniCases() {
  // Caption and folder differ from what would be written today, yet the bitmap name makes the line
  // count as the invoice button. Only the other two are then added, as Addin5 and Addin6.
  const std::string oldInv = "Addin4=Old Inv,D:\\Old,Kitspan.bmp,Kitspan.exe,I,INVOICE,A16.bmp";
  return {
      {"EmptyFileGainsSection", "", "[SFWAddIns]\r\n" + Crlf(1), 3},
      {"NoSectionAppendedAfterOthers", "[Other]\r\nkey=v\r\n",
       "[Other]\r\nkey=v\r\n[SFWAddIns]\r\n" + Crlf(1), 3},
      {"NoSectionLastLineWithoutEndingGetsOne", "[Other]\r\nkey=v",
       "[Other]\r\nkey=v\r\n[SFWAddIns]\r\n" + Crlf(1), 3},
      {"LfFileGetsLfLines", "[Other]\nkey=v\n",
       "[Other]\nkey=v\n[SFWAddIns]\n" + Inv(1) + "\n" + Sop(2) + "\n" + Pop(3) + "\n", 3},
      {"FirstLineDecidesLineEnding", "[SFWAddIns]\nAddin1=a\r\n",
       "[SFWAddIns]\nAddin1=a\r\n" + Inv(2) + "\n" + Sop(3) + "\n" + Pop(4) + "\n", 3},
      {"HeaderInOtherCaseWithBlanks", "  [sfwADDINS] \t\r\n", "  [sfwADDINS] \t\r\n" + Crlf(1), 3},
      {"HeaderAsLastLineWithoutEnding", "[SFWAddIns]", "[SFWAddIns]\r\n" + Crlf(1), 3},
      {"NumberingContinuesAfterHighestKeyInAnyCase",
       "[SFWAddIns]\r\nAddin1=a\r\nADDIN12=b\r\naddin3=c\r\n",
       "[SFWAddIns]\r\nAddin1=a\r\nADDIN12=b\r\naddin3=c\r\n" + Crlf(13), 3},
      {"CommentsAndOtherKeysDoNotNumber",
       "[SFWAddIns]\r\n;Addin99=old\r\nAddinX=y\r\nOther7=z\r\nAddin2=a\r\n",
       "[SFWAddIns]\r\n;Addin99=old\r\nAddinX=y\r\nOther7=z\r\nAddin2=a\r\n" + Crlf(3), 3},
      {"OtherSectionsKeysDoNotNumber", "[A]\r\nAddin50=x\r\n[SFWAddIns]\r\nAddin1=a\r\n",
       "[A]\r\nAddin50=x\r\n[SFWAddIns]\r\nAddin1=a\r\n" + Crlf(2), 3},
      {"InsertedBeforeBlankLinesAndNextSection",
       "[SFWAddIns]\r\nAddin1=a\r\n\r\n  \r\n[Next]\r\nAddin9=b\r\n",
       "[SFWAddIns]\r\nAddin1=a\r\n" + Crlf(2) + "\r\n  \r\n[Next]\r\nAddin9=b\r\n", 3},
      {"SectionLastLineWithoutEnding", "[SFWAddIns]\r\nAddin2=a",
       "[SFWAddIns]\r\nAddin2=a\r\n" + Crlf(3), 3},
      {"AnsiBytesKept", "[SFWAddIns]\r\nAddin1=Price \xA3,C:\\Caf\xE9\r\n",
       "[SFWAddIns]\r\nAddin1=Price \xA3,C:\\Caf\xE9\r\n" + Crlf(2), 3},
      {"ByteOrderMarkKeptAndHeaderSeen", "\xEF\xBB\xBF[SFWAddIns]\r\n",
       "\xEF\xBB\xBF[SFWAddIns]\r\n" + Crlf(1), 3},
      {"OneOfOursPresentOthersAdded", "[SFWAddIns]\r\n" + Sop(5) + "\r\n",
       "[SFWAddIns]\r\n" + Sop(5) + "\r\n" + Inv(6) + "\r\n" + Pop(7) + "\r\n", 2},
      {"DifferingLineOfOursKept", "[SFWAddIns]\r\n" + oldInv + "\r\n",
       "[SFWAddIns]\r\n" + oldInv + "\r\n" + Sop(5) + "\r\n" + Pop(6) + "\r\n", 2},
      {"AllPresentUnchanged", "[SFWAddIns]\n" + Pop(1) + "\n" + Inv(2) + "\n" + Sop(3),
       "[SFWAddIns]\n" + Pop(1) + "\n" + Inv(2) + "\n" + Sop(3), 0},
      {"OursInOtherSectionDoesNotCount", "[Old]\r\n" + Inv(1) + "\r\n[SFWAddIns]\r\n",
       "[Old]\r\n" + Inv(1) + "\r\n[SFWAddIns]\r\n" + Crlf(1), 3},
  };
}

// An empty fixture of its own, because a TEST_P runs with every parameter instantiated for its
// fixture, and the removal rows expect different results.
class KitspanButtonLinesTest : public testing::TestWithParam<IniCase> {};

TEST_P(KitspanButtonLinesTest, AddsMissingLinesKeepingEveryOtherByte) {
  const IniCase& c = GetParam();
  Result<SageIniEdit> edit = AddKitspanButtonLines(c.before, kFolder);
  ASSERT_TRUE(edit.ok()) << edit.message();
  EXPECT_EQ(edit->text, c.after);
  // The count matters beyond the test: EditSageIni takes a sum of zero added and removed lines to
  // mean that nothing needs writing.
  EXPECT_EQ(edit->linesAdded, c.linesAdded);

  // The next start finds every line in place.
  Result<SageIniEdit> again = AddKitspanButtonLines(edit->text, kFolder);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->text, c.after);
  // If this were not zero, every start of the program would append another set of buttons.
  EXPECT_EQ(again->linesAdded, 0);
}

INSTANTIATE_TEST_SUITE_P(Variants, KitspanButtonLinesTest, testing::ValuesIn(IniCases()),
                         [](const testing::TestParamInfo<IniCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(KitspanButtonLines, RefusesFilesThatAreNotTextOrTooLarge) {
  // The explicit length is needed because the constructor taking only a pointer would stop at the
  // embedded NUL. The 25 bytes are 13 for the header line and 12 for the key line.
  const std::string withNul("[SFWAddIns]\r\nAddin1=a\0b\r\n", 25);
  // A little-endian byte order mark and seven characters of two bytes each make 16 bytes.
  const std::string utf16("\xFF\xFE[\0S\0F\0W\0]\0\r\0\n\0", 16);
  for (const std::string& ini : {withNul, utf16, std::string(kMaxSageIniBytes + 1, ' ')}) {
    Result<SageIniEdit> edit = AddKitspanButtonLines(ini, kFolder);
    // Only the first 20 bytes are printed, since one of the inputs is over 8 MB long.
    ASSERT_FALSE(edit.ok()) << ini.substr(0, 20);
    // EditSageIni shows this message to the user below "Could not open", so it has to say that the
    // file was not touched.
    EXPECT_NE(edit.message().find("left unchanged"), std::string::npos) << edit.message();
  }
  // The limit is inclusive: exactly kMaxSageIniBytes passes, one byte more is refused above.
  EXPECT_TRUE(AddKitspanButtonLines(std::string(kMaxSageIniBytes, ' '), kFolder).ok());
}

// Sage's reading of a button line: the value after "Addin<N>=", split at
// every comma into its fields.
std::vector<std::vector<std::string>> ButtonFieldsOf(const std::string& ini) {
  std::vector<std::vector<std::string>> buttons;
  size_t start = 0;
  while (start < ini.size()) {
    // Splits at CRLF only, so the text handed in must use it; in a file with bare LF the whole
    // text would count as one line.
    size_t end = ini.find("\r\n", start);
    if (end == std::string::npos) end = ini.size();
    const std::string line = ini.substr(start, end - start);
    // For a last line without an ending this lands two past the size, which ends the loop.
    start = end + 2;
    if (!line.starts_with("Addin")) continue;
    std::vector<std::string> fields;
    // Starts after the first equals sign only, so one inside the folder, as in "Kit=span", stays
    // part of its field.
    size_t field = line.find('=') + 1;
    // Each comma closes the field before it. A button line has six commas, so six fields come from
    // this loop and the seventh from the push after it.
    for (size_t comma; (comma = line.find(',', field)) != std::string::npos; field = comma + 1) {
      fields.push_back(line.substr(field, comma - field));
    }
    fields.push_back(line.substr(field));
    buttons.push_back(fields);
  }
  return buttons;
}

// Every folder that can be written reads back as the button's second field of
// seven; one with a comma, which could not, is refused and nothing is added.
TEST(KitspanButtonLines, TheFolderReadsBackAsOneFieldOrIsRefused) {
  for (const std::string folder : {"C:\\Program Files (x86)\\Corvane\\Kitspan",
                                   "D:\\Apps & Tools; 2024\\Kit=span", "C:\\Caf\xE9"}) {
    Result<SageIniEdit> edit = AddKitspanButtonLines("[SFWAddIns]\r\n", folder);
    ASSERT_TRUE(edit.ok()) << edit.message();
    const std::vector<std::vector<std::string>> buttons = ButtonFieldsOf(edit->text);
    // Without this check, a result with no buttons would skip the loop below and pass.
    ASSERT_EQ(buttons.size(), 3u) << edit->text;
    for (const std::vector<std::string>& fields : buttons) {
      // Must stop the test on failure, because the fields are indexed next.
      ASSERT_EQ(fields.size(), 7u) << edit->text;
      EXPECT_EQ(fields[1], folder);
      EXPECT_EQ(fields[3], "Kitspan.exe");
    }
  }
  // A comma in the middle, alone and at the end.
  for (const std::string folder : {"C:\\Kit,span", ",", "C:\\Kit,"}) {
    Result<SageIniEdit> edit = AddKitspanButtonLines("[SFWAddIns]\r\n", folder);
    ASSERT_FALSE(edit.ok()) << folder;
    EXPECT_NE(edit.message().find("holds a comma"), std::string::npos) << edit.message();
    EXPECT_FALSE(AddButtonLine("", folder, "Tool", "Prog", "SOP").ok()) << folder;
  }
}

std::vector<IniCase> RemoveCases() {
  // Shares the number 1 with Inv(1) in some rows, which shows that lines are picked by what they
  // name and not by their number.
  const std::string other = "Addin1=Stock Tool,C:\\Other,Other.bmp,Other.exe,-M,INVOICE,A16.bmp";
  const std::string oldInv = "Addin7=Old Inv,D:\\Old,Kitspan.bmp,Kitspan.exe,I,INVOICE,A16.bmp";
  // linesAdded holds the number of lines removed.
  return {
      {"OursRemovedOthersKeptWithTheirNumbers",
       "[Config]\r\nlastdatapath=C:\\Data\r\n[SFWAddIns]\r\n" + other + "\r\n" + Crlf(2) +
           "Addin5=Last,C:\\X,X.bmp,X.exe,-M,SOP,A16.bmp\r\n",
       "[Config]\r\nlastdatapath=C:\\Data\r\n[SFWAddIns]\r\n" + other + "\r\n" +
           "Addin5=Last,C:\\X,X.bmp,X.exe,-M,SOP,A16.bmp\r\n",
       3},
      {"OnlyOursLeavesTheHeader", "[SFWAddIns]\r\n" + Crlf(1), "[SFWAddIns]\r\n", 3},
      {"LfFile", "[SFWAddIns]\n" + Inv(1) + "\n" + other + "\n" + Pop(2) + "\n",
       "[SFWAddIns]\n" + other + "\n", 2},
      {"MixedEndingsKeptLineByLine", "[SFWAddIns]\n" + Inv(1) + "\r\nAddin2=a\r\n" + Sop(3) + "\n",
       "[SFWAddIns]\nAddin2=a\r\n", 2},
      {"HeaderAndKeysInOtherCase",
       "  [sfwADDINS] \t\r\n ADDIN4 =Explode "
       "Inv,C:\\K,Kitspan.bmp,Kitspan.exe,I,INVOICE,A16.bmp\r\n",
       "  [sfwADDINS] \t\r\n", 1},
      {"LastLineWithoutEndingRemoved", "[SFWAddIns]\r\nAddin1=a\r\n" + Inv(2),
       "[SFWAddIns]\r\nAddin1=a\r\n", 1},
      {"OtherLastLineWithoutEndingKept", "[SFWAddIns]\r\n" + Inv(1) + "\r\nAddin2=a",
       "[SFWAddIns]\r\nAddin2=a", 1},
      {"DifferingLineOfOursRemoved", "[SFWAddIns]\r\n" + oldInv + "\r\n" + other + "\r\n",
       "[SFWAddIns]\r\n" + other + "\r\n", 1},
      {"BlankLinesAndNextSectionKept",
       "[SFWAddIns]\r\n" + Inv(1) + "\r\n\r\n" + Sop(2) + "\r\n  \r\n[Next]\r\nk=Kitspan.bmp\r\n",
       "[SFWAddIns]\r\n\r\n  \r\n[Next]\r\nk=Kitspan.bmp\r\n", 2},
      {"CommentsAndOtherKeysNamingItKept",
       "[SFWAddIns]\r\n;" + Inv(9) + "\r\nIcon=Kitspan.bmp\r\n" + Inv(1) + "\r\n",
       "[SFWAddIns]\r\n;" + Inv(9) + "\r\nIcon=Kitspan.bmp\r\n", 1},
      {"OnlyTheFirstAddinSectionCounts",
       "[SFWAddIns]\r\n" + Inv(1) + "\r\n[SFWAddIns]\r\n" + Sop(2) + "\r\n",
       "[SFWAddIns]\r\n[SFWAddIns]\r\n" + Sop(2) + "\r\n", 1},
      {"AnsiBytesAndByteOrderMarkKept",
       "\xEF\xBB\xBF[SFWAddIns]\r\nAddin1=Price \xA3,C:\\Caf\xE9\r\n" + Crlf(2),
       "\xEF\xBB\xBF[SFWAddIns]\r\nAddin1=Price \xA3,C:\\Caf\xE9\r\n", 3},
      {"NoSectionUnchanged", "[Other]\r\n" + Inv(1) + "\r\n", "[Other]\r\n" + Inv(1) + "\r\n", 0},
      {"NoneOfOursUnchanged", "[SFWAddIns]\r\n" + other, "[SFWAddIns]\r\n" + other, 0},
      {"EmptyFileUnchanged", "", "", 0},
  };
}

class RemoveKitspanButtonLinesTest : public testing::TestWithParam<IniCase> {};

// Checks linesAdded to be zero as well, since EditSageIni adds both counts together to report how
// many lines changed.
TEST_P(RemoveKitspanButtonLinesTest, RemovesOurLinesKeepingEveryOtherByte) {
  const IniCase& c = GetParam();
  Result<SageIniEdit> edit = RemoveKitspanButtonLines(c.before);
  ASSERT_TRUE(edit.ok()) << edit.message();
  EXPECT_EQ(edit->text, c.after);
  EXPECT_EQ(edit->linesRemoved, c.linesAdded);
  EXPECT_EQ(edit->linesAdded, 0);

  Result<SageIniEdit> again = RemoveKitspanButtonLines(edit->text);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->text, c.after);
  EXPECT_EQ(again->linesRemoved, 0);
}

INSTANTIATE_TEST_SUITE_P(Variants, RemoveKitspanButtonLinesTest, testing::ValuesIn(RemoveCases()),
                         [](const testing::TestParamInfo<IniCase>& info) {
                           return std::string(info.param.name);
                         });

// What a start adds, an uninstall takes away again, byte for byte, whatever
// the file looked like (as long as it had an add-in section to add to).
TEST(RemoveKitspanButtonLines, UndoesWhatAStartAdded) {
  for (const IniCase& c : IniCases()) {
    // The search is case-sensitive, so both spellings used in the table are tried. Rows without a
    // section are skipped because removal leaves the added header behind.
    if (c.before.find("SFWAddIns") == std::string::npos &&
        c.before.find("sfwADDINS") == std::string::npos) {
      continue;
    }
    // Rows that already held a Kitspan line would lose that one too. Rows whose last line had no
    // ending gained one when lines were added, and removal keeps it: "Addin2=a" would come back as
    // "Addin2=a" plus CRLF.
    if (c.before.find("Kitspan.bmp") != std::string::npos || !c.before.ends_with("\n")) continue;
    Result<SageIniEdit> removed = RemoveKitspanButtonLines(c.after);
    ASSERT_TRUE(removed.ok()) << c.name;
    EXPECT_EQ(removed->text, c.before) << c.name;
  }
}

TEST(RemoveKitspanButtonLines, RefusesFilesThatAreNotTextOrTooLarge) {
  const std::string utf16("\xFF\xFE[\0S\0F\0W\0]\0\r\0\n\0", 16);
  // The header line's 13 bytes push this one over the limit.
  for (const std::string& ini : {utf16, "[SFWAddIns]\r\n" + std::string(kMaxSageIniBytes, ' ')}) {
    Result<SageIniEdit> edit = RemoveKitspanButtonLines(ini);
    ASSERT_FALSE(edit.ok()) << ini.substr(0, 20);
    EXPECT_NE(edit.message().find("left unchanged"), std::string::npos) << edit.message();
  }
}

TEST(ButtonLine, AddsOneLineUnlessTheProgramHasOneOnThatToolbar) {
  // The key is left out because its number depends on the case: Addin1 in an empty file, Addin4
  // after Addin3.
  const std::string line = "Tool,C:\\Kit,Prog.bmp,Prog.exe,-M,SOP,A16.bmp";
  struct {
    std::string before;
    std::string after;
  } cases[] = {
      {"", "[SFWAddIns]\r\nAddin1=" + line + "\r\n"},
      {"[SFWAddIns]\nAddin3=x\n", "[SFWAddIns]\nAddin3=x\nAddin4=" + line + "\n"},
      // The same program on another toolbar is another button.
      {"[SFWAddIns]\nAddin1=T,D:\\,Prog.bmp,Prog.exe,-M,INVOICE,A16.bmp\n",
       "[SFWAddIns]\nAddin1=T,D:\\,Prog.bmp,Prog.exe,-M,INVOICE,A16.bmp\nAddin2=" + line + "\n"},
      {"[SFWAddIns]\nAddin1=Old,D:\\,Prog.bmp,Prog.exe,-M,SOP,A16.bmp\n",
       "[SFWAddIns]\nAddin1=Old,D:\\,Prog.bmp,Prog.exe,-M,SOP,A16.bmp\n"},
  };
  // In the last case caption and folder differ, but Prog.bmp together with ",SOP," is enough for
  // the button to count as present.
  for (const auto& c : cases) {
    Result<SageIniEdit> edit = AddButtonLine(c.before, kFolder, "Tool", "Prog", "SOP");
    ASSERT_TRUE(edit.ok()) << edit.message();
    EXPECT_EQ(edit->text, c.after) << c.before;
    // The expected count follows from the texts: equal ones mean the button was there already.
    EXPECT_EQ(edit->linesAdded, c.before == c.after ? 0 : 1) << c.before;
  }
}

}  // namespace
}  // namespace kitspan
