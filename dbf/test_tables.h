// Small dBASE files for tests, built byte by byte.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace dbf::testing {

struct FieldSpec {
  std::string name;
  char type;
  int length;
  int decimals = 0;
};

// One record image: the deletion flag, then each value left-aligned and blank-padded (cut when
// longer than its field).
inline std::string Record(const std::vector<FieldSpec>& fields,
                          const std::vector<std::string>& values, char flag = ' ') {
  std::string image(1, flag);
  for (size_t i = 0; i < fields.size(); ++i) {
    std::string v = i < values.size() ? values[i] : "";
    v.resize(static_cast<size_t>(fields[i].length), ' ');
    image += v;
  }
  return image;
}

struct TableSpec {
  uint8_t version = 0x03;
  std::vector<FieldSpec> fields;
  std::vector<std::string> records;  // record images (see Record)
  int32_t headerCount = -1;          // -1: the number of records
  int recordSize = -1;               // -1: 1 + the sum of the lengths
  bool endMark = true;
  uint8_t languageDriver = 0;  // header byte 29
};

inline void PutLe(std::vector<uint8_t>& b, size_t at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A dBASE III/IV table (32-byte descriptors from offset 32), or class 2 (version 0x05: 48-byte
// descriptors from offset 68).
inline std::vector<uint8_t> BuildTable(const TableSpec& spec) {
  const bool wide = spec.version == 0x05;
  const size_t first = wide ? 68 : 32;
  const size_t descriptor = wide ? 48 : 32;
  const size_t headerSize = first + descriptor * spec.fields.size() + 1;
  int recordSize = 1;
  for (const auto& f : spec.fields) recordSize += f.length;
  if (spec.recordSize >= 0) recordSize = spec.recordSize;
  std::vector<uint8_t> b(headerSize, 0);
  b[0] = spec.version;
  b[1] = 99;
  b[2] = 1;
  b[3] = 2;
  PutLe(b, 4,
        static_cast<uint32_t>(spec.headerCount >= 0 ? spec.headerCount
                                                    : static_cast<int32_t>(spec.records.size())),
        4);
  PutLe(b, 8, static_cast<uint32_t>(headerSize), 2);
  PutLe(b, 10, static_cast<uint32_t>(recordSize), 2);
  b[29] = spec.languageDriver;
  for (size_t i = 0; i < spec.fields.size(); ++i) {
    const auto& f = spec.fields[i];
    const size_t at = first + i * descriptor;
    for (size_t c = 0; c < f.name.size() && c < (wide ? 32u : 11u); ++c) b[at + c] = f.name[c];
    b[at + (wide ? 32 : 11)] = static_cast<uint8_t>(f.type);
    b[at + (wide ? 33 : 16)] = static_cast<uint8_t>(f.length);
    b[at + (wide ? 34 : 17)] = static_cast<uint8_t>(f.decimals);
  }
  b[headerSize - 1] = 0x0D;
  for (const auto& r : spec.records) b.insert(b.end(), r.begin(), r.end());
  if (spec.endMark) b.push_back(0x1A);
  return b;
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

// A memo file with the given next free block and block size in its header, then the blocks.
inline std::vector<uint8_t> BuildMemoHeader(uint32_t nextFree, uint16_t blockSize,
                                            size_t totalSize) {
  std::vector<uint8_t> b(totalSize, 0);
  PutLe(b, 0, nextFree, 4);
  PutLe(b, 20, blockSize, 2);
  return b;
}

}  // namespace dbf::testing
