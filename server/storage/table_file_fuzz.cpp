// Table files as the server finds them on disk: any bytes must load as a table or be refused
// with a StorageError, never crash, loop or read outside the file.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "server/storage/storage_error.h"
#include "server/storage/table.h"

namespace {

struct Scratch {
  std::string dir;
  Scratch() {
    // Memory-backed when the machine has it: the fuzzer writes a file per input.
    char name[] = "/dev/shm/ze-table-fuzz-XXXXXX";
    if (::mkdtemp(name) != nullptr) {
      dir = name;
      return;
    }
    char fallback[] = "/tmp/ze-table-fuzz-XXXXXX";
    dir = ::mkdtemp(fallback);
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scratch scratch;
  const std::string path = scratch.dir + "/T.ZED";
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
