// Stored values decoded from literal bytes: the integer and double rules, blanks, BCD.
#include "platform/bde/px_values.h"

#include <gtest/gtest.h>

#include <vector>

namespace bde::px {
namespace {

// These cases cover both ends of the short range: 0xFF 0xFF flips to 0x7FFF, which is 32767, and
// 0x00 0x01 flips to 0x8001, which is -32767. The 0x80 0x00 case is a present zero, unlike the
// all-zero blank.
TEST(ValuesTest, IntegersFlipTheTopBitAndAllZeroIsBlank) {
  struct Case {
    std::vector<uint8_t> bytes;
    bool present;
    int32_t value;
  };
  for (const Case& c : {Case{{0x80, 0x01}, true, 1}, Case{{0x7F, 0xFF}, true, -1},
                        Case{{0x80, 0x00}, true, 0}, Case{{0xFF, 0xFF}, true, 32767},
                        Case{{0x00, 0x01}, true, -32767}, Case{{0x00, 0x00}, false, 0}}) {
    // v is compared only when the decoder reports a value, because a blank leaves it unwritten.
    int16_t v = 0;
    EXPECT_EQ(DecodeShort(c.bytes.data(), v), c.present);
    if (c.present) {
      EXPECT_EQ(v, c.value);
    }
  }
  for (const Case& c :
       {Case{{0x80, 0x00, 0x00, 0x00}, true, 0},
        Case{{0x80, 0x0B, 0x3D, 0xB7}, true, 736695},   // 2018-01-01 as a date
        Case{{0x80, 0x36, 0xF2, 0x68}, true, 3601000},  // 01:00:01 as a time
        Case{{0x7F, 0xFF, 0xFF, 0xFE}, true, -2}, Case{{0x00, 0x00, 0x00, 0x00}, false, 0}}) {
    // Unlike the short loop, these cases include the date and time encodings, which DecodeLong
    // reads like any long.
    int32_t v = 0;
    EXPECT_EQ(DecodeLong(c.bytes.data(), v), c.present);
    if (c.present) {
      EXPECT_EQ(v, c.value);
    }
  }
}

// A negative case stores the complement of the whole IEEE value: 0x40 0x0F FF… complemented is
// 0xBF F0 00…, which is -1.0.
TEST(ValuesTest, DoublesComplementNegativeValues) {
  struct Case {
    std::vector<uint8_t> bytes;
    bool present;
    double value;
  };
  for (const Case& c :
       {Case{{0xBF, 0xF0, 0, 0, 0, 0, 0, 0}, true, 1.0},
        Case{{0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, true, -1.0},
        Case{{0x3F, 0x96, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, true, -200.0},
        Case{{0x80, 0, 0, 0, 0, 0, 0, 0}, true, 0.0},
        // 2020-02-01 01:00:01 as a timestamp: day 737 456 x 86 400 000 + 3 601 000 ms
        Case{{0xC2, 0xCC, 0xF9, 0x8A, 0xCB, 0x19, 0x34, 0x00}, true, 63716202001000.0},
        Case{{0, 0, 0, 0, 0, 0, 0, 0}, false, 0}}) {
    double v = 0;
    EXPECT_EQ(DecodeDouble(c.bytes.data(), v), c.present);
    if (c.present) {
      // An exact comparison holds because decoding is a bit copy, not arithmetic.
      EXPECT_EQ(v, c.value);
    }
  }
}

TEST(ValuesTest, Logical) {
  bool v, valid;
  EXPECT_TRUE(DecodeLogical(0x81, v, valid));
  EXPECT_TRUE(v && valid);
  EXPECT_TRUE(DecodeLogical(0x80, v, valid));
  EXPECT_TRUE(!v && valid);
  EXPECT_FALSE(DecodeLogical(0x00, v, valid));
  // An unknown nonzero byte still counts as present; only valid sets it apart.
  EXPECT_TRUE(DecodeLogical(0x42, v, valid));
  EXPECT_FALSE(valid);
}

// Builds a 17-byte BCD image. head is the sign and decimals byte, and tail is right-aligned so it
// holds the least significant digits. Every other digit byte is fill, which is 0xFF for negatives,
// whose complement is 0.
std::vector<uint8_t> Bcd(uint8_t head, std::vector<uint8_t> tail, uint8_t fill = 0x00) {
  std::vector<uint8_t> b(17, fill);
  b[0] = head;
  for (size_t i = 0; i < tail.size(); ++i) b[17 - tail.size() + i] = tail[i];
  return b;
}

TEST(ValuesTest, Bcd) {
  std::string text;
  int64_t scaled = 0;
  bool fits = false;
  double d = 0;
  // 1.23 with 2 decimals, its negative (digits complemented, byte 0 not), zero, blank.
  const auto plus = Bcd(0xC2, {0x01, 0x23});
  // minus is plus with its digit bytes complemented: 0x01 0x23 becomes 0xFE 0xDC and the zero
  // bytes become 0xFF. Byte 0 differs only in bit 7.
  const auto minus = Bcd(0x42, {0xFE, 0xDC}, 0xFF);
  ASSERT_TRUE(DecodeBcdText(plus.data(), 2, text));
  EXPECT_EQ(text, "1.23");
  ASSERT_TRUE(DecodeBcdText(minus.data(), 2, text));
  EXPECT_EQ(text, "-1.23");
  ASSERT_TRUE(DecodeBcdScaled(minus.data(), 2, scaled, fits));
  EXPECT_TRUE(fits);
  // Two decimals are scaled by 100 to reach 1/10000, so 123 becomes 12300 and is then negated.
  EXPECT_EQ(scaled, -12300);
  const auto zero = Bcd(0xC2, {});
  ASSERT_TRUE(DecodeBcdText(zero.data(), 2, text));
  EXPECT_EQ(text, "0.00");
  // A sign byte of 0 makes the value blank, whatever the digits hold.
  EXPECT_FALSE(DecodeBcdText(Bcd(0x00, {}).data(), 2, text));

  // 32 decimals whose tail holds nibbles above 9: the digits stop there.
  std::vector<uint8_t> junk = {0xE0, 0x12, 0x29, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99,
                               0x98, 0x0B, 0x00, 0xE0, 0x00, 0x00, 0xBF, 0x4A};
  ASSERT_TRUE(DecodeBcdText(junk.data(), 32, text));
  // The fraction keeps all 32 places, trailing zeros included, because DecodeBcdText never trims
  // it.
  EXPECT_EQ(text, "0.12299999999999999800000000000000");
  ASSERT_TRUE(DecodeBcdDouble(junk.data(), 32, d));
  // The double is parsed from that long text, and from_chars rounds it to the same double as
  // 0.123.
  EXPECT_EQ(d, 0.123);

  // To 1/10000: rounded half to even; out of range said so.
  ASSERT_TRUE(DecodeBcdScaled(Bcd(0xC6, {0x01, 0x23, 0x45, 0x50}).data(), 6, scaled, fits));
  EXPECT_EQ(scaled, 12346);  // 1.234550 -> 1.2346 (the 5 is followed by a 0: ties to even)
  ASSERT_TRUE(DecodeBcdScaled(Bcd(0xC6, {0x01, 0x23, 0x46, 0x50}).data(), 6, scaled, fits));
  EXPECT_EQ(scaled, 12346);  // 1.234650 -> 1.2346
  // With zero decimals and every digit 9, kept is 36 digits, far more than int64 holds, so fits
  // turns false while the call still returns true.
  ASSERT_TRUE(DecodeBcdScaled(Bcd(0xC0, {}, 0x99).data(), 0, scaled, fits));
  EXPECT_FALSE(fits);
}

}  // namespace
}  // namespace bde::px
