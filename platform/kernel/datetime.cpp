/*
 * Converts between calendar dates or times of day and TDateTime values. Encoding counts days from
 * 1 January of year 1 in DayNumber and subtracts kDateDelta; decoding splits the day count into
 * 400-, 100-, 4- and 1-year cycles. The fraction is the time of day, handled in whole
 * milliseconds. Bad input makes the encoders throw or return false and the decoders give zeros.
 */
#include "platform/kernel/datetime.h"

#include <sys/time.h>

#include <cmath>
#include <ctime>

#include "platform/kernel/exception.h"

namespace rtl {
namespace {

constexpr int64_t kMsPerDay = 86400000;
// Day number (1 January of year 1 is day 1) of 30 December 1899, the day TDateTime counts from.
constexpr int64_t kDateDelta = 693594;

// Days from 1 January of year 1 to the given date (1 for that first day).
int64_t DayNumber(int year, int month, int day) {
  static constexpr int kBefore[2][13] = {
      {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
      {0, 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335}};
  int64_t y = year - 1;
  // Example: for 30 December 1899, y = 1898 gives 692770 + 474 - 18 + 4 = 693230, plus 334 days
  // before December and 30, which is kDateDelta.
  return y * 365 + y / 4 - y / 100 + y / 400 + kBefore[IsLeapYear(year) ? 1 : 0][month] + day;
}

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInAMonth(int year, int month) {
  static constexpr int kDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInAMonth(year, month)) {
    return false;
  }
  result = static_cast<TDateTime>(DayNumber(year, month, day) - kDateDelta);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime result;
  if (!TryEncodeDate(year, month, day, result)) {
    throw EConvertError("Invalid argument to date encode");
  }
  return result;
}

TDateTime EncodeTime(int hour, int minute, int second, int ms) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || ms < 0 ||
      ms > 999) {
    throw EConvertError("Invalid argument to time encode");
  }
  return static_cast<TDateTime>(((hour * 60 + minute) * 60 + second) * 1000 + ms) / kMsPerDay;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  year = month = day = 0;
  // Outside 1 January 1 .. 31 December 9999 there is no date to give.
  if (!std::isfinite(value) || value < -693593.0 || value >= 2958466.0) return;
  int64_t total = std::llround(value * kMsPerDay);
  // Rounding to the millisecond first lets 1.9999999999 become day 2; the division truncates
  // toward zero, so -1.25 gives -1, 29 December 1899.
  int64_t days = total / kMsPerDay + kDateDelta - 1;  // day 0 is 1 January of year 1
  // 400, 100, 4 and 1-year cycles.
  int64_t y = 1;
  int64_t d = days;
  y += (d / 146097) * 400;
  d %= 146097;
  int64_t c = d / 36524;
  // On the last day of a 400-year cycle d / 36524 is 4; capping at 3 keeps that day in the fourth
  // century.
  if (c == 4) c = 3;
  y += c * 100;
  d -= c * 36524;
  y += (d / 1461) * 4;
  d %= 1461;
  int64_t q = d / 365;
  // Likewise on the last day of a 4-year cycle: d = 1460 gives q = 3 and d = 365, 31 December of
  // the leap year.
  if (q == 4) q = 3;
  y += q;
  d -= q * 365;
  int m = 1;
  while (d >= DaysInAMonth(static_cast<int>(y), m)) d -= DaysInAMonth(static_cast<int>(y), m++);
  year = static_cast<int>(y);
  month = m;
  day = static_cast<int>(d) + 1;
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& ms) {
  hour = minute = second = ms = 0;
  if (!std::isfinite(value) || std::fabs(value) > 1e12) return;
  // The absolute value makes the fraction count forward from midnight for negative values too:
  // -1.25 leaves 0.25, 06:00.
  int64_t t = std::llabs(std::llround(value * kMsPerDay)) % kMsPerDay;
  ms = static_cast<int>(t % 1000);
  t /= 1000;
  second = static_cast<int>(t % 60);
  t /= 60;
  minute = static_cast<int>(t % 60);
  hour = static_cast<int>(t / 60);
}

TDateTime Now() {
  struct timeval tv;
  ::gettimeofday(&tv, nullptr);
  time_t seconds = tv.tv_sec;
  struct tm local;
  ::localtime_r(&seconds, &local);
  return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
         EncodeTime(local.tm_hour, local.tm_min, local.tm_sec == 60 ? 59 : local.tm_sec,
                    static_cast<int>(tv.tv_usec / 1000));
}

TDateTime Date() { return std::floor(Now()); }

}  // namespace rtl
