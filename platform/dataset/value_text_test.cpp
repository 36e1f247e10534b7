#include "platform/dataset/value_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace db {
namespace {

TDateTime Day(int year, int month, int day) {
  return DateToDayCount(year, month, day) - kDateDelta;
}

TDateTime Moment(int hour, int minute, int second, int msec) {
  return (((hour * 60 + minute) * 60 + second) * 1000 + msec) / static_cast<double>(kMSecsPerDay);
}

TEST(ValueTextTest, DatesAndTimesAsText) {
  struct Case {
    TDateTime value;
    std::string date, time, both;
  } cases[] = {
      // The ends of the calendar and the zero padding of every part.
      {Day(1, 1, 1), "01/01/0001", "00:00:00", "01/01/0001"},
      {Day(9999, 12, 31), "31/12/9999", "00:00:00", "31/12/9999"},
      {Day(9999, 12, 31) + Moment(23, 59, 59, 999), "31/12/9999", "23:59:59",
       "31/12/9999 23:59:59"},
      {Day(999, 9, 9), "09/09/0999", "00:00:00", "09/09/0999"},
      {Day(2000, 2, 29), "29/02/2000", "00:00:00", "29/02/2000"},
      {Day(1900, 3, 1) + Moment(0, 0, 1, 0), "01/03/1900", "00:00:01", "01/03/1900 00:00:01"},
      // Milliseconds are not shown, and do not round the seconds up.
      {Day(2024, 12, 31) + Moment(9, 5, 7, 999), "31/12/2024", "09:05:07",
       "31/12/2024 09:05:07"},
      // Day 0 with a time is a time alone; before it the fraction counts from the day's start.
      {Moment(10, 20, 30, 0), "30/12/1899", "10:20:30", "10:20:30"},
      {-1.25, "29/12/1899", "06:00:00", "29/12/1899 06:00:00"},
      // Outside the calendar the number itself is shown.
      {Day(1, 1, 1) - 1, "-693594", "-693594", "-693594"},
      {Day(9999, 12, 31) + 1, "2958466", "2958466", "2958466"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DateToText(c.value), c.date) << c.value;
    EXPECT_EQ(TimeToText(c.value), c.time) << c.value;
    EXPECT_EQ(DateTimeToText(c.value), c.both) << c.value;
  }
}

TEST(ValueTextTest, DaysAcrossTheCalendarReadBackAsThemselves) {
  // Every 37th day: each year many times, every day of the month and every month.
  char expected[16];
  for (int32_t dayCount = 1; dayCount <= kMaxDayCount; dayCount += 37) {
    const TDateTime value = dayCount - kDateDelta;
    const std::string text = DateToText(value);
    int year, month, day;
    DayCountToDate(dayCount, year, month, day);
    std::snprintf(expected, sizeof expected, "%02d/%02d/%04d", day, month, year);
    ASSERT_EQ(text, expected) << dayCount;
    TDateTime parsed;
    ASSERT_TRUE(TextToDateTime(text, parsed)) << text;
    ASSERT_EQ(parsed, value) << text;
  }
}

TEST(ValueTextTest, EverySecondOfTheDayReadsBackAsItself) {
  char expected[16];
  for (int second = 0; second < 86400; ++second) {
    const TDateTime value = Moment(0, 0, second, 0);
    const std::string text = TimeToText(value);
    std::snprintf(expected, sizeof expected, "%02d:%02d:%02d", second / 3600, second / 60 % 60,
                  second % 60);
    ASSERT_EQ(text, expected) << second;
    TDateTime parsed;
    ASSERT_TRUE(TextToDateTime(text, parsed)) << text;
    ASSERT_EQ(std::llround(parsed * kMSecsPerDay), second * 1000LL) << text;
  }
}

// The text a value had through the general 15-digit form of printf, exponent as "E-7".
std::string PrintfFloatText(double value) {
  if (value == 0) return "0";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.15G", value);
  std::string text = buffer;
  const size_t e = text.find('E');
  if (e == std::string::npos) return text;
  std::string exponent = text.substr(e + 1);
  const bool negative = exponent[0] == '-';
  exponent.erase(0, 1);
  while (exponent.size() > 1 && exponent[0] == '0') exponent.erase(0, 1);
  return text.substr(0, e + 1) + (negative ? "-" : "") + exponent;
}

TEST(ValueTextTest, FloatsAsText) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {2.5, "2.5"},
      {-5000.0, "-5000"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.3"},  // 0.30000000000000004 rounds at 15 digits
      {1.0 / 3, "0.333333333333333"},
      {123456789012345.0, "123456789012345"},
      {1234567890123456.0, "1.23456789012346E15"},
      {1e15, "1E15"},
      {1e14, "100000000000000"},
      {0.0001, "0.0001"},
      {0.00012, "0.00012"},
      {0.000001, "1E-6"},
      {-0.05, "-0.05"},
      {1234.5, "1234.5"},
      {999999999999999.0, "999999999999999"},
      {99999999999999.9, "99999999999999.9"},
      {99999999999999.99, "100000000000000"},
      {0.00001234, "1.234E-5"},
      {1e20, "1E20"},
      {1.5e-7, "1.5E-7"},
      {-1.7976931348623157e308, "-1.79769313486232E308"},
      {4.9406564584124654e-324, "4.94065645841247E-324"},
      {std::nan(""), "NAN"},
      {HUGE_VAL, "INF"},
      {-HUGE_VAL, "-INF"},
  };
  for (const Case& c : cases) EXPECT_EQ(FloatToText(c.value), c.text) << c.text;
}

TEST(ValueTextTest, FloatTextMatchesTheFifteenDigitForm) {
  std::vector<double> values;
  // Amounts with cents, the most common values of all.
  for (int64_t cents = -200000; cents <= 200000; cents += 7) values.push_back(cents / 100.0);
  // Up to eight decimals, small and large.
  std::mt19937_64 random(20240229);
  for (int decimals = 0; decimals <= 8; ++decimals) {
    for (int i = 0; i < 20000; ++i) {
      const int64_t whole = static_cast<int64_t>(random() % 2000000000000000) - 1000000000000000;
      values.push_back(static_cast<double>(whole >> (i % 50)) / std::pow(10.0, decimals));
    }
  }
  // Around every power of ten, where the form changes between fixed and exponent.
  for (int power = -325; power <= 308; ++power) {
    const double p = std::pow(10.0, power);
    for (double v : {p, std::nextafter(p, 0.0), std::nextafter(p, HUGE_VAL), 9.5 * p, 1.25 * p}) {
      values.push_back(v);
      values.push_back(-v);
    }
  }
  // Any bit pattern at all.
  for (int i = 0; i < 200000; ++i) {
    const uint64_t bits = random();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    if (std::isfinite(v)) values.push_back(v);
  }
  for (double v : values) ASSERT_EQ(FloatToText(v), PrintfFloatText(v)) << std::hexfloat << v;
}

}  // namespace
}  // namespace db
