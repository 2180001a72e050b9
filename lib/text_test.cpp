/*
 * Checks the text functions against fixed inputs and exact results, with tables where one function
 * has many edge cases. Non-ASCII input is spelled as byte escapes, so the expected bytes do not
 * depend on the encoding of the source.
 */
#include "lib/text.h"

#include <gtest/gtest.h>

namespace kitspan {
namespace {

// Covers n below 1 and past the last word, empty text, a leading delimiter, doubled delimiters and
// one of two characters.
TEST(Word, ReturnsTheNthWordOrEmpty) {
  const struct {
    const char* text;
    int n;
    const char* delimiter;
    const char* word;
  } cases[] = {
      {"2 x KIT-01", 1, " ", "2"}, {"2 x KIT-01", 2, " ", "x"}, {"2 x KIT-01", 3, " ", "KIT-01"},
      {"2 x KIT-01", 4, " ", ""},  {"2 x KIT-01", 0, " ", ""},  {"", 1, " ", ""},
      {"a  b", 2, " ", ""},        {"a  b", 3, " ", "b"},       {" a", 1, " ", ""},
      {"a,b,,c", 4, ",", "c"},     {"a::b", 2, "::", "b"},      {"abc", 1, " ", "abc"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Word(c.text, c.n, c.delimiter), c.word) << '"' << c.text << "\" " << c.n;
  }
}

TEST(Text, CaseAndTrimming) {
  EXPECT_EQ(ToUpperAscii("Kit-a \xC3\xA9"), "KIT-A \xC3\xA9");
  EXPECT_EQ(ToLowerAscii("[SFWAddIns]"), "[sfwaddins]");
  EXPECT_EQ(TrimSpaces("  S  "), "S");
  // A tab is not a blank here, so it stays while the space goes.
  EXPECT_EQ(TrimSpaces("\tS "), "\tS");
  EXPECT_EQ(TrimSpaces("   "), "");
  EXPECT_TRUE(StartsWith("Addin12", "Addin"));
  EXPECT_FALSE(StartsWith("Add", "Addin"));
}

TEST(Text, CountsAndCutsWholeCharacters) {
  // The literal is split because "b" is a hexadecimal digit and would be read as part of the
  // escape before it. The text has 7 bytes and 4 characters.
  const std::string text =
      "a\xC3\xA9"
      "b\xE2\x82\xAC";  // a, e acute, b, euro sign
  EXPECT_EQ(CharacterCount(text), 4u);
  EXPECT_EQ(LeftCharacters(text, 2), "a\xC3\xA9");
  // Four is below the 7 bytes, so this runs the loop to its end; 60 takes the early return
  // instead.
  EXPECT_EQ(LeftCharacters(text, 4), text);
  EXPECT_EQ(LeftCharacters(text, 60), text);
  EXPECT_EQ(LeftCharacters(text, 0), "");
  EXPECT_EQ(LeftCharacters("abcdef", 3), "abc");
  EXPECT_EQ(PadRight(text, 6), text + "  ");
  EXPECT_EQ(PadRight("abc", 2), "abc");
}

TEST(Text, HexAndEscapedUtf8) {
  // The length is given because the text ends in a zero byte, which would otherwise be lost.
  EXPECT_EQ(HexText(std::string("A\n\xff\0", 4)), "410aff00");
  EXPECT_EQ(HexText(""), "");
  const struct {
    std::string text;
    std::string escaped;
  } kCases[] = {
      {"plain \xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "plain \xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"X\xff", "X\\xFF"},
      {"\xc3", "\\xC3"},                             // cut short
      {"\xc0\xaf", "\\xC0\\xAF"},                    // overlong
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},           // a surrogate
      {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // above U+10FFFF
      {"\x80"
       "a",
       "\\x80a"},
  };
  // Each malformed case expects one escape per bad byte, and the well-formed one comes back
  // unchanged.
  for (const auto& c : kCases) EXPECT_EQ(EscapeInvalidUtf8(c.text), c.escaped) << c.escaped;
}

}  // namespace
}  // namespace kitspan
