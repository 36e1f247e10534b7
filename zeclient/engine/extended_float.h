// The 10-byte extended floating-point form of stored values (type 12 fields), converted to and
// from double bit by bit, so that no part depends on the machine having such a type.
//
// Layout (little-endian): bytes 0-7 the 64-bit significand with its integer bit (bit 63) explicit;
// bytes 8-9 the sign (bit 15) and the exponent (bits 0-14, bias 16383). Exponent 0x7FFF holds
// infinities (significand 0x8000000000000000) and NaNs.
#pragma once

#include <cstdint>
#include <span>

namespace ze {

inline constexpr size_t kExtendedSize = 10;

// Exact: every double has an extended form (subnormals are normalised).
void DoubleToExtended(double value, std::span<uint8_t, kExtendedSize> out);
// Rounds to the nearest double. A finite value beyond the double range gives an infinity of its
// sign; one below the smallest subnormal gives zero.
double ExtendedToDouble(std::span<const uint8_t, kExtendedSize> in);

}  // namespace ze
