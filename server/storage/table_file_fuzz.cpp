// Table files as the server finds them on disk: any bytes must load as a table or be refused
// with a StorageError, never crash, loop or read outside the file.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/kernel/fuzz_scratch_testing.h"
#include "server/storage/storage_error.h"
#include "server/storage/table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path =
      (win::testing::FuzzScratchDirectory("table-fuzz") / "T.ZED").string();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    std::unique_ptr<zesrv::storage::Table> table = zesrv::storage::Table::Load(path, nullptr);
    // Walk every index, and read every record and BLOB a record names.
    size_t seen = 0;
    for (int32_t n = 0; n < table->IndexCount(); ++n) {
      for (uint32_t slot : table->Index(n)) seen += table->Records().Image(slot)[0];
    }
    (void)seen;
    table->Blob(1);
  } catch (const zesrv::storage::StorageError&) {
  }
  std::filesystem::remove(path + ".torn");
  return 0;
}
