#include "zeclient/base/elf_hash.h"

namespace ze {

uint32_t ElfHash(const void* bytes, std::size_t count) {
  // Bytes are taken unsigned: an accented character of a password must not sign-extend into the
  // high bits.
  const auto* p = static_cast<const uint8_t*>(bytes);
  uint32_t h = 0;
  for (std::size_t i = 0; i < count; ++i) {
    h = (h << 4) + p[i];
    const uint32_t g = h & 0xF0000000u;
    if (g != 0) h ^= g >> 24;
    h &= ~g;
  }
  return h;
}

uint32_t ElfHash(std::string_view bytes) { return ElfHash(bytes.data(), bytes.size()); }

uint32_t ElfHashShort(std::string_view s) { return ElfHash(s); }

}  // namespace ze
