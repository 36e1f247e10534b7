/*
 * Checks the dBASE field-text conversions against fixed expected values: day numbers and their
 * decoding, date text read and written as "yyyymmdd", numbers read with "." and written in fixed
 * point, and padded copies. The number reader is also compared with std::strtod on listed texts
 * and on 20000 generated ones, so both conversions must round to the same double.
 */
#include "dbf/field_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/kernel/exception.h"

namespace dbf {
namespace {

TEST(DayNumberTest, CountsFromFirstOfJanuaryYearOne) {
  EXPECT_EQ(DayNumber(1, 1, 1), 1);
  EXPECT_EQ(DayNumber(1899, 12, 30), 693594);
  EXPECT_EQ(DayNumber(9999, 12, 31), 3652059);
  EXPECT_EQ(DayNumber(2000, 2, 29), DayNumber(2000, 2, 28) + 1);
  EXPECT_EQ(DayNumber(1900, 2, 29), 0);  // not a leap year
  EXPECT_EQ(DayNumber(0, 1, 1), 0);
  EXPECT_EQ(DayNumber(2020, 13, 1), 0);
  int y = 0, m = 0, d = 0;
  ASSERT_TRUE(DecodeDayNumber(DayNumber(2024, 2, 29), y, m, d));
  // Packing the decoded date as year * 10000 + month * 100 + day compares all three parts at once,
  // e.g. 2024, 2, 29 gives 20240229.
  EXPECT_EQ(y * 10000 + m * 100 + d, 20240229);
  EXPECT_FALSE(DecodeDayNumber(0, y, m, d));
}

TEST(DbfDateTextTest, ReadsTheFormsFoundInFiles) {
  struct Case {
    const char* text;      // already trimmed, as the field reader hands it over
    int year, month, day;  // 0: no date
  };
  const Case cases[] = {
      {"19991231", 1999, 12, 31}, {"1998", 1998, 1, 1},  // month and day missing
      {"98010203", 9801, 2, 3},  // the year is always the first four characters
      {"98", 2098, 1, 1},        // two-character year gains the current century
      {"5", 2005, 1, 1},          {"19990005", 1999, 1, 5},  // a zero month is 1
      {"199907xx", 1999, 7, 1},                              // an unreadable day is 1
      {"19990230", 0, 0, 0},                                 // no such day
      {"00000000", 0, 0, 0},      {"abcd0101", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A year of 0 in the table marks a text that must give day number 0.
    const int32_t expected = c.year == 0 ? 0 : DayNumber(c.year, c.month, c.day);
    // 2026 as the current year is what turns "98" into 2098 and "5" into 2005.
    EXPECT_EQ(DbfTextToDayNumber(c.text, 2026), expected);
  }
}

TEST(DbfDateTextTest, WritesEightDigits) {
  EXPECT_EQ(DayNumberToDbfText(DayNumber(1970, 1, 1)), "19700101");
  // Year 9 must still fill four characters, as "0009".
  EXPECT_EQ(DayNumberToDbfText(DayNumber(9, 3, 4)), "00090304");
  EXPECT_EQ(DayNumberToDbfText(0), "00000000");
}

TEST(DbfNumberTextTest, ReadsWithPointWhateverTheLocale) {
  EXPECT_DOUBLE_EQ(DbfTextToFloat("12.50"), 12.5);
  EXPECT_DOUBLE_EQ(DbfTextToFloat("  -3.25 "), -3.25);
  EXPECT_DOUBLE_EQ(DbfTextToFloat("+2"), 2.0);
  EXPECT_DOUBLE_EQ(DbfTextToFloat("1,5"), 0.0);    // not a number: 0
  EXPECT_DOUBLE_EQ(DbfTextToFloat("*****"), 0.0);  // overflow marks
  EXPECT_DOUBLE_EQ(DbfTextToFloat(""), 0.0);
  EXPECT_EQ(ParseDbfInteger("-12"), -12);
  EXPECT_EQ(ParseDbfInteger("+7"), 7);
  EXPECT_FALSE(ParseDbfInteger("12.0").has_value());
  // Twenty digits lie beyond the int64_t range, so the text is refused rather than wrapped.
  EXPECT_FALSE(ParseDbfInteger("99999999999999999999").has_value());
}

// Every text reads as the exactly rounded number, whichever way it is converted.
TEST(DbfNumberTextTest, ReadsTheNearestNumber) {
  const char* const texts[] = {"0.1",
                               "0.3",
                               "-0.7",
                               "123456789012.345",
                               "999999999999999",
                               "1234567890123456",
                               "0.000000000000001",
                               "00012.50",
                               "5.",
                               ".5",
                               "1e5",
                               "-",
                               "1.2.3",
                               "9007199254740993"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    char* end = nullptr;
    const double expected = std::strtod(text, &end);
    // std::strtod reads only a prefix of "1.2.3" or "-", leaving end short of the terminator, so
    // those texts must give 0; "1e5" is read whole, so an exponent must be accepted too.
    EXPECT_EQ(DbfTextToFloat(text), *end == '\0' ? expected : 0.0);
  }
  // A fixed seed makes each run generate the same texts, so a failing text can be reproduced.
  uint64_t state = 88172645463325252ULL;
  for (int i = 0; i < 20000; ++i) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    // Between 1 and 17 digits; a shorter number string is taken whole by substr.
    const int digits = 1 + static_cast<int>(state % 17);
    std::string text = std::to_string(state % 100000000000000000ULL).substr(0, digits);
    const size_t point = (state >> 20) % (text.size() + 1);
    // The point goes only strictly inside the digits, so no text starts or ends with it.
    if (point > 0 && point < text.size()) text.insert(point, ".");
    if ((state >> 30) & 1) text.insert(0, "-");
    ASSERT_EQ(DbfTextToFloat(text), std::strtod(text.c_str(), nullptr)) << text;
  }
}

TEST(DbfNumberTextTest, WritesFixedPoint) {
  EXPECT_EQ(FloatToDbfText(3.14159, 10, 2), "3.14");
  // Rounded to two decimals, -0.001 must come out without a minus sign.
  EXPECT_EQ(FloatToDbfText(-0.001, 5, 2), "0.00");
  // Digits beyond what a double carries are zeros, not noise.
  EXPECT_EQ(FloatToDbfText(1.23456789012346, 20, 18), "1.234567890123460000");
  EXPECT_EQ(FloatToDbfText(0.1, 20, 18), "0.100000000000000000");
  EXPECT_EQ(FloatToDbfText(-12.5, 10, 5), "-12.50000");
  EXPECT_EQ(FloatToDbfText(123456789012345678.0, 20, 0), "123456789012346000");
  EXPECT_THROW(FloatToDbfText(1.0 / 0.0, 10, 2), rtl::EConvertError);
}

TEST(CopyPaddedTest, StopsAtZeroOrWidthAndPadsWithBlanks) {
  char area[6];
  // The string_view carries an embedded zero, so copying stops after "ab" and blanks fill the
  // remaining four bytes.
  CopyPadded(std::string_view("ab\0cd", 5), area, 6);
  EXPECT_EQ(std::string(area, 6), "ab    ");
  // A text longer than the area is cut at its width, with no terminator written.
  CopyPadded("abcdefgh", area, 6);
  EXPECT_EQ(std::string(area, 6), "abcdef");
}

}  // namespace
}  // namespace dbf
