// The ELF hash of the System V ABI (bytes taken unsigned), and the high byte of a 16-bit value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ze {

uint32_t ElfHash(const void* bytes, std::size_t count);
uint32_t ElfHash(std::string_view bytes);
// The hash of a short string's characters (its length byte is not hashed).
uint32_t ElfHashShort(std::string_view s);

inline uint8_t HiByteOf(uint16_t value) { return static_cast<uint8_t>((value >> 8) & 0xFF); }

}  // namespace ze
