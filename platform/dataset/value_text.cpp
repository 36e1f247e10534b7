#include "platform/dataset/value_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace db {
namespace {

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Reads 1..maxDigits decimal digits at pos.
bool ReadNumber(std::string_view text, size_t& pos, int maxDigits, int& value) {
  size_t start = pos;
  value = 0;
  while (pos < text.size() && pos - start < static_cast<size_t>(maxDigits) && text[pos] >= '0' &&
         text[pos] <= '9') {
    value = value * 10 + (text[pos] - '0');
    ++pos;
  }
  return pos > start;
}

bool ParseDate(std::string_view text, TDateTime& value) {
  size_t pos = 0;
  int day, month, year;
  if (!ReadNumber(text, pos, 2, day) || pos >= text.size() || text[pos++] != '/') return false;
  if (!ReadNumber(text, pos, 2, month) || pos >= text.size() || text[pos++] != '/') return false;
  if (!ReadNumber(text, pos, 4, year) || pos != text.size()) return false;
  if (!ValidDate(year, month, day)) return false;
  value = DateToDayCount(year, month, day) - kDateDelta;
  return true;
}

bool ParseTime(std::string_view text, int32_t& msecs) {
  size_t pos = 0;
  int hour, minute, second = 0, ms = 0;
  if (!ReadNumber(text, pos, 2, hour) || pos >= text.size() || text[pos++] != ':') return false;
  if (!ReadNumber(text, pos, 2, minute)) return false;
  if (pos < text.size()) {
    if (text[pos++] != ':' || !ReadNumber(text, pos, 2, second)) return false;
    if (pos < text.size()) {
      if (text[pos++] != '.' || !ReadNumber(text, pos, 3, ms) || pos != text.size()) return false;
    }
  }
  if (hour > 23 || minute > 59 || second > 59) return false;
  msecs = ((hour * 60 + minute) * 60 + second) * 1000 + ms;
  return true;
}

// Dates and times are the bulk of what a table scan turns into text, so they are written digit by
// digit rather than through the printf machinery. Callers pass values of a valid time stamp only.
char* PutTwoDigits(char* out, int value) {
  out[0] = static_cast<char>('0' + value / 10);
  out[1] = static_cast<char>('0' + value % 10);
  return out + 2;
}

// "dd/mm/yyyy" of a day count in 1 .. kMaxDayCount.
std::string DayCountText(int32_t dayCount) {
  int year, month, day;
  DayCountToDate(dayCount, year, month, day);
  char text[10];
  char* out = PutTwoDigits(text, day);
  *out++ = '/';
  out = PutTwoDigits(out, month);
  *out++ = '/';
  out = PutTwoDigits(out, year / 100);
  PutTwoDigits(out, year % 100);
  return std::string(text, sizeof text);
}

// "hh:nn:ss" of the milliseconds of a day (the milliseconds themselves are not shown).
std::string TimeOfDayText(int32_t msecs) {
  const int seconds = msecs / 1000;
  char text[8];
  char* out = PutTwoDigits(text, seconds / 3600);
  *out++ = ':';
  out = PutTwoDigits(out, seconds / 60 % 60);
  *out++ = ':';
  PutTwoDigits(out, seconds % 60);
  return std::string(text, sizeof text);
}

// Most values shown are amounts with a few decimals, and the rounded 15-digit form costs more
// than the rest of reading them. A value that is the double nearest to m / 10^k, with m a whole
// number under 10^15 and k at most kFewDecimals, has for its 15-digit form the digits of m with k
// of them after the point, trailing zeros dropped (from 0.0001 up; smaller values are shown with
// an exponent): that decimal lies within half a unit of the value's last bit, under 1.2e-16 of
// the value, far less than half a unit of the 15th digit. Returns the length of the text written to
// out, or 0 for the other values.
size_t FewDecimalsText(double value, char (&out)[32]) {
  constexpr int kFewDecimals = 6;
  static constexpr double kPowers[kFewDecimals + 1] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6};
  for (int decimals = 0; decimals <= kFewDecimals; ++decimals) {
    const double scaled = value * kPowers[decimals];
    if (!(std::fabs(scaled) < 1e15)) return 0;
    // The nearest whole number, or one beside it: the test below decides.
    const int64_t whole = static_cast<int64_t>(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
    if (static_cast<double>(whole) / kPowers[decimals] != value) continue;
    char digits[24];
    const uint64_t magnitude = whole < 0 ? 0 - static_cast<uint64_t>(whole)
                                         : static_cast<uint64_t>(whole);
    const int count =
        static_cast<int>(std::to_chars(digits, digits + sizeof digits, magnitude).ptr - digits);
    const int before = count - decimals;  // digits before the point; none or fewer: "0.0..."
    if (before < -3) return 0;            // under 0.0001 the 15-digit form has an exponent
    int last = count;                     // the digits shown end here
    while (last > count - decimals && digits[last - 1] == '0') --last;
    char* p = out;
    if (whole < 0) *p++ = '-';
    if (before > 0) {
      std::memcpy(p, digits, static_cast<size_t>(before));
      p += before;
    } else {
      *p++ = '0';
    }
    const int first = std::max(before, 0);
    if (last > first) {
      *p++ = '.';
      for (int zero = before; zero < 0; ++zero) *p++ = '0';
      std::memcpy(p, digits + first, static_cast<size_t>(last - first));
      p += last - first;
    }
    return static_cast<size_t>(p - out);
  }
  return 0;
}

}  // namespace

