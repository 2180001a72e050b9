/*
 * Checks the day numbers against known dates in both directions, then the text forms built on them
 * and the local clock.
 */
#include "lib/date.h"

#include <gtest/gtest.h>

namespace kitspan {
namespace {

TEST(DayNumber, CountsFromThirtiethDecember1899) {
  // 1 March 1900 pins down that 1900 has no 29 February: 1 January is day 2, and 31 + 28 days
  // later is day 61. The last row shows that days before the start are negative.
  const struct {
    CivilDate date;
    int32_t day;
  } cases[] = {
      {{1899, 12, 30}, 0},   {{1899, 12, 31}, 1},    {{1900, 1, 1}, 2},
      {{1900, 3, 1}, 61},    {{1970, 1, 1}, 25569},  {{2000, 2, 29}, 36585},
      {{2024, 3, 8}, 45359}, {{2024, 3, 15}, 45366}, {{1899, 12, 29}, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DayNumberOf(c.date), c.day) << c.day;
    EXPECT_EQ(CivilDateOf(c.day), c.date) << c.day;
  }
}

TEST(DayNumber, FormatsDayMonthYearWithTheSeparator) {
  EXPECT_EQ(FormatDayMonthYear(45359, "/"), "08/03/2024");
  EXPECT_EQ(FormatDayMonthYear(45359, "."), "08.03.2024");
  EXPECT_EQ(FormatDayMonthYear(2, "-"), "01-01-1900");
  EXPECT_EQ(FormatIsoDate(45366), "2024-03-15");
}

TEST(DayNumber, ParsesIsoDatesStrictly) {
  int32_t day = -1;
  EXPECT_TRUE(ParseIsoDate("2024-03-15", day));
  EXPECT_EQ(day, 45366);
  for (const char* bad :
       {"2024-02-30", "2024-3-15", "15/03/2024", "2024-03-15x", "", "abcd-ef-gh"}) {
    EXPECT_FALSE(ParseIsoDate(bad, day)) << bad;
  }
}

TEST(DayNumber, TodayIsARecentDay) {
  const int32_t today = TodayDayNumber();
  // Holds only on a machine whose clock is past 1 January 2026.
  EXPECT_GT(today, DayNumberOf({2026, 1, 1}));
  EXPECT_LT(today, DayNumberOf({2100, 1, 1}));
}

}  // namespace
}  // namespace kitspan
