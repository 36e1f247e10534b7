/*
 * Tests the conversions between BDE values and field bytes in both directions. Each table case
 * gives a type code, a field length, the source bytes, the bytes expected and whether the call
 * succeeds, and Check runs one conversion per case into a buffer guarded by a sentinel byte.
 * Further tests cover text cut to a short target, round trips of currency and time, the global
 * ANSI switches that translate through the OEM code page, and RoundToInt64's halving to even.
 */
#include "zeclient/engine/value_conversion.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace ze {
namespace {

using namespace std::string_view_literals;

// Building from a string_view keeps embedded zero bytes; a plain const char* would stop at the
// first zero, so every literal here is written with the sv suffix.
std::string Bytes(std::string_view s) { return std::string(s); }

template <class T>
std::string LE(T value) {
  std::string out(sizeof(T), '\0');
  // bit_cast needs equal sizes, so only 4- and 8-byte types compile: a float or int32 goes through
  // uint32_t, a double or int64 through uint64_t.
  auto bits = std::bit_cast<std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t>>(value);
  // The lowest byte goes first, so the string is little-endian on any host: uint32_t 0x04030201
  // gives the bytes 01 02 03 04.
  for (size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<char>(bits >> (8 * i));
  return out;
}

// The span points into the string's storage and is valid only while that string lives; here it is
// always used within the same expression as its string.
std::span<const uint8_t> Span(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// When ok is false, Check ignores `to`, so a failing case may list any bytes there or none.
struct Case {
  uint8_t type;
  int32_t length;
  std::string from;  // the source bytes
  std::string to;    // what the conversion writes (when it succeeds)
  bool ok = true;
};

// Runs a conversion into a buffer of the expected size plus a sentinel byte that must survive.
template <class Convert>
void Check(const Case& c, Convert convert) {
  SCOPED_TRACE(testing::Message() << "type " << int{c.type} << " length " << c.length);
  // The target is at least 16 bytes even for a 1-byte result; the sentinel sits just past the
  // span, so only a write beyond the span itself changes it.
  const size_t room = std::max<size_t>(c.to.size(), 16);
  std::string out(room + 1, '\xCC');
  std::span<uint8_t> target(reinterpret_cast<uint8_t*>(out.data()), room);
  // A wrong success flag ends this Check call; the loop in the test still runs the remaining
  // cases.
  ASSERT_EQ(convert(c.type, c.length, Span(c.from), target), c.ok);
  if (c.ok) {
    EXPECT_EQ(out.substr(0, c.to.size()), c.to);
  }
  // The sentinel is checked for failing cases too: a conversion that reports failure must still
  // stay inside its target.
  EXPECT_EQ(out.back(), '\xCC');
}

TEST(ValueConversionTest, StoringBdeValuesIntoFields) {
  const Case cases[] = {
      {0, 1, Bytes("\xff\xff"sv), Bytes("\x01"sv)},
      {0, 1, Bytes("\x00\x01"sv), Bytes("\x01"sv)},
      {0, 1, Bytes("\x00\x00"sv), Bytes("\x00"sv)},
      {1, 1, Bytes("A\x00"sv), "A"},
      {2, 2, Bytes("\xe9\x00"sv), Bytes("\xe9\x00"sv)},    // é
      {2, 2, Bytes("\x80\x00"sv), Bytes("\xac\x20"sv)},    // the euro sign, U+20AC
      {2, 2, Bytes("\x00"sv), Bytes("\x00\x00"sv)},
      {3, 1, Bytes("\xc8\x00"sv), Bytes("\xc8"sv)},
      {6, 1, Bytes("\xfb\xff"sv), Bytes("\xfb"sv)},
      {4, 2, Bytes("\x34\x12"sv), Bytes("\x34\x12"sv)},
      {7, 2, Bytes("\xfe\xff"sv), Bytes("\xfe\xff"sv)},
      {8, 4, Bytes("\x01\x02\x03\x04"sv), Bytes("\x01\x02\x03\x04"sv)},
      {19, 4, Bytes("\x07\x00\x00\x00"sv), Bytes("\x07\x00\x00\x00"sv)},
      {10, 4, LE(1.5), LE(1.5f)},
      {10, 4, LE(-3.0e38), LE(-3.0e38f)},
      {10, 4, LE(1.0e300), "", false},  // beyond a single
      {11, 8, LE(-2.25), LE(-2.25)},
      {12, 10, LE(1.0), Bytes("\x00\x00\x00\x00\x00\x00\x00\x80\xff\x3f"sv)},
      {12, 10, LE(-0.75), Bytes("\x00\x00\x00\x00\x00\x00\x00\xc0\xfe\xbf"sv)},
      {13, 8, LE(2.5), LE(int64_t{2})},  // halves to even
      {13, 8, LE(3.5), LE(int64_t{4})},
      {13, 8, LE(-2.5), LE(int64_t{-2})},
      {13, 8, LE(1.0e19), "", false},  // beyond a 64-bit integer
      {13, 8, LE(std::numeric_limits<double>::quiet_NaN()), "", false},
      {14, 8, LE(12.3456), LE(int64_t{123456})},
      {14, 8, LE(-0.00005), LE(int64_t{0})},  // -0.5 ten-thousandths: to the even 0
      {14, 8, LE(1.0e15), "", false},
      {15, 4, LE(int32_t{730120}), LE(int32_t{146097})},  // 1 January 2000
      {15, 4, LE(int32_t{1}), LE(int32_t{0}), false},      // year 1 has no day number: 0 stored
      {16, 4, LE(uint32_t{45296789}), LE(int32_t{45296})},
      {16, 4, LE(uint32_t{86399999}), LE(int32_t{86399})},
      {16, 4, LE(uint32_t{86400000}), "", false},  // a day: no time of day
      {16, 4, LE(int32_t{-1}), "", false},
      {17, 8, LE(730120.5 * 86400000.0), LE(730120.5)},
      {45, 3, Bytes("\x01\x00\x03"sv), Bytes("\x01\x00\x03"sv)},
      {46, 4, Bytes("AB\x00"sv), Bytes("\x02" "AB\x00"sv)},
      {46, 4, Bytes("ABCDEFG\x00"sv), Bytes("\x03" "ABC"sv)},  // cut at the field, not at 255
      {47, 1, Bytes("ABC\x00"sv), Bytes("\x00"sv)},
      {48, 6, Bytes("ABC\x00"sv), Bytes("ABC\x00\x00\x00"sv)},
      {49, 4, Bytes("ABCDEFG\x00"sv), Bytes("ABC\x00"sv)},
      {50, 8, Bytes("A\xe9\x00"sv), Bytes("A\x00\xe9\x00\x00\x00\x00\x00"sv)},
      {50, 8, Bytes("ABCDE\x00"sv), Bytes("A\x00" "B\x00" "C\x00\x00\x00"sv)},
      {0x80 | 4, 2, Bytes("\x34\x12"sv), Bytes("\x34\x12"sv)},  // only the low 7 bits count
      {25, 4, Bytes("\x00\x00\x00\x00"sv), "", false},
      {8, 4, Bytes("\x01\x02"sv), "", false},  // a BDE value too short for the type
  };
  // Beyond the plain types, the table expects a type code with its high bit set to act like the
  // code without it, an unknown code to fail, and a source shorter than the type needs to fail.
  for (const Case& c : cases) Check(c, ConvertValueFromBde);
}

TEST(ValueConversionTest, ReadingFieldsAsBdeValues) {
  const Case cases[] = {
      {0, 1, Bytes("\x01"sv), Bytes("\xff\xff"sv)},
      {0, 1, Bytes("\x00"sv), Bytes("\x00\x00"sv)},
      {1, 1, "A", Bytes("A\x00"sv)},
      {2, 2, Bytes("\xac\x20"sv), Bytes("\x80\x00"sv)},
      {3, 1, Bytes("\xc8"sv), Bytes("\xc8\x00"sv)},
      {6, 1, Bytes("\xfb"sv), Bytes("\xfb\xff"sv)},
      {4, 2, Bytes("\x34\x12"sv), Bytes("\x34\x12"sv)},
      {9, 4, Bytes("\x05\x00\x00\x00"sv), Bytes("\x05\x00\x00\x00"sv)},
      {10, 4, LE(1.5f), LE(1.5)},
      {11, 8, LE(-2.25), LE(-2.25)},
      {12, 10, Bytes("\x00\x00\x00\x00\x00\x00\x00\x80\xff\x3f"sv), LE(1.0)},
      {12, 10, Bytes("\x00\x00\x00\x00\x00\x00\x00\x80\xfe\x7f"sv), "", false},  // past double
      {12, 10, Bytes("\x00\x00\x00\x00\x00\x00\x00\x80\xff\xff"sv),
       LE(-std::numeric_limits<double>::infinity())},
      {13, 8, LE(int64_t{-7}), LE(-7.0)},
      {14, 8, LE(int64_t{123456}), LE(12.3456)},
      {15, 4, LE(int32_t{146097}), LE(int32_t{730120})},
      {15, 4, LE(int32_t{-1}), "", false},
      {15, 4, LE(int32_t{876582}), "", false},  // past 31 December 3999
      {16, 4, LE(int32_t{45296}), LE(uint32_t{45296000})},
      {16, 4, LE(int32_t{-1}), "", false},
      {17, 8, LE(730120.5), LE(730120.5 * 86400000.0)},
      {45, 3, Bytes("\x01\x00\x03"sv), Bytes("\x01\x00\x03"sv)},
      {46, 4, Bytes("\x03" "ABC"sv), Bytes("ABC\x00"sv)},
      {47, 4, Bytes("\xc8" "ABC"sv), Bytes("ABC\x00"sv)},  // a length byte past the field
      {48, 21, std::string(21, 'X'), std::string(20, 'X') + '\0'},  // units 20: at most 20
      {49, 6, Bytes("AB\x00" "CD\x00"sv), Bytes("AB\x00"sv)},
      {50, 8, Bytes("A\x00\xe9\x00\x00\x00\x00\x00"sv), Bytes("A\xe9\x00"sv)},
      {50, 6, Bytes("A\x00" "B\x00" "C\x00"sv), Bytes("ABC\x00"sv)},  // no terminator: the field
      {30, 4, Bytes("\x00\x00\x00\x00"sv), "", false},
  };
  // The cases for code 48 show a field of 21 units giving at most 20 characters plus a terminator,
  // and code 50 with no terminator in the field converting the whole field.
  for (const Case& c : cases) Check(c, ConvertValueToBde);
}

TEST(ValueConversionTest, TextIsCutToTheCallersBuffer) {
  const std::string field = Bytes("ABCDEFGH\x00"sv);
  uint8_t out[4];
  // The field holds 8 characters, but a 4-byte target gets 3 and a terminating zero; an empty
  // target makes the call fail instead of writing nothing.
  ASSERT_TRUE(ConvertValueToBde(48, 9, Span(field), out));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), Bytes("ABC\x00"sv));
  EXPECT_FALSE(ConvertValueToBde(48, 9, Span(field), std::span<uint8_t>()));
}

TEST(ValueConversionTest, CurrencyAndTimeComeBackAsTheyWent) {
  uint8_t field[8];
  uint8_t bde[8];
  const std::string money = LE(12.3456);
  // 12.3456 is stored as the integer 123456 and must read back as exactly the same double bytes.
  ASSERT_TRUE(ConvertValueFromBde(14, 8, Span(money), field));
  ASSERT_TRUE(ConvertValueToBde(14, 8, field, bde));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bde), 8), LE(12.3456));
  // Every time that is stored reads back, whole seconds of it.
  for (uint32_t milliseconds : {0u, 999u, 45296789u, 86399999u}) {
    const std::string time = LE(milliseconds);
    ASSERT_TRUE(ConvertValueFromBde(16, 4, Span(time), field)) << milliseconds;
    ASSERT_TRUE(ConvertValueToBde(16, 4, field, bde)) << milliseconds;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bde), 4), LE(milliseconds / 1000 * 1000));
  }
}

