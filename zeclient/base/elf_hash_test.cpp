#include "zeclient/base/elf_hash.h"

#include <gtest/gtest.h>

#include <string>

namespace ze {
namespace {

// The hash written out with bytes widened the plain unsigned way, as a check on the routine.
uint32_t Reference(const std::string& s) {
  uint32_t h = 0;
  for (unsigned char c : s) {
    h = (h << 4) + c;
    if (uint32_t g = h & 0xF0000000u) {
      h ^= g >> 24;
      h &= ~g;
    }
  }
  return h;
}

TEST(ElfHashTest, KnownValues) {
  EXPECT_EQ(ElfHash("abc"), 0x6783u);
  EXPECT_EQ(ElfHash(nullptr, 0), 0u);
  EXPECT_EQ(ElfHashShort("abc"), 0x6783u);
  // Long enough for the high nibble to fold back.
  const std::string longer = "the quick brown fox";
  EXPECT_EQ(ElfHash(longer), Reference(longer));
  EXPECT_EQ(ElfHash(longer) & 0xF0000000u, 0u);
}

TEST(ElfHashTest, AccentedBytesCountAsUnsigned) {
  // "é" in Windows-1252 is 0xE9; read signed it would be -23 and give 0xFFFFFFE9.
  EXPECT_EQ(ElfHash("\xE9"), 0xE9u);
  EXPECT_EQ(ElfHash("s\xE9nha"), Reference("s\xE9nha"));
  EXPECT_EQ(ElfHash("\xC7\xE3o"), (((0xC7u << 4) + 0xE3u) << 4) + 'o');
}

TEST(HiByteOfTest, TakesBits8To15) {
  EXPECT_EQ(HiByteOf(0x2734), 0x27);
  EXPECT_EQ(HiByteOf(0x00FF), 0x00);
  EXPECT_EQ(HiByteOf(0xFF00), 0xFF);
}

}  // namespace
}  // namespace ze
