/*
 * Checks the sign rules of the compare helpers, unsigned byte order and the clamp bounds.
 */
#include "zeclient/base/compare.h"

#include <gtest/gtest.h>

#include <climits>

namespace ze {
namespace {

TEST(CompareTest, UnsignedAndSignedDifferOnTheHighBit) {
  // 0x80000000 is large as unsigned, while INT32_MIN, being signed, is below 1.
  EXPECT_EQ(CompareUnsigned(0x80000000u, 1u), 1);
  EXPECT_EQ(CompareInt(INT32_MIN, 1), -1);
  EXPECT_EQ(CompareUnsigned(7, 7), 0);
  EXPECT_EQ(CompareInt(-3, -4), 1);
}

TEST(CompareTest, BytesCompareUnsignedAndZeroLengthIsEqual) {
  const uint8_t a[] = {1, 0x80, 3};
  const uint8_t b[] = {1, 0x7F, 9};
  // 0x80 beats 0x7F at byte 1, so the later 3 against 9 never counts.
  EXPECT_EQ(CompareBytes(a, b, 3), 1);
  EXPECT_EQ(CompareBytes(b, a, 3), -1);
  EXPECT_EQ(CompareBytes(a, b, 1), 0);
  EXPECT_EQ(CompareBytes(a, b, 0), 0);
}

TEST(CompareTest, ClampInt) {
  EXPECT_EQ(ClampInt(0, 1, 10), 1);
  EXPECT_EQ(ClampInt(1, 1, 10), 1);
  EXPECT_EQ(ClampInt(5, 1, 10), 5);
  EXPECT_EQ(ClampInt(11, 1, 10), 10);
  EXPECT_EQ(MinInt(-1, 2), -1);
  EXPECT_EQ(MaxInt(-1, 2), 2);
}

}  // namespace
}  // namespace ze
