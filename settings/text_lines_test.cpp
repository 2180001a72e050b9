/*
 * Tests the escaping in both directions, with chosen cases and with a text of every byte value,
 * then the refusal of damaged lines and the splitting at line ends.
 */
#include "settings/text_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kitspan {
namespace {

TEST(TextLines, EscapesLineBreaksControlsPercentAndEndSpaces) {
  const struct {
    // A std::string, since one case holds a zero byte that would end a C string early.
    std::string text;
    std::string line;
  } kCases[] = {
      {"", ""},
      {"a b", "a b"},
      {" a b ", "%20a b%20"},
      {" ", "%20"},
      {"50%", "50%25"},
      {"a\tb\r\nc", "a%09b%0D%0Ac"},
      {std::string("\0\x1F\x7F", 3), "%00%1F%7F"},
      {"caf\xC3\xA9 = \"^^\"", "caf\xC3\xA9 = \"^^\""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(EscapeForLine(c.text), c.line) << c.line;
    EXPECT_EQ(UnescapeLine(c.line), c.text) << c.line;
  }
}

TEST(TextLines, EveryByteRoundTrips) {
  std::string text;
  // Counting down leaves the space 0x20 inside the text, where it stays raw; the one appended
  // below is at the end and gets escaped.
  for (int i = 255; i >= 0; --i) text += static_cast<char>(i);
  text += ' ';
  EXPECT_EQ(UnescapeLine(EscapeForLine(text)), text);
}

TEST(TextLines, DamagedLinesAreRefused) {
  // In turn: cut short after no digit and after one, a wrong first and a wrong second digit, then
  // raw control bytes.
  for (const std::string line : {"%", "ab%4", "%G0", "%4G", "a\tb", "a\rb", "\x7F"}) {
    EXPECT_EQ(UnescapeLine(line), std::nullopt) << line;
  }
  EXPECT_EQ(UnescapeLine("%0a%0A"), "\n\n");  // either case of hex digit
}

TEST(TextLines, SplitsAtLfAndCrLf) {
  using Lines = std::vector<std::string_view>;
  EXPECT_EQ(SplitLines(""), Lines{});
  EXPECT_EQ(SplitLines("\n"), Lines{""});
  EXPECT_EQ(SplitLines("a\r\nb\n"), (Lines{"a", "b"}));
  EXPECT_EQ(SplitLines("a\n\nb"), (Lines{"a", "", "b"}));
  // A CR without its LF is not a line end.
  EXPECT_EQ(SplitLines("a\rb\r"), Lines{"a\rb\r"});
}

}  // namespace
}  // namespace kitspan
