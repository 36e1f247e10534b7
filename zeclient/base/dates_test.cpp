/*
 * Checks the day-number calendar against fixed examples, then against std::chrono's Gregorian
 * calendar for every day from 1600 to 3999 in both directions. It then covers out-of-range day
 * numbers, epoch resolution, splitting seconds into hours, minutes and seconds, and the TDateTime
 * conversions.
 */
#include "zeclient/base/dates.h"

#include <gtest/gtest.h>

#include <chrono>

namespace ze {
namespace {

TEST(DatesTest, DayNumberExamples) {
  struct Case {
    int32_t d, m, y;
    int32_t n;
  };
  // The list includes 29 February 1900, refused because 1900 is not a leap year, and the days just
  // outside 1600..3999.
  const Case cases[] = {
      {1, 1, 1600, 0},    {29, 2, 1600, 59},    {1, 3, 1600, 60},       {31, 1, 1600, 30},
      {1, 2, 1600, 31},   {1, 1, 2000, 146097}, {31, 12, 3999, 876581}, {29, 2, 1900, -1},
      {31, 12, 1599, -1}, {1, 1, 4000, -1},     {0, 1, 2000, -1},       {31, 4, 2000, -1},
      {1, 13, 2000, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DMYToDayNumber(c.d, c.m, c.y, 0), c.n) << c.d << "/" << c.m << "/" << c.y;
  }
  EXPECT_NE(DMYToDayNumber(29, 2, 2000, 0), -1);
}

TEST(DatesTest, DayNumbersFollowTheGregorianCalendarBothWays) {
  // Walk every day from 1600 to 3999 against the standard library's calendar.
  using namespace std::chrono;
  // Subtracting this origin from a sys_days date gives the expected day number directly.
  const sys_days origin = year{1600} / January / 1;
  int32_t expected = 0;
  for (int32_t y = 1600; y <= 3999; ++y) {
    for (int32_t m = 1; m <= 12; ++m) {
      const int32_t days = DaysInMonth(m, y, 0);
      // DaysInMonth must match chrono's last day of each month, which also bounds the inner loop.
      ASSERT_EQ(static_cast<unsigned>(days),
                static_cast<unsigned>((year{y} / month(static_cast<unsigned>(m)) / last).day()));
      for (int32_t d = 1; d <= days; ++d, ++expected) {
        const int32_t n = DMYToDayNumber(d, m, y, 0);
        ASSERT_EQ(n, expected) << d << "/" << m << "/" << y;
        ASSERT_EQ(n, (sys_days(year{y} / month(static_cast<unsigned>(m)) /
                               day(static_cast<unsigned>(d))) -
                      origin)
                         .count());
        int32_t dd, mm, yy;
        DayNumberToDMY(n, dd, mm, yy);
        ASSERT_EQ(dd, d);
        ASSERT_EQ(mm, m);
        ASSERT_EQ(yy, y);
      }
    }
  }
  // After the walk, expected is one past the last day, which must be 31 December 3999.
  EXPECT_EQ(expected - 1, kMaxDayNumber);
}

TEST(DatesTest, DayNumberToDMYOutsideTheCalendarGivesZeros) {
  for (int32_t n : {-1, -2, -1000000, kMaxDayNumber + 1, INT32_MAX}) {
    // The outputs are preset to 9 to show they are reset to zero.
    int32_t d = 9, m = 9, y = 9;
    DayNumberToDMY(n, d, m, y);
    EXPECT_EQ(d, 0) << n;
    EXPECT_EQ(m, 0) << n;
    EXPECT_EQ(y, 0) << n;
  }
  int32_t d, m, y;
  // 59 is the last day handled by the special branch for January and February 1600.
  DayNumberToDMY(59, d, m, y);
  EXPECT_EQ(d, 29);
  EXPECT_EQ(m, 2);
  EXPECT_EQ(y, 1600);
}

TEST(DatesTest, ResolveEpochAndDaysInMonth) {
  EXPECT_EQ(ResolveEpoch(5, 1950), 2005);
  EXPECT_EQ(ResolveEpoch(60, 1950), 1960);
  EXPECT_EQ(ResolveEpoch(50, 1950), 1950);
  EXPECT_EQ(ResolveEpoch(49, 1950), 2049);
  EXPECT_EQ(ResolveEpoch(1999, 1950), 1999);
  // -1 read as 16 bits is 65535, which is not below 100.
  EXPECT_EQ(ResolveEpoch(-1, 1950), -1);  // not below 100 as an unsigned 16-bit year

  EXPECT_EQ(DaysInMonth(2, 2100, 0), 28);
  EXPECT_EQ(DaysInMonth(2, 2400, 0), 29);
  EXPECT_EQ(DaysInMonth(13, 2000, 0), 0);
  EXPECT_EQ(DaysInMonth(0, 2000, 0), 0);
  EXPECT_EQ(DaysInMonth(1, 1599, 0), 0);
  // With epoch 1950, year 4 resolves to 2004, a leap year.
  EXPECT_EQ(DaysInMonth(2, 4, 1950), 29);  // 2004
  EXPECT_EQ(DMYToDayNumber(1, 1, 0, 1950), DMYToDayNumber(1, 1, 2000, 0));
  EXPECT_TRUE(ValidDate(29, 2, 0, 1950));
}

TEST(DatesTest, SecondsToHMS) {
  struct Case {
    int32_t s;
    int h, m, sec;
  };
  const Case cases[] = {
      {3661, 1, 1, 1}, {0, 0, 0, 0},     {86399, 23, 59, 59}, {-1, 0, 0, 0},
      {-5, 0, 0, 0},   {86400, 0, 0, 0}, {1000000, 0, 0, 0},  // no time of day
  };
  for (const Case& c : cases) {
    // Preset to 7 so the test shows every output is overwritten.
    uint8_t h = 7, m = 7, s = 7;
    SecondsToHMS(c.s, h, m, s);
    EXPECT_EQ(h, c.h) << c.s;
    EXPECT_EQ(m, c.m) << c.s;
    EXPECT_EQ(s, c.sec) << c.s;
  }
}

TEST(DatesTest, DateTimeConversions) {
  // TDateTime 0 is 30 December 1899; 36526 is 1 January 2000.
  EXPECT_EQ(DateTimeToDayNumber(36526.75), 146097);
  EXPECT_EQ(DayNumberToDateTime(146097), 36526.0);
  EXPECT_EQ(DateTimeToDayNumber(0.0), DMYToDayNumber(30, 12, 1899, 0));
  EXPECT_EQ(DateTimeToDayNumber(DayNumberToDateTime(0)), 0);
  EXPECT_EQ(DateTimeToDayNumber(DayNumberToDateTime(kMaxDayNumber)), kMaxDayNumber);
  // One day before day 0 falls in 1599 and gives kNoDate.
  EXPECT_EQ(DateTimeToDayNumber(DayNumberToDateTime(0) - 1), -1);              // before 1600
  EXPECT_EQ(DateTimeToDayNumber(DayNumberToDateTime(kMaxDayNumber) + 1), -1);  // after 3999
  EXPECT_EQ(DateTimeToDayNumber(1e300), -1);
  EXPECT_EQ(DayNumberToDateTime(-1), 0.0);
  EXPECT_EQ(DayNumberToDateTime(kMaxDayNumber + 1), 0.0);

  EXPECT_DOUBLE_EQ(SecondsToDateTime(43200), 0.5);
  EXPECT_DOUBLE_EQ(SecondsToDateTime(3661), 3661.0 / 86400.0);
  EXPECT_EQ(SecondsToDateTime(-1), 0.0);
}

}  // namespace
}  // namespace ze
