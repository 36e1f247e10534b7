#include "platform/dataset/value_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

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

TEST(ValueTextTest, EveryDayOfTheCalendarReadsBackAsItself) {
  char expected[16];
  for (int32_t dayCount = 1; dayCount <= kMaxDayCount; ++dayCount) {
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

}  // namespace
}  // namespace db
