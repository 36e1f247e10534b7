/*
 * Checks each scrambling rule against a byte-by-byte recomputation: the key table against the
 * shared recurrence, including negative seeds, the clear eight-byte head and ids 1 and 11, the
 * 256-byte key wrap, the sixteen-byte XOR at every length and offset, the seed choice, and that
 * in-place, copying and piecewise scrambling agree.
 */
#include "zeclient/transport/scramble.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kernel/tick.h"
#include "zeclient/base/le_bytes.h"

namespace ze {
namespace {

// A zero-initialised table filled from the seed, so the same seed always yields the same key.
TzeScrambleTable TableFor(int32_t seed) {
  TzeScrambleTable t{};
  BuildScrambleTable(seed, t);
  return t;
}

// The table computed by hand from the rule for seed 1 (first entries): x1 = 61914, 61914*256 div
// 259200 = 61; x2 = (61914*7141+54773) rem 259200 = 246647 -> 243.
TEST(ScrambleTable, FollowsTheSharedRecurrence) {
  const TzeScrambleTable t = TableFor(1);
  EXPECT_EQ(t[0], 61);
  EXPECT_EQ(t[1], 243);
  // Recomputed in 64 bits, which gives the same remainders as the 32-bit code for a positive seed,
  // so all 256 entries are checked.
  int64_t x = 1;
  for (int i = 0; i < 256; ++i) {
    x = (x * 7141 + 54773) % 259200;
    ASSERT_EQ(t[i], static_cast<uint8_t>(x * 256 / 259200)) << i;
  }
}

TEST(ScrambleTable, NegativeSeedKeepsTheLowBitsOfNegativeQuotients) {
  const int32_t seed = static_cast<int32_t>(0x80000010u);  // a tick count past 2^31 taken as signed
  const TzeScrambleTable t = TableFor(seed);
  // Worked through: -2147483632 rem 259200 is -11632, the first step gives -65339, and -65339*256
  // div 259200 truncates to -64, whose low byte is 192.
  int32_t x = seed % 259200;
  ASSERT_LT(x, 0);
  for (int i = 0; i < 256; ++i) {
    x = (x * 7141 + 54773) % 259200;
    ASSERT_EQ(t[i], static_cast<uint8_t>((x * 256) / 259200)) << i;
  }
}

// Bytes follow i*13+1 so that neighbours differ; the id becomes the first little-endian u32 only
// when four bytes exist.
std::vector<uint8_t> Message(uint32_t id, size_t length) {
  std::vector<uint8_t> m(length);
  for (size_t i = 0; i < length; ++i) m[i] = static_cast<uint8_t>(i * 13 + 1);
  if (length >= 4) StoreU32(m.data(), id);
  return m;
}

TEST(ScrambleMessage, LeavesShortMessagesAndLoginIdsAlone) {
  const TzeScrambleTable t = TableFor(123456);
  struct Case {
    uint32_t id;
    size_t length;
  } cases[] = {{0x801, 0}, {0x801, 4}, {10, 4}, {0x801, 8}, {1, 400}, {11, 64}};
  // Lengths 0, 4 and 8 are exempt for being 8 bytes or fewer, whatever the id; lengths 400 and 64
  // are exempt only through ids 1 and 11.
  for (const Case& c : cases) {
    std::vector<uint8_t> m = Message(c.id, c.length);
    const std::vector<uint8_t> before = m;
    ScrambleMessage(t, m.data(), m.size());
    EXPECT_EQ(m, before) << "id " << c.id << " length " << c.length;
  }
}

TEST(ScrambleMessage, XorsFromByteEightAndWrapsTheTable) {
  const TzeScrambleTable t = TableFor(987654);
  std::vector<uint8_t> nine = Message(0x801, 9);
  const std::vector<uint8_t> nineBefore = nine;
  ScrambleMessage(t, nine.data(), nine.size());
  EXPECT_TRUE(std::equal(nine.begin(), nine.begin() + 8, nineBefore.begin()));
  EXPECT_EQ(nine[8], nineBefore[8] ^ t[0]);

  std::vector<uint8_t> m = Message(0x801, 8 + 300);
  const std::vector<uint8_t> before = m;
  ScrambleMessage(t, m.data(), m.size());
  // With 300 scrambled bytes, byte 8+256 uses t[0] again.
  for (size_t k = 0; k < 300; ++k) ASSERT_EQ(m[8 + k], before[8 + k] ^ t[k % 256]) << k;

  ScrambleMessage(t, m.data(), m.size());
  EXPECT_EQ(m, before);  // the same operation undoes itself
}

TEST(ScrambleMessage, ZeroTableChangesNothing) {
  // An all-zero table, as before any seed is set, changes nothing even past byte 8.
  const TzeScrambleTable zero{};
  std::vector<uint8_t> m = Message(0x801, 100);
  const std::vector<uint8_t> before = m;
  ScrambleMessage(zero, m.data(), m.size());
  EXPECT_EQ(m, before);
}

TEST(ScrambleBuffer, EveryLengthAndStartMatchesTheByteRule) {
  const TzeScrambleTable t = TableFor(987654321);
  std::vector<uint8_t> storage(4096 + 64);
  for (size_t i = 0; i < storage.size(); ++i) storage[i] = static_cast<uint8_t>(i * 13 + 5);
  // Around the block boundaries, from starts that are not aligned.
  for (const size_t count : {0u, 1u, 255u, 256u, 257u, 511u, 512u, 513u, 4096u + 17u}) {
    for (const size_t start : {0u, 1u, 3u, 7u}) {
      SCOPED_TRACE(std::to_string(count) + " bytes from " + std::to_string(start));
      std::vector<uint8_t> buffer = storage;
      ScrambleBuffer(t, buffer.data() + start, count);
      // Bytes outside [start, start+count) are checked too, so a sixteen-byte chunk running past
      // the count would show.
      for (size_t i = 0; i < buffer.size(); ++i) {
        const bool inside = i >= start && i < start + count;
        ASSERT_EQ(buffer[i], inside ? storage[i] ^ t[(i - start) % 256] : storage[i]) << i;
      }
    }
  }
}

TEST(EffectiveSeed, ZeroTakesTheTickCountOrAFallback) {
  win::ManualTickClock clock(4242);
  win::ScopedTickClock scoped(clock);
  EXPECT_EQ(EffectiveSeed(77u), 77u);
  EXPECT_EQ(EffectiveSeed(0), 4242u);
  clock.Set(0);
  // A zero tick count must not give seed 0; only nonzero is checked, not the fallback value.
  EXPECT_NE(EffectiveSeed(0), 0u);
  clock.Set(1ull << 32);  // the 32-bit counter reads 0 again after the wrap
  EXPECT_NE(EffectiveSeed(0), 0u);
}

// A message scrambled piece by piece, copied behind its header, or in one copy, reads the same as
// one scrambled in place: the key runs on across the pieces, and ids 1 and 11 stay clear.
TEST(ScrambleMessage, PiecesAndCopiesMatchTheMessageScrambledInPlace) {
  const TzeScrambleTable t = TableFor(246647);
  for (uint32_t id : {0x801u, 1u, 11u}) {
    const std::vector<uint8_t> plain = Message(id, 24 + 600);
    std::vector<uint8_t> whole = plain;
    ScrambleMessage(t, whole.data(), whole.size());

    std::vector<uint8_t> pieces(plain.size());
    std::copy(plain.begin(), plain.begin() + 24, pieces.begin());
    ScrambleMessage(t, pieces.data(), 24);
    // The 24-byte head used key entries 0 to 15, so the part at offset 24 starts at entry 16 and
    // the one at 324 at entry 316 mod 256 = 60.
    ScrambleMessagePart(t, id, 24, plain.data() + 24, 300, pieces.data() + 24);
    ScrambleMessagePart(t, id, 324, plain.data() + 324, 300, pieces.data() + 324);
    EXPECT_EQ(pieces, whole) << id;

    std::vector<uint8_t> copy(plain.size());
    ScrambleMessageCopy(t, plain.data(), plain.size(), copy.data());
    EXPECT_EQ(copy, whole) << id;
  }
}

}  // namespace
}  // namespace ze