bool RoundHalfEvenToInt64(double value, int64_t& result) {
  if (!std::isfinite(value)) return false;
  double rounded = std::nearbyint(value);
  if (rounded < -9223372036854775808.0 || rounded >= 9223372036854775808.0) return false;
  result = static_cast<int64_t>(rounded);
  return true;
}

int32_t DateToDayCount(int year, int month, int day) {
  // Days from civil (proleptic Gregorian), shifted so 0001-01-01 is day 1.
  int64_t y = year - (month <= 2 ? 1 : 0);
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  int64_t daysFrom1970 = era * 146097 + doe - 719468;
  return static_cast<int32_t>(daysFrom1970 + 719163);
}

void DayCountToDate(int32_t dayCount, int& year, int& month, int& day) {
  int64_t z = static_cast<int64_t>(dayCount) - 719163 + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(y + (month <= 2 ? 1 : 0));
}

bool ValidDate(int year, int month, int day) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

bool DateTimeToTimeStamp(TDateTime value, TTimeStamp& result) {
  if (!std::isfinite(value)) return false;
  double whole = std::trunc(value);
  if (whole < 1.0 - kDateDelta - 1 || whole > kMaxDayCount - kDateDelta) return false;
  // The fraction is the time of day whatever the sign of the day (day -1.25 is 29/12/1899 06:00).
  double ms = std::round(std::fabs(value - whole) * kMSecsPerDay);
  int32_t date = static_cast<int32_t>(whole) + kDateDelta;
  int32_t time = static_cast<int32_t>(ms);
  if (time >= kMSecsPerDay) {  // rounding reached the next midnight
    time = 0;
    ++date;
  }
  result = TTimeStamp{date, time};
  return ValidTimeStamp(result);
}

bool ValidTimeStamp(const TTimeStamp& value) {
  return value.date >= 1 && value.date <= kMaxDayCount && value.time >= 0 &&
         value.time < kMSecsPerDay;
}

TDateTime TimeStampToDateTime(const TTimeStamp& value) {
  double day = static_cast<double>(value.date - kDateDelta);
  double fraction = static_cast<double>(value.time) / kMSecsPerDay;
  return day < 0 ? day - fraction : day + fraction;
}

std::string IntToText(int64_t value) { return std::to_string(value); }

