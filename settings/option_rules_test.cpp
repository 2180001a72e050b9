/*
 * Checks the option rules by handing them literal values and comparing the reasons they give, with
 * no options file or company data involved. One test runs a table of single values through
 * OptionValueProblem, the next puts a whole preset table through FirstOptionProblem, and the last
 * pins the text that the quoting helpers produce. The tests share no state, so they can run in any
 * order.
 */
#include "settings/option_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "settings/presets.h"

namespace kitspan {
namespace {

// Builds layouts made of variables alone, which have no text of their own, so only the limit on
// the whole can refuse them: 61 times "%Q" is 122 characters, over the 120 allowed at data version
// 28. A count of 0 or less gives the empty text.
std::string Repeated(const std::string& text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

TEST(OptionRules, EachFormTakesItsValuesAndNamesWhatItRefuses) {
  const struct {
    int entry;
    // A std::string because one case holds a null byte in its middle; a plain C string would end
    // there and the case would test only "^".
    std::string text;
    int dataVersion;
    const char* refused;  // part of the reason; "" when the value is taken
  } kCases[] = {
      {1, "Y", 30, ""},
      {1, "N", 30, ""},
      {37, "", 30, ""},
      {2, "y", 30, "takes Y or N"},
      {33, " Y", 30, "takes Y or N"},
      {4, "", 30, ""},
      {5, "1042", 30, ""},
      {6, "9999999999", 30, ""},
      {4, "12a", 30, "takes a document number"},
      {4, "12345678901", 30, "takes a document number"},
      {10, "1", 30, ""},
      {10, "99", 30, ""},
      {10, "", 30, "from 1 to 99"},
      {10, "0", 30, "from 1 to 99"},
      {10, "100", 30, "from 1 to 99"},
      {10, "7.5", 30, "from 1 to 99"},
      {10, " 7", 30, "from 1 to 99"},
      {27, "S3", 30, ""},
      {28, "S2", 30, "takes M, S1 or S3"},
      {29, "", 30, "takes M, S1 or S3"},
      {23, "^^", 30, ""},
      {23, ".", 30, "at least two characters"},
      {23, std::string(121, '.'), 0, "holds 121 characters, but a line description holds 120"},
      {23, std::string(61, '.'), 28,
       "holds 61 characters, but a line description holds 60 at "
       "data version 28"},
      {17, "100% %A %U", 30, ""},
      {14, "%Q x %p - %D", 30, "uses %p, which is not a variable"},
      // A layout's own text is held to a line description's length...
      {17, std::string(59, 'x') + " %Q %A %P %D %S %W %X %L %U", 28, ""},
      {18, std::string(61, 'x') + "%Q", 28,
       "holds 61 characters besides its variables, but a line description holds 60 at data "
       "version 28"},
      {32, std::string(121, 'y') + " %D", 29, "holds 122 characters besides its variables"},
      {14, std::string(120, 'x'), 29, ""},
      {14, std::string(121, 'z'), 0, "holds 121 characters besides its variables"},
      // ...and the whole to twice that, however little its variables give.
      {16, Repeated("%Q", 60), 28, ""},
      {16, Repeated("%Q", 61), 28, "holds 122 characters, more than the 120 a layout may hold"},
      {30, Repeated("%Q", 100000), 30, "more than the 240 a layout may hold"},
      // Text that is not UTF-8, in every form.
      {23, ".\xFF", 30, "not UTF-8"},
      {14, "%Q x \xC3(", 30, "not UTF-8"},
      {1, "\xFF", 30, "not UTF-8"},
      {17, "caf\xC3\xA9 \xE2\x82\xAC", 30, ""},
      // Control characters, in the texts that go into descriptions and onto terminals.
      {14, "%Q x \x1B[31m%P", 30, "holds the control character U+001B (escape)"},
      {17, "Parts\tList", 30, "U+0009 (tab)"},
      {20, "one\ntwo", 30, "U+000A (line feed)"},
      {23, "^^\r", 30, "U+000D (carriage return)"},
      {23, std::string("^\0^", 3), 30, "U+0000 (null)"},
      {31, "%A\x7F", 30, "U+007F (delete)"},
      {30, "%A \xC2\x85", 30, "U+0085"},
      {30, "%A \xC2\xA0 \xC2\xA3", 30, ""},  // a no-break space and a pound sign are text
  };
  for (const auto& c : kCases) {
    const std::string reason = OptionValueProblem(c.entry, c.text, c.dataVersion);
    // Quoted so that a failure message stays short and printable: one case is 200,000 characters
    // long and others hold escape or null bytes.
    SCOPED_TRACE("option " + std::to_string(c.entry) + " " + QuotedOptionValue(c.text));
    // Taken values need their own exact check, since a search for "" succeeds in any reason.
    if (*c.refused == '\0') {
      EXPECT_EQ(reason, "");
    } else {
      EXPECT_NE(reason.find(c.refused), std::string::npos) << reason;
    }
  }
}

TEST(OptionRules, ThePresetsKeepEveryRuleAndTheFirstBrokenOneIsNamed) {
  SettingsTable table = PresetSettings();
  // 28 and 29 lie on either side of the step from 60 to 120 characters; 0 stands for a version not
  // known.
  for (int version : {0, 11, 28, 29, 30}) {
    EXPECT_FALSE(FirstOptionProblem(table, version).has_value()) << version;
  }
  // Entry 23 is broken before entry 10, so naming 10 shows that the search goes by number.
  table.SetEntry(setting::kIndentCharacters, "");
  table.SetEntry(setting::kLookBackDays, "0");
  const std::optional<OptionProblem> problem = FirstOptionProblem(table, 30);
  // Stops the test here when there is no problem, as the lines below dereference it.
  ASSERT_TRUE(problem.has_value());
  EXPECT_EQ(problem->entry, setting::kLookBackDays);
  EXPECT_EQ(problem->reason, "takes a whole number of days from 1 to 99");
}

TEST(OptionRules, AQuotedValueIsShortAndShowsBadBytes) {
  EXPECT_EQ(QuotedOptionValue(".\xFF"), "\".\\xFF\"");
  EXPECT_EQ(QuotedOptionValue("\x1B[31mred\t\xC2\x9B"), "\"\\x1B[31mred\\x09\\u009B\"");
  EXPECT_EQ(ShownOptionText("%Q x \x1B[0m \xC2\xA3"), "%Q x \\x1B[0m \xC2\xA3");
  // 200 characters are cut to the first 40, with the dots inside the closing quote.
  EXPECT_EQ(QuotedOptionValue(Repeated("%Q", 100)), "\"" + Repeated("%Q", 20) + "...\"");
  EXPECT_EQ(QuotedOptionValue(""), "\"\"");
}

}  // namespace
}  // namespace kitspan
