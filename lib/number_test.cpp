/*
 * Tests the number functions of lib/number.h: reading a number from a text, narrowing to whole
 * numbers, and writing and rounding decimals. Most tests run a table of inputs and expected
 * results through one loop and print the input when a row fails. Results are compared exactly,
 * without a tolerance, so a change in the last binary digit shows.
 */
#include "lib/number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kitspan {
namespace {

TEST(NumberValue, ReadsTheLongestLeadingNumber) {
  // Some rows turn on one character: in "&o8" the 8 is no octal digit, so no digits are read and
  // the value is 0, while "&O17" is 1 * 8 + 7 = 15. In "1e+" the exponent has no digits and is
  // dropped, which leaves 1.
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"", 0},         {"abc", 0},
      {"12abc", 12},   {"1042", 1042},
      {"  7", 7},      {"\t\n7\n", 7},
      {"1 2 3", 123},  {"1 0 4 2 x", 1042},
      {"-12", -12},    {"+12", 12},
      {"- 1 2", -12},  {"--1", 0},
      {"2.25", 2.25},  {".5", 0.5},
      {"5.", 5},       {".", 0},
      {"-.5", -0.5},   {"1.2.3", 1.2},
      {"1,5", 1},      {"1e3", 1000},
      {"1E-2", 0.01},  {"2.5e+1", 25},
      {"1e", 1},       {"1e+", 1},
      {"1 e 2", 100},  {"e5", 0},
      {"&HFF", 255},   {"&hff", 255},
      {"&H 1 0", 16},  {"&O17", 15},
      {"&o8", 0},      {"&H", 0},
      {"&X12", 0},     {"&12", 0},
      {"x12", 0},      {"0012", 12},
      {"007.50", 7.5}, {"99999999999", 99999999999.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NumberValue(c.text), c.value) << '"' << c.text << '"';
  }
}

TEST(NumberValue, HugeExponentsSaturateInsteadOfFailing) {
  // The conversion reports both kinds of overflow alike; the "e-" in the text tells too small from
  // too large. The sign is applied afterwards, hence minus infinity below.
  EXPECT_EQ(NumberValue("1e999"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(NumberValue("-1e999"), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(NumberValue("1e-999"), 0);
}

TEST(WholeNumberConversions, RoundHalvesToEven) {
  const struct {
    double value;
    int32_t whole;
  } cases[] = {{2.5, 2},    {3.5, 4},    {-2.5, -2}, {-3.5, -4},
               {2.4999, 2}, {2.5001, 3}, {0.5, 0},   {1.5, 2}};
  for (const auto& c : cases) {
    ASSERT_TRUE(ToInt32(c.value).ok()) << c.value;
    EXPECT_EQ(*ToInt32(c.value), c.whole) << c.value;
    EXPECT_EQ(*ToInt16(c.value), c.whole) << c.value;
  }
}

TEST(WholeNumberConversions, RefuseValuesOutOfRange) {
  EXPECT_EQ(*ToInt16(32767.4), 32767);
  EXPECT_FALSE(ToInt16(32767.5).ok());  // rounds to 32768
  // The range is checked after rounding: the half goes to the even -32768, which still fits.
  EXPECT_EQ(*ToInt16(-32768.5), -32768);
  EXPECT_FALSE(ToInt16(-32769).ok());
  EXPECT_EQ(*ToInt32(2147483647.0), 2147483647);
  EXPECT_EQ(*ToInt32(-2147483648.0), std::numeric_limits<int32_t>::min());
  EXPECT_FALSE(ToInt32(2147483647.5).ok());
  EXPECT_EQ(*ToByte(255.4), 255);
  // Rounds to minus zero, which is not below 0 and so passes as 0.
  EXPECT_EQ(*ToByte(-0.5), 0);
  EXPECT_FALSE(ToByte(-1).ok());
  EXPECT_FALSE(ToByte(256).ok());
  // NaN fails every comparison, so the check asks whether the value lies in the range, not whether
  // it lies outside.
  EXPECT_FALSE(ToInt32(std::nan("")).ok());
  EXPECT_FALSE(ToInt32(std::numeric_limits<double>::infinity()).ok());

  const Result<int32_t> tooLarge = ToInt32(NumberValue("99999999999"));
  ASSERT_FALSE(tooLarge.ok());
  EXPECT_EQ(tooLarge.message(),
            "The value 99999999999 does not fit a 32-bit whole number (-2147483648 to 2147483647)");
}

TEST(FormatNumber, WritesShortDecimalTexts) {
  // 0.1 + 0.2 is slightly above 0.3 as a double; 15 significant digits hide the difference.
  const struct {
    double value;
    const char* text;
  } cases[] = {{4, "4"},           {0.5, "0.5"},
               {2.25, "2.25"},     {1.5, "1.5"},
               {-1.5, "-1.5"},     {-0.0, "0"},
               {0.1 + 0.2, "0.3"}, {3 * 0.1, "0.3"},
               {1042, "1042"},     {123456789012345.0, "123456789012345"},
               {1e20, "1E+20"},    {0.0001, "0.0001"},
               {1e-7, "1E-07"}};
  for (const auto& c : cases) {
    EXPECT_EQ(FormatNumber(c.value), c.text) << c.value;
  }
}

TEST(RoundAmount, RoundsTheDecimalValueHalfAwayFromZero) {
  // 1.005 has the 15 digits 100500000000000. Divided by 10^12 they give 100 hundredths and a
  // remainder of exactly half, which rounds up to 101, so 1.01. 1e13 + 0.5 is too large for the
  // rounding and comes back unchanged.
  const struct {
    double amount;
    double rounded;
  } cases[] = {
      {1.005, 1.01},
      {28.475, 28.48},
      {2.675, 2.68},
      {28.4715, 28.47},
      {4.98225, 4.98},
      {25.4745, 25.47},
      {29.97, 29.97},
      {-1.005, -1.01},
      {-28.475, -28.48},
      {0.004, 0},
      {0.005, 0.01},
      {-0.005, -0.01},
      {0, 0},
      {1e13 + 0.5, 1e13 + 0.5},
      {123.456, 123.46},
      {29.97 - 29.97 * 5 / 100, 28.47},
      {1e-20, 0},
  };
  for (const auto& c : cases) {
    // Exact equality holds because the result is a whole number of hundredths divided by 100,
    // which gives the same double as the literal.
    EXPECT_EQ(RoundAmount(c.amount), c.rounded) << c.amount;
  }
}

}  // namespace
}  // namespace kitspan
