// Index pages from untrusted bytes are walked both ways, before and after keys are inserted into
// them and changed; and the same bytes, taken as a sequence of keys, are inserted into a fresh
// index whose order is then checked.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbf/dbase_file.h"
#include "dbf/index_file.h"
#include "platform/kernel/exception.h"
#include "platform/kernel/stream.h"

namespace {

// A table of one character field, built in memory, for the key layout.
std::unique_ptr<dbf::TDbaseFile> KeyTable(int keyLength) {
  std::vector<uint8_t> bytes(32 + 32 + 1, 0);
  bytes[0] = 0x03;
  bytes[8] = 65;
  bytes[10] = static_cast<uint8_t>(1 + keyLength);
  bytes[32] = 'K';
  bytes[32 + 11] = 'C';
  bytes[32 + 16] = static_cast<uint8_t>(keyLength);
  bytes[64] = 0x0D;
  auto stream = std::make_unique<rtl::TMemoryStream>();
  stream->Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  auto table = std::make_unique<dbf::TDbaseFile>(std::move(stream), "keys.dbf");
  table->ReadFieldInfos();
  return table;
}

// The file may change under an open index: keys are inserted into the foreign pages too, and
// the walk is made again over what the inserts left.
void WalkForeignIndex(const uint8_t* data, size_t size) {
  try {
    auto stream = std::make_unique<rtl::TMemoryStream>();
    stream->Write(data, static_cast<int64_t>(size));
    dbf::TIndexFile file(std::move(stream), "fuzz.ndx");
    dbf::TIndex index(file, false);
    for (int round = 0; round < 2; ++round) {
      index.First();
      for (int i = 0; i < 2000 && index.Next(); ++i) index.CurrentRecord();
      index.Last();
      for (int i = 0; i < 2000 && index.Prior(); ++i) index.CurrentRecord();
      index.CountEstimate();
      index.SequenceNumber();
      if (round == 1 || size == 0) break;
      const int keyLength = 1 + data[size - 1] % 24;
      auto table = KeyTable(keyLength);
      index.SetKeyField(*table, "K");
      std::string image(static_cast<size_t>(1 + keyLength), ' ');
      std::string changed = image;
      for (int n = 0; n < 60; ++n) {
        image[1] = static_cast<char>('A' + (n * 7) % 5);
        index.Insert(n, reinterpret_cast<const uint8_t*>(image.data()));
        if (n % 3 == 0) {
          changed[1] = static_cast<char>('A' + n % 4);
          index.Update(n, reinterpret_cast<const uint8_t*>(image.data()),
                       reinterpret_cast<const uint8_t*>(changed.data()));
        }
      }
    }
  } catch (const rtl::Exception&) {
  }
}

void InsertAndCheckOrder(const uint8_t* data, size_t size) {
  if (size < 2) return;
  const int keyLength = 1 + data[0] % 24;
  auto table = KeyTable(keyLength);
  dbf::TIndexFile file(std::make_unique<rtl::TMemoryStream>(), "fresh.ndx");
  dbf::TIndex index(file, true);
  index.SetKeyField(*table, "K");
  std::vector<std::string> keys;
  std::string image(static_cast<size_t>(1 + keyLength), ' ');
  for (size_t at = 1; at < size && keys.size() < 300; ++at) {
    // Small alphabet: many equal keys.
    image[1] = static_cast<char>('A' + data[at] % 4);
    image[static_cast<size_t>(keyLength)] = static_cast<char>('a' + (data[at] >> 4) % 3);
    keys.push_back(image.substr(1));
    index.Insert(static_cast<int64_t>(keys.size() - 1),
                 reinterpret_cast<const uint8_t*>(image.data()));
  }
  std::vector<int64_t> expected(keys.size());
  for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<int64_t>(i);
  std::stable_sort(expected.begin(), expected.end(), [&](int64_t a, int64_t b) {
    std::string ka = keys[static_cast<size_t>(a)], kb = keys[static_cast<size_t>(b)];
    for (char& c : ka) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (char& c : kb) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return ka < kb;
  });
  std::vector<int64_t> walked;
  index.First();
  while (index.Next()) walked.push_back(index.CurrentRecord());
  if (walked != expected) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WalkForeignIndex(data, size);
  InsertAndCheckOrder(data, size);
  return 0;
}
