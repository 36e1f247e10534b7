// Table files whose checksums are right: the bytes are taken as a table file, and before it is
// loaded the harness makes the head say what a sound file would (magic, version, header size, the
// dictionary's length where a dictionary can be read) and puts the right CRC-32 behind the header,
// the dictionary and every change. So mutations get past the checks that guard the file and reach
// what lies behind them: the dictionary, the replay of the changes and the key indexes. Whatever
// the bytes, the table loads or is refused with a StorageError; it never crashes, loops or reads
// outside the file. (table_file_fuzz takes the bytes as they are, checksums and all.)
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/kernel/fuzz_scratch_testing.h"
#include "platform/kernel/stream.h"
#include "server/storage/crc32.h"
#include "server/storage/storage_error.h"
#include "server/storage/table.h"
#include "zeclient/base/data_dictionary.h"
#include "zeclient/base/le_bytes.h"

namespace {

using zesrv::storage::Crc32;
using zesrv::storage::kChangeOverhead;
using zesrv::storage::kTableHeaderSize;

// How many bytes from `at` a dictionary's stream form takes; 0 when none can be read there.
size_t DictionaryLength(const std::vector<uint8_t>& file, size_t at) {
  rtl::TMemoryStream stream;
  stream.WriteBuffer(file.data() + at, static_cast<int64_t>(file.size() - at));
  stream.SetPosition(0);
  try {
    ze::TzeDataDictionary dictionary;
    dictionary.ReadFromStream(stream);
  } catch (const std::exception&) {
    return 0;
  }
  return static_cast<size_t>(stream.Position());
}

// The file as a sound one would have its head and checksums (layout in table_file.h).
void MendChecksums(std::vector<uint8_t>& file) {
  if (file.size() < kTableHeaderSize) return;
  std::memcpy(file.data(), "ZEDTABLE", 8);
  ze::StoreU32(&file[8], 1);
  ze::StoreU32(&file[12], kTableHeaderSize);
  if (const size_t length = DictionaryLength(file, kTableHeaderSize))
    ze::StoreU32(&file[16], static_cast<uint32_t>(length));
  const uint64_t dictionary = ze::LoadU32(&file[16]);
  if (kTableHeaderSize + dictionary <= file.size())
    ze::StoreU32(&file[20], Crc32(file.data() + kTableHeaderSize, dictionary));
  ze::StoreU32(&file[60], Crc32(file.data(), 60));
  // Each change: u32 N, then N bytes (kind, transaction, body), then the CRC of all before it.
  uint64_t at = kTableHeaderSize + dictionary;
  while (at + kChangeOverhead <= file.size()) {
    const uint64_t n = ze::LoadU32(&file[at]);
    if (n < 5 || at + 8 + n > file.size()) break;  // what follows is a torn tail
    ze::StoreU32(&file[at + 4 + n], Crc32(file.data() + at, 4 + n));
    at += 8 + n;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path =
      (win::testing::FuzzScratchDirectory("table-replay-fuzz") / "T.ZED").string();
  std::vector<uint8_t> file(data, data + size);
  MendChecksums(file);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  try {
    std::unique_ptr<zesrv::storage::Table> table = zesrv::storage::Table::Load(path, nullptr);
    // Every index in its order, every record's bytes, and the BLOBs the records hold.
    size_t seen = 0;
    for (int32_t n = 0; n < table->IndexCount(); ++n) {
      for (uint32_t slot : table->Index(n)) {
        const uint8_t* image = table->Records().Image(slot);
        for (size_t i = 0; i < table->RecordSize(); ++i) seen += image[i];
      }
    }
    // Searches by the key of the first records, whole and in part, as a cursor's key search
    // asks: by the record itself and by the key built from it.
    for (int32_t n = 1; n < table->IndexCount(); ++n) {
      const zesrv::storage::TableIndex& index = table->Index(n);
      const zesrv::storage::KeyLayout& layout = index.Layout();
      std::vector<uint8_t> key(static_cast<size_t>(layout.KeyLength()));
      int probes = 0;
      for (uint32_t slot : index) {
        if (++probes > 4) break;
        const uint8_t* image = table->Records().Image(slot);
        layout.BuildKey(image, 0, key.data());
        for (int32_t fields = 0; fields <= layout.FieldCount(); ++fields) {
          for (const int32_t partial : {0, 2}) {
            for (const zesrv::storage::KeySource source :
                 {zesrv::storage::KeySource{image, false},
                  zesrv::storage::KeySource{key.data(), true}}) {
              const zesrv::storage::IndexProbe probe = index.Probe(source, fields, partial);
              seen += std::distance(index.LowerBound(probe), index.UpperBound(probe));
            }
          }
        }
      }
    }
    for (uint32_t number = 1; number <= 4; ++number) {
      if (const std::vector<uint8_t>* blob = table->Blob(number)) seen += blob->size();
    }
    (void)seen;
  } catch (const zesrv::storage::StorageError&) {
  }
  std::filesystem::remove(path + ".torn");
  std::filesystem::remove(path);
  return 0;
}
