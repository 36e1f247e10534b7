/*
 * Three-way compares that reduce any difference to -1, 0 or 1, plus min, max and clamp for 32-bit
 * signed integers.
 */
#include "zeclient/base/compare.h"

#include <cstring>

namespace ze {

int CompareUnsigned(uint32_t a, uint32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

int CompareInt(int32_t a, int32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

int CompareBytes(const void* p, const void* q, std::size_t n) {
  if (n == 0) return 0;
  const int c = std::memcmp(p, q, n);  // memcmp compares as unsigned char
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int32_t MinInt(int32_t a, int32_t b) { return a < b ? a : b; }

int32_t MaxInt(int32_t a, int32_t b) { return a > b ? a : b; }

int32_t ClampInt(int32_t v, int32_t low, int32_t high) {
  // low is checked first, so it wins over high: ClampInt(5, 10, 1) returns 10.
  if (v <= low) return low;
  return MinInt(v, high);
}

}  // namespace ze
