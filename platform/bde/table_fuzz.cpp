// TTable over untrusted files: the input is [u32 length of the table file][table file][memo
// file], written as FUZZ.DB and FUZZ.MB; the table is opened (password "123" in the session),
// every field of every record read as a value, and closed.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/bde/bde_notices.h"
#include "platform/bde/engine.h"
#include "platform/bde/px_format.h"
#include "platform/bde/table.h"
#include "platform/kernel/exception.h"

namespace {

const std::filesystem::path& WorkDirectory() {
  static const std::filesystem::path* dir = [] {
    // Every input is written to disk: memory-backed when the machine has such a place.
    std::error_code ec;
    const auto base =
        std::filesystem::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0
            ? std::filesystem::path("/dev/shm")
            : std::filesystem::temp_directory_path();
    auto* path = new std::filesystem::path(base / ("ze-table-fuzz-" + std::to_string(::getpid())));
    std::filesystem::create_directories(*path / "config");
    ::setenv("ZE_CONFIG_DIR", (*path / "config").c_str(), 1);
    bde::Session().AddPassword("123");
    // Notices about a table read anyway are part of the run, not of its output.
    bde::SetNoticeHandler([](const std::string&) {});
    std::atexit([] { std::filesystem::remove_all(WorkDirectory()); });
    return path;
  }();
  return *dir;
}

void WriteFile(const std::filesystem::path& file, const uint8_t* data, size_t size) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path& dir = WorkDirectory();
  if (size < 4) return 0;
  const size_t tableSize = std::min<size_t>(bde::px::LoadU32(data), size - 4);
  WriteFile(dir / "FUZZ.DB", data + 4, tableSize);
  WriteFile(dir / "FUZZ.MB", data + 4 + tableSize, size - 4 - tableSize);
  bde::TTable table;
  table.SetDatabaseName(dir.string());
  table.SetTableName("FUZZ.DB");
  try {
    table.Open();
    (void)table.RecordCount();
    for (table.First(); !table.Eof(); table.Next()) {
      for (const auto& field : table.Fields()) {
        try {
          (void)field->Value();
          (void)field->AsString();
        } catch (const rtl::Exception&) {
        }
      }
    }
    table.Last();
    table.Prior();
    table.Close();
  } catch (const rtl::Exception&) {
  }
  return 0;
}
