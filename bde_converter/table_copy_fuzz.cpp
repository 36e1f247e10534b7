// The converter's copy over untrusted Paradox files: the input is [u32 length of the table
// file][table file][memo file], written as FUZZ.DB and FUZZ.MB. The table is opened (password
// "123" in the session) and copied into a dataset whose fields take the table's field names with
// other types, chosen by the input's first byte, so that every value also goes through the
// conversions between field kinds.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bde_converter/table_copy.h"
#include "platform/bde/engine.h"
#include "platform/bde/px_format.h"
#include "platform/bde/table.h"
#include "platform/dataset/memory_dataset.h"
#include "platform/kernel/exception.h"

namespace {

const std::filesystem::path& WorkDirectory() {
  static const std::filesystem::path* dir = [] {
    std::error_code ec;
    const auto base =
        std::filesystem::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0
            ? std::filesystem::path("/dev/shm")
            : std::filesystem::temp_directory_path();
    auto* path = new std::filesystem::path(base / ("ze-copy-fuzz-" + std::to_string(::getpid())));
    std::filesystem::create_directories(*path / "config");
    ::setenv("ZE_CONFIG_DIR", (*path / "config").c_str(), 1);
    bde::Session().AddPassword("123");
    std::atexit([] { std::filesystem::remove_all(WorkDirectory()); });
    return path;
  }();
  return *dir;
}

void WriteFile(const std::filesystem::path& file, const uint8_t* data, size_t size) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// The kinds a target field may take, with the size a sized one gets.
struct TargetKind {
  db::TFieldType type;
  int size;
};
constexpr TargetKind kKinds[] = {
    {db::ftString, 8},   {db::ftSmallint, 0}, {db::ftInteger, 0}, {db::ftFloat, 0},
    {db::ftCurrency, 0}, {db::ftBCD, 4},      {db::ftDate, 0},    {db::ftTime, 0},
    {db::ftDateTime, 0}, {db::ftBoolean, 0},  {db::ftBytes, 6},   {db::ftMemo, 0},
    {db::ftString, 255}, {db::ftLargeint, 0}, {db::ftWord, 0},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path& dir = WorkDirectory();
  if (size < 5) return 0;
  const uint8_t shift = data[0];
  data += 1;
  size -= 1;
  const size_t tableSize = std::min<size_t>(bde::px::LoadU32(data), size - 4);
  WriteFile(dir / "FUZZ.DB", data + 4, tableSize);
  WriteFile(dir / "FUZZ.MB", data + 4 + tableSize, size - 4 - tableSize);
  bde::TTable source;
  source.SetDatabaseName(dir.string());
  source.SetTableName("FUZZ.DB");
  try {
    source.Open();
    db::TMemoryDataSet target;
    size_t i = shift;
    for (const auto& field : source.Fields()) {
      const TargetKind& kind = kKinds[i++ % std::size(kKinds)];
      try {
        target.FieldDefs().Add(field->FieldName(), kind.type, kind.size);
      } catch (const rtl::Exception&) {  // a name the dataset does not take twice
      }
    }
    target.Open();
    std::vector<std::string> unread;
    source.First();
    try {
      pradel::CopyRecords(source, "FUZZ.DB", target, nullptr, unread);
    } catch (const rtl::Exception&) {
    }
    source.Close();
  } catch (const rtl::Exception&) {
  }
  return 0;
}
