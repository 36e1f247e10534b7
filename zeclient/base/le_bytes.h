// Little-endian access to byte layouts: packets, records, descriptors and file headers are read and
// written field by field at explicit offsets, never by casting a struct over the bytes.
//
// Two forms:
//   Load*/Store* take a raw pointer; the caller has already checked that the bytes are there.
//   Get*/Put* take the whole buffer and an offset and check the bounds themselves: a field that
//   does not lie wholly inside the buffer throws std::out_of_range, so outside data can never make
//   a read or a write leave its buffer.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>

namespace ze {

inline uint8_t LoadU8(const uint8_t* p) { return p[0]; }
inline uint16_t LoadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t LoadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t LoadU64(const uint8_t* p) {
  return static_cast<uint64_t>(LoadU32(p)) | (static_cast<uint64_t>(LoadU32(p + 4)) << 32);
}
inline int16_t LoadI16(const uint8_t* p) { return static_cast<int16_t>(LoadU16(p)); }
inline int32_t LoadI32(const uint8_t* p) { return static_cast<int32_t>(LoadU32(p)); }
inline int64_t LoadI64(const uint8_t* p) { return static_cast<int64_t>(LoadU64(p)); }
inline float LoadFloat(const uint8_t* p) { return std::bit_cast<float>(LoadU32(p)); }
inline double LoadDouble(const uint8_t* p) { return std::bit_cast<double>(LoadU64(p)); }

inline void StoreU8(uint8_t* p, uint8_t v) { p[0] = v; }
inline void StoreU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
inline void StoreU64(uint8_t* p, uint64_t v) {
  StoreU32(p, static_cast<uint32_t>(v));
  StoreU32(p + 4, static_cast<uint32_t>(v >> 32));
}
inline void StoreI16(uint8_t* p, int16_t v) { StoreU16(p, static_cast<uint16_t>(v)); }
inline void StoreI32(uint8_t* p, int32_t v) { StoreU32(p, static_cast<uint32_t>(v)); }
inline void StoreI64(uint8_t* p, int64_t v) { StoreU64(p, static_cast<uint64_t>(v)); }
inline void StoreFloat(uint8_t* p, float v) { StoreU32(p, std::bit_cast<uint32_t>(v)); }
inline void StoreDouble(uint8_t* p, double v) { StoreU64(p, std::bit_cast<uint64_t>(v)); }

// Throws std::out_of_range unless bytes [offset, offset + width) lie inside a buffer of `size`.
inline void CheckField(std::size_t size, std::size_t offset, std::size_t width) {
  if (offset > size || width > size - offset) {
    throw std::out_of_range("field at offset " + std::to_string(offset) + " (" +
                            std::to_string(width) + " bytes) lies outside a buffer of " +
                            std::to_string(size) + " bytes");
  }
}

inline uint8_t GetU8(std::span<const uint8_t> b, std::size_t off) {
  CheckField(b.size(), off, 1);
  return b[off];
}
inline uint16_t GetU16(std::span<const uint8_t> b, std::size_t off) {
  CheckField(b.size(), off, 2);
  return LoadU16(b.data() + off);
}
inline int16_t GetI16(std::span<const uint8_t> b, std::size_t off) {
  CheckField(b.size(), off, 2);
  return LoadI16(b.data() + off);
}
inline uint32_t GetU32(std::span<const uint8_t> b, std::size_t off) {
  CheckField(b.size(), off, 4);
  return LoadU32(b.data() + off);
}
inline int32_t GetI32(std::span<const uint8_t> b, std::size_t off) {
  CheckField(b.size(), off, 4);
  return LoadI32(b.data() + off);
}
inline uint64_t GetU64(std::span<const uint8_t> b, std::size_t off) {
  CheckField(b.size(), off, 8);
  return LoadU64(b.data() + off);
}
inline int64_t GetI64(std::span<const uint8_t> b, std::size_t off) {
  CheckField(b.size(), off, 8);
  return LoadI64(b.data() + off);
}
inline float GetFloat(std::span<const uint8_t> b, std::size_t off) {
  CheckField(b.size(), off, 4);
  return LoadFloat(b.data() + off);
}
inline double GetDouble(std::span<const uint8_t> b, std::size_t off) {
  CheckField(b.size(), off, 8);
  return LoadDouble(b.data() + off);
}

inline void PutU8(std::span<uint8_t> b, std::size_t off, uint8_t v) {
  CheckField(b.size(), off, 1);
  b[off] = v;
}
inline void PutU16(std::span<uint8_t> b, std::size_t off, uint16_t v) {
  CheckField(b.size(), off, 2);
  StoreU16(b.data() + off, v);
}
inline void PutI16(std::span<uint8_t> b, std::size_t off, int16_t v) {
  CheckField(b.size(), off, 2);
  StoreI16(b.data() + off, v);
}
inline void PutU32(std::span<uint8_t> b, std::size_t off, uint32_t v) {
  CheckField(b.size(), off, 4);
  StoreU32(b.data() + off, v);
}
inline void PutI32(std::span<uint8_t> b, std::size_t off, int32_t v) {
  CheckField(b.size(), off, 4);
  StoreI32(b.data() + off, v);
}
inline void PutU64(std::span<uint8_t> b, std::size_t off, uint64_t v) {
  CheckField(b.size(), off, 8);
  StoreU64(b.data() + off, v);
}
inline void PutI64(std::span<uint8_t> b, std::size_t off, int64_t v) {
  CheckField(b.size(), off, 8);
  StoreI64(b.data() + off, v);
}
inline void PutFloat(std::span<uint8_t> b, std::size_t off, float v) {
  CheckField(b.size(), off, 4);
  StoreFloat(b.data() + off, v);
}
inline void PutDouble(std::span<uint8_t> b, std::size_t off, double v) {
  CheckField(b.size(), off, 8);
  StoreDouble(b.data() + off, v);
}

}  // namespace ze
