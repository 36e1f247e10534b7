/*
 * Checks the extended-float conversions in three ways. First, hand-built 10-byte images are
 * converted both ways, including signed zeros, infinity, the smallest subnormal and the largest
 * double. Second, images that no double holds exactly must round, overflow to infinity, underflow
 * to zero or stay NaN. Third, 100000 pseudo-random doubles must come back with identical bits.
 */
#include "zeclient/engine/extended_float.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace ze {
namespace {

using namespace std::string_view_literals;

// The images contain zero bytes, which is why string_view literals are used: they keep their full
// length where a plain C string would stop at the first zero.
std::array<uint8_t, 10> Ext(std::string_view bytes) {
  std::array<uint8_t, 10> out{};
  for (size_t i = 0; i < 10; ++i) out[i] = static_cast<uint8_t>(bytes[i]);
  return out;
}

// Extended images written by hand: significand (integer bit explicit) then sign and exponent.
TEST(ExtendedFloatTest, KnownValuesBothWays) {
  const struct {
    double value;
    std::string_view bytes;
  } cases[] = {
      {1.0, "\x00\x00\x00\x00\x00\x00\x00\x80\xff\x3f"sv},
      {-2.0, "\x00\x00\x00\x00\x00\x00\x00\x80\x00\xc0"sv},
      {0.1, "\x00\xd0\xcc\xcc\xcc\xcc\xcc\xcc\xfb\x3f"sv},  // the double nearest 0.1, exactly
      {0.0, "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"sv},
      {-0.0, "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x80"sv},
      {std::numeric_limits<double>::infinity(), "\x00\x00\x00\x00\x00\x00\x00\x80\xff\x7f"sv},
      // The smallest subnormal double, 2^-1074, normalised: exponent 16383 - 1074 = 0x3BCD.
      {std::numeric_limits<double>::denorm_min(), "\x00\x00\x00\x00\x00\x00\x00\x80\xcd\x3b"sv},
      {std::numeric_limits<double>::max(), "\x00\xf8\xff\xff\xff\xff\xff\xff\xfe\x43"sv},
  };
  for (const auto& c : cases) {
    std::array<uint8_t, 10> out{};
    DoubleToExtended(c.value, out);
    EXPECT_EQ(out, Ext(c.bytes)) << c.value;
    const double back = ExtendedToDouble(Ext(c.bytes));
    EXPECT_EQ(back, c.value);
    // EXPECT_EQ counts 0.0 and -0.0 as equal, so the sign is checked separately.
    EXPECT_EQ(std::signbit(back), std::signbit(c.value));
  }
}

TEST(ExtendedFloatTest, ValuesADoubleCannotHold) {
  // pi to 64 bits rounds to the double nearest pi.
  EXPECT_EQ(ExtendedToDouble(Ext("\x35\xc2\x68\x21\xa2\xda\x0f\xc9\x00\x40"sv)), M_PI);
  // 2^16000 is beyond the double range; 2^-16000 below its smallest subnormal.
  EXPECT_EQ(ExtendedToDouble(Ext("\x00\x00\x00\x00\x00\x00\x00\x80\x7f\x7e"sv)), HUGE_VAL);
  EXPECT_EQ(ExtendedToDouble(Ext("\x00\x00\x00\x00\x00\x00\x00\x80\x7f\x01"sv)), 0.0);
  // A NaN image only has to decode to some NaN; the payload is not compared.
  EXPECT_TRUE(std::isnan(ExtendedToDouble(Ext("\x00\x00\x00\x00\x00\x00\x00\xc0\xff\x7f"sv))));
  std::array<uint8_t, 10> out{};
  DoubleToExtended(std::numeric_limits<double>::quiet_NaN(), out);
  EXPECT_TRUE(std::isnan(ExtendedToDouble(out)));
}

TEST(ExtendedFloatTest, EveryDoubleSurvivesTheRoundTrip) {
  // An xorshift generator with a fixed seed, so every run tries the same 100000 bit patterns,
  // spread over the whole exponent range.
  uint64_t bits = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 100000; ++i) {
    bits ^= bits << 13;
    bits ^= bits >> 7;
    bits ^= bits << 17;
    const double value = std::bit_cast<double>(bits);
    // NaNs are skipped because ExtendedToDouble returns a fresh NaN and does not keep the input's
    // bits.
    if (std::isnan(value)) continue;
    std::array<uint8_t, 10> out{};
    DoubleToExtended(value, out);
    // Comparing bits rather than values also catches a lost sign on a zero.
    ASSERT_EQ(std::bit_cast<uint64_t>(ExtendedToDouble(out)), bits) << value;
  }
}

}  // namespace
}  // namespace ze
