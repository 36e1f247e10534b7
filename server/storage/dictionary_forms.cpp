#include "server/storage/dictionary_forms.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "platform/kernel/stream.h"
#include "server/storage/storage_error.h"
#include "zeclient/base/filer.h"
#include "zeclient/base/validators.h"

namespace zesrv::storage {
namespace {

std::vector<uint8_t> StreamOf(ze::TzeDataDictionary& dictionary) {
  rtl::TMemoryStream out;
  dictionary.WriteToStream(out);
  return std::vector<uint8_t>(out.Memory(), out.Memory() + out.Size());
}

void ReadInto(ze::TzeDataDictionary& dictionary, std::span<const uint8_t> stream) {
  rtl::TMemoryStream in;
  in.WriteBuffer(stream.data(), static_cast<int64_t>(stream.size()));
  in.SetPosition(0);
  dictionary.ReadFromStream(in);
}

// The indexes from 1 on, with their count in front, exactly as the dictionary's writer puts them
// at the end of its stream form.
std::vector<uint8_t> IndexTail(const ze::TzeDataDictionary& dictionary, int32_t skip) {
  rtl::TMemoryStream out;
  ze::FilerWriter writer(out);
  writer.WriteInteger(dictionary.IndexCount() - (skip > 0 ? 1 : 0));
  for (int32_t j = 1; j < dictionary.IndexCount(); ++j) {
    if (j != skip) ze::WriteIndexToStream(writer, dictionary.GetIndexDescriptor(j));
  }
  writer.FlushBuffer();
  return std::vector<uint8_t>(out.Memory(), out.Memory() + out.Size());
}

// A table's dictionary names its data file and may name a BLOB file and index files: never more
// files than it can have indexes, and those two.
constexpr int32_t kMostFiles = ze::kMaxIndexes + 2;

// The head of a stream form, up to its field count: whether the dictionary can be kept at all.
void CheckShape(rtl::TStream& in) {
  ze::FilerReader reader(in);
  reader.ReadBoolean();
  const int32_t files = reader.ReadInteger();
  if (files < 1 || files > kMostFiles)
    throw std::invalid_argument("a dictionary of " + std::to_string(files) + " files");
  int32_t blockSize = 0;
  for (int32_t n = 0; n < files; ++n) {
    reader.ReadString();
    reader.ReadString();
    const int32_t size = reader.ReadInteger();
    reader.ReadInteger();
    if (n == 0) blockSize = size;
  }
  if (!ze::IsValidBlockSize(blockSize))
    throw std::invalid_argument("a block size of " + std::to_string(blockSize));
  const int32_t fields = reader.ReadInteger();
  if (fields < 1 || fields > MostFieldsInARecord(blockSize))
    throw std::invalid_argument(std::to_string(fields) + " fields, more than a record of " +
                                std::to_string(blockSize) + "-byte blocks holds");
}

}  // namespace

int32_t MostFieldsInARecord(int32_t blockSize) {
  const int64_t room = int64_t{blockSize} - ze::kBlockOverhead;
  if (room <= 0) return 0;
  // n bytes and (n + 7) / 8 bitmap bytes: n + (n + 7) / 8 <= room.
  int64_t n = room * 8 / 9;
  while (n + (n + 7) / 8 > room) --n;
  while (n + 1 + (n + 8) / 8 <= room) ++n;
  return static_cast<int32_t>(n);
}

std::vector<uint8_t> CanonicalDictionary(std::span<const uint8_t> stream) {
  try {
    rtl::TMemoryStream in;
    in.WriteBuffer(stream.data(), static_cast<int64_t>(stream.size()));
    in.SetPosition(0);
    CheckShape(in);
    in.SetPosition(0);
    ze::TzeDataDictionary sent;
    sent.ReadFromStream(in);
    ze::TzeDataDictionary kept;
    kept.Assign(sent);
    return StreamOf(kept);  // checks it first
  } catch (const std::exception& e) {
    throw StorageError(codes::kInvalidCreate, std::string("the dictionary is refused: ") + e.what());
  }
}

std::unique_ptr<ze::TzeDataDictionary> ParseDictionary(std::span<const uint8_t> stream,
                                                       const std::string& table) {
  auto dictionary = std::make_unique<ze::TzeDataDictionary>();
  try {
    ReadInto(*dictionary, stream);  // field lengths are held to their types there
    dictionary->CheckValid();
  } catch (const std::exception& e) {
    throw StorageError(codes::kDictionaryCorrupt,
                       (table.empty() ? std::string("the table") : table) +
                           ": the dictionary is damaged: " + e.what());
  }
  return dictionary;
}

std::vector<uint8_t> DictionaryWithIndex(const ze::TzeDataDictionary& dictionary,
                                         const ze::TzeIndexDescriptor& index) {
  try {
    ze::TzeDataDictionary grown;
    grown.Assign(dictionary);
    if (index.IsUserDefined()) {
      grown.AddUserIndex(index.name, index.description, index.file, index.keyLength,
                         index.duplicates, index.ascending, index.caseInsensitive);
    } else {
      if (index.fieldCount < 1 || index.fieldCount > ze::kMaxKeyFields)
        throw std::invalid_argument("an index has 1 to 16 key fields");
      grown.AddIndex(index.name, index.description, index.file, index.fieldCount,
                     std::span<const int32_t>(index.fieldNumbers.data(),
                                              static_cast<size_t>(index.fieldCount)),
                     index.duplicates, index.ascending, index.caseInsensitive);
    }
    return StreamOf(grown);
  } catch (const StorageError&) {
    throw;
  } catch (const std::exception& e) {
    throw StorageError(codes::kInvalidIndex, std::string("the index is refused: ") + e.what());
  }
}

std::vector<uint8_t> DictionaryWithoutIndex(const ze::TzeDataDictionary& dictionary,
                                            int32_t number) {
  // The stream form up to the index count is the same with or without the index; only the tail
  // of indexes differs.
  ze::TzeDataDictionary copy;
  copy.Assign(dictionary);
  std::vector<uint8_t> stream = StreamOf(copy);
  const std::vector<uint8_t> full = IndexTail(dictionary, 0);
  const std::vector<uint8_t> shorter = IndexTail(dictionary, number);
  if (full.size() > stream.size() ||
      !std::equal(full.begin(), full.end(), stream.end() - static_cast<ptrdiff_t>(full.size())))
    throw StorageError(codes::kDictionaryCorrupt, "the dictionary's indexes cannot be told apart");
  stream.resize(stream.size() - full.size());
  stream.insert(stream.end(), shorter.begin(), shorter.end());
  ParseDictionary(stream);  // the result must read back as a dictionary
  return stream;
}

}  // namespace zesrv::storage
