// Three-way compares and small integer helpers. Every compare returns -1, 0 or 1: the sign of the
// first value minus the second.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ze {

int CompareUnsigned(uint32_t a, uint32_t b);
int CompareInt(int32_t a, int32_t b);

// The first differing byte decides, compared unsigned; n = 0 gives 0.
int CompareBytes(const void* p, const void* q, std::size_t n);

int32_t MinInt(int32_t a, int32_t b);
int32_t MaxInt(int32_t a, int32_t b);
// low when v <= low, else min(v, high).
int32_t ClampInt(int32_t v, int32_t low, int32_t high);

}  // namespace ze
