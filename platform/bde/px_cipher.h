// The Paradox cipher: independent 256-byte chunks, each scrambled by four byte parameters a, b, c
// and d through three fixed tables. The stored key of an encrypted table gives a and b (its low
// bytes); the chunk's place gives c and d. The key's high half is a checksum of the password, so
// a password is checked by computing the key it gives (PasswordKey) and comparing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace bde::px {

// One 256-byte chunk, from `in` to a separate `out`.
void DecryptChunk(const uint8_t* in, uint8_t* out, uint8_t a, uint8_t b, uint8_t c, uint8_t d);
void EncryptChunk(const uint8_t* in, uint8_t* out, uint8_t a, uint8_t b, uint8_t c, uint8_t d);

// A data block of a .DB file in place: chunk j of block N uses c = j, d = N. The size is a
// multiple of 256 (block sizes always are).
void DecryptDataBlock(uint8_t* block, size_t size, uint32_t key, uint32_t blockNumber);
void EncryptDataBlock(uint8_t* block, size_t size, uint32_t key, uint32_t blockNumber);

// Bytes of a .MB file in place, starting at a 256-aligned file offset: every chunk uses
// c = a + 1, d = b + 1, wherever it lies. The size is a multiple of 256.
void DecryptMemoChunks(uint8_t* data, size_t size, uint32_t key);
void EncryptMemoChunks(uint8_t* data, size_t size, uint32_t key);

// The stored key a password gives; 0 (not encrypted) for an empty password. Only the first 256
// bytes of a password count.
uint32_t PasswordKey(std::string_view password);

}  // namespace bde::px