bool TextToInt64(std::string_view text, int64_t& value) {
  text = TrimBlanks(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && ptr == text.data() + text.size();
}

std::string FloatToText(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  if (value == 0) return "0";  // no "-0"
  char shortText[32];
  if (size_t length = FewDecimalsText(value, shortText)) return std::string(shortText, length);
  char buffer[64];
  auto [ptr, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
  std::string text(buffer, ec == std::errc() ? ptr : buffer);
  size_t e = text.find('e');
  if (e == std::string::npos) return text;
  // "1e+20" -> "1E20", "1.5e-07" -> "1.5E-7".
  std::string mantissa = text.substr(0, e);
  std::string exponent = text.substr(e + 1);
  bool negative = !exponent.empty() && exponent[0] == '-';
  if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) exponent.erase(0, 1);
  while (exponent.size() > 1 && exponent[0] == '0') exponent.erase(0, 1);
  return mantissa + "E" + (negative ? "-" : "") + exponent;
}

bool TextToFloat(std::string_view text, double& value) {
  text = TrimBlanks(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  auto [ptr, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  return ec == std::errc() && ptr == text.data() + text.size() && std::isfinite(value);
}

std::string CurrencyToText(Currency value) {
  uint64_t magnitude = value.scaled < 0 ? 0 - static_cast<uint64_t>(value.scaled)
                                        : static_cast<uint64_t>(value.scaled);
  std::string text = (value.scaled < 0 ? "-" : "") + std::to_string(magnitude / 10000);
  uint64_t fraction = magnitude % 10000;
  if (fraction != 0) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04u", static_cast<unsigned>(fraction));
    std::string decimals(digits);
    while (decimals.back() == '0') decimals.pop_back();
    text += "." + decimals;
  }
  return text;
}

bool TextToCurrency(std::string_view text, Currency& value) {
  text = TrimBlanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  size_t dot = text.find('.');
  std::string_view whole = text.substr(0, dot);
  std::string_view decimals = dot == std::string_view::npos ? "" : text.substr(dot + 1);
  if (whole.empty() && decimals.empty()) return false;
  for (char c : whole)
    if (c < '0' || c > '9') return false;
  for (char c : decimals)
    if (c < '0' || c > '9') return false;
  if (decimals.size() > 4) {
    // More decimals than a currency holds: go through a double and round.
    double d;
    if (!TextToFloat(text, d)) return false;
    if (std::fabs(d) >= 922337203685477.0) return false;
    value.scaled = static_cast<int64_t>(std::nearbyint(d * 10000.0)) * (negative ? -1 : 1);
    return true;
  }
  int64_t scaled = 0;
  auto push = [&scaled](int digit) {
    if (scaled > (INT64_MAX - digit) / 10) return false;
    scaled = scaled * 10 + digit;
    return true;
  };
  for (char c : whole)
    if (!push(c - '0')) return false;
  for (size_t i = 0; i < 4; ++i)
    if (!push(i < decimals.size() ? decimals[i] - '0' : 0)) return false;
  value.scaled = negative ? -scaled : scaled;
  return true;
}

std::string DateToText(TDateTime value) {
  TTimeStamp ts;
  if (!DateTimeToTimeStamp(value, ts)) return FloatToText(value);
  return DayCountText(ts.date);
}

std::string TimeToText(TDateTime value) {
  TTimeStamp ts;
  if (!DateTimeToTimeStamp(value, ts)) return FloatToText(value);
  return TimeOfDayText(ts.time);
}

std::string DateTimeToText(TDateTime value) {
  TTimeStamp ts;
  if (!DateTimeToTimeStamp(value, ts)) return FloatToText(value);
  if (ts.date == kDateDelta && ts.time != 0) return TimeOfDayText(ts.time);
  if (ts.time == 0) return DayCountText(ts.date);
  return DayCountText(ts.date) + " " + TimeOfDayText(ts.time);
}

bool TextToDateTime(std::string_view text, TDateTime& value) {
  text = TrimBlanks(text);
  size_t blank = text.find(' ');
  if (blank == std::string_view::npos) {
    if (text.find('/') != std::string_view::npos) return ParseDate(text, value);
    int32_t ms;
    if (!ParseTime(text, ms)) return false;
    value = static_cast<double>(ms) / kMSecsPerDay;
    return true;
  }
  TDateTime date;
  int32_t ms;
  if (!ParseDate(text.substr(0, blank), date) || !ParseTime(TrimBlanks(text.substr(blank)), ms))
    return false;
  value = TimeStampToDateTime(TTimeStamp{static_cast<int32_t>(date) + kDateDelta, ms});
  return true;
}

}  // namespace db
