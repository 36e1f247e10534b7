/*
 * Checks the date and time functions against fixed serial numbers, rejected inputs, negative and
 * rounding cases, and the local clock.
 */
#include "platform/kernel/datetime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/kernel/exception.h"

namespace {

using namespace rtl;

TEST(DateTime, EncodeAndDecodeKnownDays) {
  struct {
    int y, m, d;
    double serial;
  } days[] = {{1899, 12, 30, 0},     {1900, 1, 1, 2},      {2000, 2, 29, 36585},
              {1999, 12, 31, 36525}, {1, 1, 1, -693593},   {9999, 12, 31, 2958465},
              {1899, 12, 29, -1},    {2026, 12, 12, 46368}};
  for (const auto& c : days) {
    // Exact comparison holds since whole day numbers are exact in a double; each case also decodes
    // back.
    EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.serial) << c.y << "-" << c.m << "-" << c.d;
    int y, m, d;
    DecodeDate(c.serial, y, m, d);
    EXPECT_EQ((std::tuple{y, m, d}), (std::tuple{c.y, c.m, c.d})) << c.serial;
  }
  TDateTime out;
  // 1900 is divisible by 100 but not by 400, so it has no 29 February.
  EXPECT_FALSE(TryEncodeDate(1900, 2, 29, out));
  EXPECT_TRUE(TryEncodeDate(2000, 2, 29, out));
  for (auto [y, m, d] :
       {std::tuple{0, 1, 1}, {10000, 1, 1}, {2001, 13, 1}, {2001, 4, 31}, {2001, 1, 0}}) {
    EXPECT_THROW(EncodeDate(y, m, d), EConvertError);
  }
}

TEST(DateTime, TimeOfDayAndDatesBefore1899) {
  // A round trip through the millisecond fraction must lose nothing.
  TDateTime t = EncodeTime(13, 45, 30, 250);
  int h, n, s, ms;
  DecodeTime(t, h, n, s, ms);
  EXPECT_EQ((std::tuple{h, n, s, ms}), (std::tuple{13, 45, 30, 250}));
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(0, 60, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(0, 0, 0, 1000), EConvertError);
  // -1.25 is 29 December 1899, 06:00: the fraction counts forward from midnight.
  int y, m, d;
  DecodeDate(-1.25, y, m, d);
  DecodeTime(-1.25, h, n, s, ms);
  EXPECT_EQ((std::tuple{y, m, d, h}), (std::tuple{1899, 12, 29, 6}));
  // A time that rounds up to midnight belongs to the next day.
  DecodeDate(1.9999999999, y, m, d);
  DecodeTime(1.9999999999, h, n, s, ms);
  EXPECT_EQ((std::tuple{d, h, n, s, ms}), (std::tuple{1, 0, 0, 0, 0}));
  // Nothing sensible to decode: zeros, not garbage.
  DecodeDate(std::numeric_limits<double>::quiet_NaN(), y, m, d);
  EXPECT_EQ((std::tuple{y, m, d}), (std::tuple{0, 0, 0}));
  // 1e300 lies outside the date range DecodeDate accepts.
  DecodeDate(1e300, y, m, d);
  EXPECT_EQ(y, 0);
}

TEST(DateTime, CalendarHelpersAndClock) {
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_EQ(DaysInAMonth(2024, 2), 29);
  EXPECT_EQ(DaysInAMonth(2023, 2), 28);
  EXPECT_EQ(DaysInAMonth(2023, 13), 0);
  TDateTime now = Now();
  // Holds only while the system clock is set later than 2020.
  EXPECT_GT(now, EncodeDate(2020, 1, 1));
  EXPECT_LE(Date(), now);
  // Date has no fraction left.
  EXPECT_EQ(Date(), std::floor(Date()));
}

}  // namespace
