// Extended <-> double.
#include "zeclient/engine/extended_float.h"

#include <bit>
#include <cmath>

#include "zeclient/base/le_bytes.h"

namespace ze {
namespace {

constexpr int kDoubleBias = 1023;
constexpr int kExtendedBias = 16383;
constexpr uint16_t kExtendedMaxExponent = 0x7FFF;
constexpr uint64_t kIntegerBit = uint64_t{1} << 63;

}  // namespace

void DoubleToExtended(double value, std::span<uint8_t, kExtendedSize> out) {
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  const uint16_t sign = static_cast<uint16_t>((bits >> 63) << 15);
  const int exponent = static_cast<int>((bits >> 52) & 0x7FF);
  const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  uint64_t significand = 0;
  uint16_t biased = 0;
  if (exponent == 0x7FF) {
    biased = kExtendedMaxExponent;
    // An infinity keeps a zero fraction; a NaN keeps its payload and stays quiet or signalling.
    significand = kIntegerBit | (fraction << 11);
  } else if (exponent == 0) {
    if (fraction != 0) {
      // A subnormal double: value = fraction x 2^-1074; normalise it.
      const int top = 63 - std::countl_zero(fraction);
      significand = fraction << (63 - top);
      biased = static_cast<uint16_t>(top - 1074 + kExtendedBias);
    }
  } else {
    significand = kIntegerBit | (fraction << 11);
    biased = static_cast<uint16_t>(exponent - kDoubleBias + kExtendedBias);
  }
  StoreU64(out.data(), significand);
  StoreU16(out.data() + 8, static_cast<uint16_t>(sign | biased));
}

double ExtendedToDouble(std::span<const uint8_t, kExtendedSize> in) {
  const uint64_t significand = LoadU64(in.data());
  const uint16_t signExponent = LoadU16(in.data() + 8);
  const bool negative = (signExponent & 0x8000) != 0;
  const int biased = signExponent & kExtendedMaxExponent;
  double magnitude;
  if (biased == kExtendedMaxExponent) {
    magnitude = (significand << 1) == 0 ? HUGE_VAL : std::nan("");
  } else if (significand == 0) {
    magnitude = 0.0;
  } else {
    // value = significand x 2^(exponent - 16383 - 63); a zero exponent field means the exponent
    // of the smallest normal numbers. The significand is split so each half converts exactly.
    const int scale = (biased == 0 ? 1 : biased) - kExtendedBias - 63;
    const double high = static_cast<double>(significand >> 11);
    const double low = static_cast<double>(significand & 0x7FF);
    magnitude = std::ldexp(high, scale + 11) + std::ldexp(low, scale);
  }
  return negative ? -magnitude : magnitude;
}

}  // namespace ze
