// What the fuzz targets that open a Paradox table from their input share: a work directory of the
// process's own, with a configuration directory in it and password "123" in the engine's session,
// and the input written into it as a table and its memo file.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/bde/engine.h"
#include "platform/bde/px_format.h"

namespace bde::fuzzing {

inline constexpr char kTableName[] = "FUZZ.DB";

// Made on first use and removed when the process ends. Every input is written to disk: to a
// memory-backed place when the machine has one.
inline const std::filesystem::path& WorkDirectory() {
  static const std::filesystem::path* dir = [] {
    std::error_code ec;
    const auto base =
        std::filesystem::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0
            ? std::filesystem::path("/dev/shm")
            : std::filesystem::temp_directory_path();
    auto* path = new std::filesystem::path(base / ("ze-table-fuzz-" + std::to_string(::getpid())));
    std::filesystem::create_directories(*path / "config");
    ::setenv("ZE_CONFIG_DIR", (*path / "config").c_str(), 1);
    Session().AddPassword("123");
    std::atexit([] { std::filesystem::remove_all(WorkDirectory()); });
    return path;
  }();
  return *dir;
}

inline void WriteFile(const std::filesystem::path& file, const uint8_t* data, size_t size) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Writes an input [u32 length of the table file][table file][memo file] as FUZZ.DB and FUZZ.MB
// in the work directory. False for an input too short to hold the length.
inline bool WriteTableFiles(const uint8_t* data, size_t size) {
  if (size < 4) return false;
  const std::filesystem::path& dir = WorkDirectory();
  const size_t tableSize = std::min<size_t>(px::LoadU32(data), size - 4);
  WriteFile(dir / kTableName, data + 4, tableSize);
  WriteFile(dir / "FUZZ.MB", data + 4 + tableSize, size - 4 - tableSize);
  return true;
}

}  // namespace bde::fuzzing
