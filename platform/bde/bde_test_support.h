// Helpers for the engine's tests: fixture tables opened through TTable, writable copies of them
// with bytes changed in place, and CRC-32 for checking long memos.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bde/engine.h"
#include "platform/bde/table.h"
#include "platform/testing/test_support.h"

namespace bde::testing {

inline std::filesystem::path ParadoxFixtures() {
  return testing_support::FixturesDir() / "paradox";
}

// A table of a directory, not yet open.
inline std::unique_ptr<TTable> TableOf(const std::filesystem::path& directory,
                                       const std::string& name) {
  auto table = std::make_unique<TTable>();
  table->SetDatabaseName(directory.string());
  table->SetTableName(name);
  return table;
}

// Copies the files of a fixture folder whose names start with `stem` (any case) into `to`.
inline void CopyFixture(const std::string& folder, const std::string& stem,
                        const std::filesystem::path& to) {
  for (const auto& entry : std::filesystem::directory_iterator(ParadoxFixtures() / folder)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > stem.size() && name[stem.size()] == '.' &&
        std::equal(stem.begin(), stem.end(), name.begin(),
                   [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
      std::filesystem::copy_file(entry.path(), to / name);
      std::filesystem::permissions(to / name, std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add);
    }
  }
}

// Overwrites bytes of a file at an offset.
inline void Poke(const std::filesystem::path& file, int64_t offset,
                 const std::vector<uint8_t>& bytes) {
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(offset);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void Truncate(const std::filesystem::path& file, uintmax_t size) {
  std::filesystem::resize_file(file, size);
}

inline uint32_t Crc32(std::string_view data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

}  // namespace bde::testing
