// CRC-32 (the polynomial 0xEDB88320 of zip and Ethernet) over table-file bytes: every change in a
// table file carries one, so a torn or damaged change is told apart from a whole one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zesrv::storage {

// Continues `crc` (0 to start) over n bytes.
uint32_t Crc32(uint32_t crc, const void* data, size_t n);
inline uint32_t Crc32(const void* data, size_t n) { return Crc32(0, data, n); }

}  // namespace zesrv::storage
