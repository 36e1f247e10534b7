#include "server/storage/crc32.h"

#include <array>

namespace zesrv::storage {
namespace {

using CrcTable = std::array<uint32_t, 256>;

// Eight tables: the first is the classic byte at a time one, table k gives the effect of a byte
// followed by k zero bytes, so eight bytes are taken in one step. Every change a table file holds
// passes through here when the file is read.
constexpr std::array<CrcTable, 8> MakeTables() {
  std::array<CrcTable, 8> tables{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    tables[0][n] = c;
  }
  for (size_t k = 1; k < tables.size(); ++k)
    for (uint32_t n = 0; n < 256; ++n)
      tables[k][n] = (tables[k - 1][n] >> 8) ^ tables[0][tables[k - 1][n] & 0xFF];
  return tables;
}

constexpr std::array<CrcTable, 8> kTables = MakeTables();

uint32_t LoadLittle32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

uint32_t Crc32(uint32_t crc, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  const CrcTable* t = kTables.data();
  crc = ~crc;
  for (; n >= 8; p += 8, n -= 8) {
    const uint32_t low = LoadLittle32(p) ^ crc;
    const uint32_t high = LoadLittle32(p + 4);
    crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
          t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^ t[1][(high >> 16) & 0xFF] ^
          t[0][high >> 24];
  }
  for (; n > 0; ++p, --n) crc = t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

}  // namespace zesrv::storage
