// Bit arrays over plain bytes: bit n lives in byte n / 8 at bit n % 8.
#pragma once

#include <cstdint>

namespace ze {

void SetBit(uint8_t* bits, int32_t n);
void ClearBit(uint8_t* bits, int32_t n);
bool IsBitSet(const uint8_t* bits, int32_t n);
// Sets (n + 7) / 8 whole bytes to 0xFF; nothing when n <= 0.
void SetAllBits(uint8_t* bits, int32_t n);

}  // namespace ze
