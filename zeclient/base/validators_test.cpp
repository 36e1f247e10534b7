/*
 * Runs each validator over accepted and rejected samples, adding the sample to any failure
 * message, and checks the bit helpers' layout: bit n lands in byte n / 8 under mask 1 << (n % 8),
 * so bit 9 gives 0x02 in byte 1.
 */
#include "zeclient/base/validators.h"

#include <gtest/gtest.h>

#include "zeclient/base/bits.h"

namespace ze {
namespace {

TEST(ValidatorsTest, Extension) {
  // ABCD passes because only its first three characters, ABC, are judged.
  for (const char* ok : {"ZED", "a_1", "ABCD", "X", "_"}) EXPECT_TRUE(IsValidExtension(ok)) << ok;
  for (const char* bad : {"", "A.B", "A B",
                          "\xC7"
                          "AB",
                          "-"}) {
    EXPECT_FALSE(IsValidExtension(bad)) << bad;
  }
}

TEST(ValidatorsTest, KeyLengthOnTheWholeValue) {
  for (int32_t ok : {1, 4, 1024}) EXPECT_TRUE(IsValidKeyLength(ok)) << ok;
  // 65537 and 66560 would pass on their low 16 bits.
  for (int32_t bad : {0, 1025, -1, 65537, 66560}) EXPECT_FALSE(IsValidKeyLength(bad)) << bad;
}

TEST(ValidatorsTest, BlockSize) {
  for (int32_t ok : {4096, 8192, 16384, 32768}) EXPECT_TRUE(IsValidBlockSize(ok));
  for (int32_t bad : {0, 1024, 4097, 65536}) EXPECT_FALSE(IsValidBlockSize(bad));
}

TEST(BitsTest, SetClearAndTest) {
  uint8_t bits[4] = {};
  SetBit(bits, 0);
  SetBit(bits, 9);
  SetBit(bits, 31);
  EXPECT_EQ(bits[0], 0x01);
  EXPECT_EQ(bits[1], 0x02);
  EXPECT_EQ(bits[3], 0x80);
  EXPECT_TRUE(IsBitSet(bits, 9));
  EXPECT_FALSE(IsBitSet(bits, 8));
  ClearBit(bits, 9);
  EXPECT_FALSE(IsBitSet(bits, 9));

  uint8_t all[4] = {};
  SetAllBits(all, 9);  // whole bytes: two
  EXPECT_EQ(all[0], 0xFF);
  EXPECT_EQ(all[1], 0xFF);
  EXPECT_EQ(all[2], 0x00);
}

}  // namespace
}  // namespace ze
