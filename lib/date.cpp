/*
 * Turns calendar dates into day numbers and back through std::chrono's count of days since 1
 * January 1970, shifted by a constant. The formatters start from CivilDateOf, and ParseIsoDate
 * ends in DayNumberOf once it knows that the day exists. DayNumberOf makes no such check itself,
 * so its callers must pass a real date.
 */
#include "lib/date.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace kitspan {
namespace {

namespace chr = std::chrono;

// 30 December 1899, day 0, counted from the civil epoch 1 January 1970.
constexpr int32_t kEpochOffset = -25569;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int32_t DayNumberOf(const CivilDate& date) {
  const chr::year_month_day ymd{chr::year{date.year}, chr::month{static_cast<unsigned>(date.month)},
                                chr::day{static_cast<unsigned>(date.day)}};
  // The offset is negative, so subtracting it adds 25569: 15 March 2024 is 19797 days after the
  // civil epoch, hence 45366.
  return chr::sys_days{ymd}.time_since_epoch().count() - kEpochOffset;
}

CivilDate CivilDateOf(int32_t dayNumber) {
  const chr::year_month_day ymd{chr::sys_days{chr::days{dayNumber + kEpochOffset}}};
  return CivilDate{static_cast<int>(ymd.year()),
                   static_cast<int>(static_cast<unsigned>(ymd.month())),
                   static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

int32_t TodayDayNumber() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  // std::tm counts years from 1900 and months from 0.
  return DayNumberOf(CivilDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday});
}

const Clock& SystemClock() {
  struct SystemDayClock final : Clock {
    int32_t Today() const override { return TodayDayNumber(); }
  };
  // Static, so the reference handed out stays valid after the return.
  static const SystemDayClock clock;
  return clock;
}

std::string FormatDayMonthYear(int32_t dayNumber, std::string_view separator) {
  const CivilDate date = CivilDateOf(dayNumber);
  char day[8], month[8], year[8];
  std::snprintf(day, sizeof day, "%02d", date.day);
  std::snprintf(month, sizeof month, "%02d", date.month);
  std::snprintf(year, sizeof year, "%04d", date.year);
  std::string text = day;
  text.append(separator).append(month).append(separator).append(year);
  return text;
}

std::string FormatIsoDate(int32_t dayNumber) {
  const CivilDate date = CivilDateOf(dayNumber);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
  return text;
}

bool ParseIsoDate(std::string_view text, int32_t& dayNumber) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  // Every place but the two dashes must be a digit, so signs and spaces are refused before
  // number() does its arithmetic.
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!IsDigit(text[i])) return false;
  }
  auto number = [&](size_t at, size_t length) {
    int value = 0;
    for (size_t i = at; i < at + length; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  const CivilDate date{number(0, 4), number(5, 2), number(8, 2)};
  const chr::year_month_day ymd{chr::year{date.year}, chr::month{static_cast<unsigned>(date.month)},
                                chr::day{static_cast<unsigned>(date.day)}};
  // Catches well-formed texts such as 2024-02-30 or a month 13. dayNumber is written only after
  // this, so a failed parse leaves it as it was.
  if (!ymd.ok()) return false;
  dayNumber = DayNumberOf(date);
  return true;
}

}  // namespace kitspan
