/*
 * Converts between day/month/year, day numbers counted from 1 January 1600, seconds since midnight
 * and TDateTime values. DMYToDayNumber and DayNumberToDMY share one March-based calendar formula,
 * with January and February 1600 handled apart because the formula would otherwise reach into
 * 1599. Two-digit years pass through ResolveEpoch, and ranges are checked first, so invalid input
 * yields kNoDate or zeros. The TDateTime conversions shift by the day number of 30 December 1899,
 * which is computed once.
 */
#include "zeclient/base/dates.h"

#include <cmath>

namespace ze {

namespace {

constexpr int32_t kFirstYear = 1600;
constexpr int32_t kLastYear = 3999;
// 146097 days make 400 Gregorian years, and 1461 days make four years with one leap day.
constexpr int32_t kDaysIn400Years = 146097;
constexpr int32_t kDaysIn4Years = 1461;

// TDateTime counts days from 30 December 1899.
int32_t DateTimeEpochDayNumber() {
  // Computed once on first use. From the tests it is 146097 - 36526 = 109571.
  static const int32_t epoch = DMYToDayNumber(30, 12, 1899, 0);
  return epoch;
}

}  // namespace

bool IsLeapYear(int32_t year) {
  // 2100 is not a leap year, 2400 is, and years divisible by 4000 are excluded as well.
  return year % 4 == 0 && year % 4000 != 0 && (year % 100 != 0 || year % 400 == 0);
}

int32_t ResolveEpoch(int32_t year, int32_t epoch) {
  // The 16-bit cast turns -1 into 65535, so negative years come back unchanged instead of being
  // placed in the window.
  if (static_cast<uint16_t>(year) >= 100) return year;
  const int32_t y = static_cast<uint16_t>(year);
  const int32_t century = epoch / 100 * 100;
  // With epoch 1950 the century is 1900: 60 gives 1960, 50 gives 1950, and 5 falls below 50 and
  // gives 2005.
  return y >= epoch % 100 ? y + century : y + century + 100;
}

int32_t DaysInMonth(int32_t month, int32_t year, int32_t epoch) {
  year = ResolveEpoch(year, epoch);
  if (year < kFirstYear || year > kLastYear || month < 1 || month > 12) return 0;
  switch (month) {
    case 2:
      return IsLeapYear(year) ? 29 : 28;
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    default:
      return 31;
  }
}

bool ValidDate(int32_t day, int32_t month, int32_t year, int32_t epoch) {
  year = ResolveEpoch(year, epoch);
  return day >= 1 && year >= kFirstYear && year <= kLastYear && month >= 1 && month <= 12 &&
         day <= DaysInMonth(month, year, epoch);
}

int32_t DMYToDayNumber(int32_t day, int32_t month, int32_t year, int32_t epoch) {
  year = ResolveEpoch(year, epoch);
  if (!ValidDate(day, month, year, epoch)) return kNoDate;
  // 31 January 1600 is day 30, and 1 February is 31, so 29 February is 59.
  if (year == kFirstYear && month <= 2) return month == 1 ? day - 1 : day + 30;
  int32_t y = year - kFirstYear;
  int32_t m;
  // Counting months from March puts the leap day at the end of the year; January and February
  // belong to the year before.
  if (month <= 2) {
    --y;
    m = month + 9;
  } else {
    m = month - 3;
  }
  // For 1 January 2000: y = 399 and m = 10, so 3*146097/4 = 109572, 99*1461/4 = 36159 and
  // (153*10+2)/5 = 306. Adding 1 + 59 gives 146097. The +59 makes 1 March 1600 day 60.
  return (y / 100) * kDaysIn400Years / 4 + (y % 100) * kDaysIn4Years / 4 + (153 * m + 2) / 5 + day +
         59;
}

void DayNumberToDMY(int32_t dayNumber, int32_t& day, int32_t& month, int32_t& year) {
  day = month = year = 0;
  // Numbers outside the calendar's range (other than the empty -1) give no date rather than a
  // made-up one.
  if (dayNumber < 0 || dayNumber > kMaxDayNumber) return;
  if (dayNumber <= 59) {
    year = kFirstYear;
    if (dayNumber > 30) {
      month = 2;
      day = dayNumber - 30;
    } else {
      month = 1;
      day = dayNumber + 1;
    }
    return;
  }
  // For day 60: i = 3 and j = 3, so year offset 0; then i = 2, month 0 becomes 3 and day is 1,
  // giving 1 March 1600.
  int32_t i = 4 * dayNumber - 237;
  const int32_t j = 4 * ((i % kDaysIn400Years) / 4) + 3;
  year = 100 * (i / kDaysIn400Years) + j / kDaysIn4Years;
  i = 5 * (((j % kDaysIn4Years) + 4) / 4) - 3;
  month = i / 153;
  day = ((i % 153) + 5) / 5;
  if (month < 10) {
    month += 3;
  } else {
    month -= 9;
    ++year;
  }
  year += kFirstYear;
}

void SecondsToHMS(int32_t seconds, uint8_t& hours, uint8_t& minutes, uint8_t& secs) {
  hours = minutes = secs = 0;
  // Only a time of day has hours, minutes and seconds; anything else is no time.
  if (seconds < 0 || seconds >= kSecondsPerDay) return;
  hours = static_cast<uint8_t>(seconds / 3600);
  minutes = static_cast<uint8_t>((seconds % 3600) / 60);
  secs = static_cast<uint8_t>(seconds % 60);
}

int32_t DateTimeToDayNumber(rtl::TDateTime value) {
  if (!std::isfinite(value)) return kNoDate;
  // The date part of a TDateTime is its whole part, cut towards zero (as the run-time library
  // decodes it); the range check keeps the arithmetic far from overflow.
  const double whole = std::trunc(value);
  const double n = whole + DateTimeEpochDayNumber();
  // The range check rejects 1e300 and dates outside 1600..3999 before the cast to int32_t.
  if (n < 0 || n > kMaxDayNumber) return kNoDate;
  return static_cast<int32_t>(n);
}

rtl::TDateTime DayNumberToDateTime(int32_t dayNumber) {
  // Out-of-range numbers, kNoDate included, give 0, which is 30 December 1899.
  if (dayNumber < 0 || dayNumber > kMaxDayNumber) return 0;
  return static_cast<rtl::TDateTime>(dayNumber - DateTimeEpochDayNumber());
}

rtl::TDateTime SecondsToDateTime(int32_t seconds) {
  uint8_t h, m, s;
  SecondsToHMS(seconds, h, m, s);
  // The time becomes a fraction of a day: 43200 gives 0.5. Invalid seconds come back as zeros from
  // SecondsToHMS and so give 0.
  return (h * 3600 + m * 60 + s) / static_cast<double>(kSecondsPerDay);
}

}  // namespace ze
