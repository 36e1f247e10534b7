/*
 * Bit-array helpers over raw bytes; the caller owns the buffer and keeps n inside it, since no
 * bound is checked here.
 */
#include "zeclient/base/bits.h"

#include <cstring>

namespace ze {

void SetBit(uint8_t* bits, int32_t n) { bits[n >> 3] |= static_cast<uint8_t>(1u << (n & 7)); }

void ClearBit(uint8_t* bits, int32_t n) { bits[n >> 3] &= static_cast<uint8_t>(~(1u << (n & 7))); }

bool IsBitSet(const uint8_t* bits, int32_t n) { return (bits[n >> 3] >> (n & 7)) & 1u; }

void SetAllBits(uint8_t* bits, int32_t n) {
  if (n <= 0) return;
  std::memset(bits, 0xFF, (static_cast<std::size_t>(n) + 7) / 8);
}

}  // namespace ze