TEST(ValueConversionTest, TheAnsiSwitchesTranslateThroughTheOemCodePage) {
  // Ç is 0xC7 in Windows-1252 and 0x80 in code page 850.
  const std::string ansi = Bytes("\xc7\x00"sv);
  uint8_t field[4] = {};
  // The switches are global: the test turns each one off for a single call and back on at once, so
  // the other tests run with both on.
  SetKeepAnsiOnStore(false);
  EXPECT_TRUE(ConvertValueFromBde(48, 4, Span(ansi), field));
  SetKeepAnsiOnStore(true);
  // With the store switch off, the ANSI byte 0xC7 is expected in the field as 0x80.
  EXPECT_EQ(field[0], 0x80);
  uint8_t bde[4] = {};
  SetKeepAnsiOnRead(false);
  EXPECT_TRUE(ConvertValueToBde(48, 4, field, bde));
  SetKeepAnsiOnRead(true);
  EXPECT_EQ(bde[0], 0xC7);
  // With the switches on, text passes as it is.
  EXPECT_TRUE(ConvertValueToBde(48, 4, field, bde));
  EXPECT_EQ(bde[0], 0x80);
}

TEST(ValueConversionTest, RoundingHalvesToEven) {
  const struct {
    double value;
    int64_t whole;
  } cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-1.5, -2}, {-0.5, 0}, {2.4999, 2},
               {2.5001, 3}, {-9223372036854775808.0, INT64_MIN}};
  for (const auto& c : cases) {
    // Starting at 99 shows a call that reports success without writing the result.
    int64_t whole = 99;
    ASSERT_TRUE(RoundToInt64(c.value, whole)) << c.value;
    EXPECT_EQ(whole, c.whole) << c.value;
  }
  int64_t whole = 0;
  // This double equals 2^63, one past INT64_MAX, so it has to be refused.
  EXPECT_FALSE(RoundToInt64(9.2233720368547758e18, whole));  // 2^63
  EXPECT_FALSE(RoundToInt64(-std::numeric_limits<double>::infinity(), whole));
}

}  // namespace
}  // namespace ze
