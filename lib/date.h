// Whole-day serial numbers: the dates of the company data and of the cut-off,
// counted from 30 December 1899 (day 0), so 1 January 1900 is day 2 and
// 15 March 2024 is day 45366.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kitspan {

struct CivilDate {
  int year = 1899;
  int month = 12;  // 1 to 12
  int day = 30;    // 1 to 31
  friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

int32_t DayNumberOf(const CivilDate& date);
CivilDate CivilDateOf(int32_t dayNumber);

// Today's date in the local time zone, as a day number.
int32_t TodayDayNumber();

// Where a run takes today's date from: the system's clock in the programs
// (SystemClock), a day of their choosing in tests (lib/fixed_clock.h).
class Clock {
 public:
  virtual ~Clock() = default;
  // Today as a day number.
  virtual int32_t Today() const = 0;
};

// TodayDayNumber, as a Clock.
const Clock& SystemClock();

// "dd/mm/yyyy" with the given separator in place of "/": two-digit day and
// month, four-digit year, in that order.
std::string FormatDayMonthYear(int32_t dayNumber, std::string_view separator);

// "YYYY-MM-DD": the form dates take in files of the program's own.
std::string FormatIsoDate(int32_t dayNumber);
// Reads "YYYY-MM-DD"; false for any other text or a day that does not exist.
bool ParseIsoDate(std::string_view text, int32_t& dayNumber);

}  // namespace kitspan
