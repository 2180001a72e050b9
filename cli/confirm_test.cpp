#include "cli/confirm.h"

#include <gtest/gtest.h>

#include <sstream>

namespace kitspan {
namespace {

// Only a typed Yes runs; a Windows console's "\r\n" ending is an ending,
// never part of the answer.
TEST(ConfirmOnConsole, OnlyATypedYesIsYes) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"y\n", true},   {"y\r\n", true}, {"YES\r\n", true}, {" yes \n", true},       {"\n", false},
      {"\r\n", false}, {"", false},     {"n\r\n", false},  {"yes please\n", false}, {"ja\n", false},
  };
  for (const auto& [typed, expected] : cases) {
    std::istringstream in(typed);
    std::ostringstream err;
    EXPECT_EQ(ConfirmOnConsole(in, err, "Explode?"), expected) << typed;
    EXPECT_EQ(err.str().rfind("Explode? [y/N] ", 0), 0u);
  }
}

TEST(ReadAnswerLine, TakesEitherLineEnding) {
  std::istringstream in("demo\r\nsecret\nlast");
  EXPECT_EQ(ReadAnswerLine(in), "demo");
  EXPECT_EQ(ReadAnswerLine(in), "secret");
  EXPECT_EQ(ReadAnswerLine(in), "last");
  EXPECT_EQ(ReadAnswerLine(in), std::nullopt);
}

}  // namespace
}  // namespace kitspan
