// The data dictionary as a table keeps it: always in the canonical stream form, the one the
// client's own writer produces, so a dictionary sent to create a table comes back byte for byte.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "zeclient/base/data_dictionary.h"

namespace zesrv::storage {

// A dictionary sent by a client, checked and rebuilt through the dictionary's own add operations
// (field lengths and offsets follow from the types, key lengths from the fields) and written
// again. Raises StorageError (invalid table create request) for one the server cannot keep. Its
// head is looked at first: more fields than a record of its block size can hold (every field
// takes a byte at least, and a bit of the null bitmap), or more files than a table can use, are
// refused before a single field is read. The work is linear in the size of the stream.
std::vector<uint8_t> CanonicalDictionary(std::span<const uint8_t> stream);

// The most fields a record of this block size holds (every field takes a byte and a bitmap bit).
int32_t MostFieldsInARecord(int32_t blockSize);

// The dictionary of a table file. Raises StorageError (dictionary corrupt) naming the table (its
// file's path) for one that cannot be read or whose field lengths do not fit their types.
std::unique_ptr<ze::TzeDataDictionary> ParseDictionary(std::span<const uint8_t> stream,
                                                       const std::string& table = {});

// The stream form of `dictionary` with one more index. Raises StorageError (invalid index create
// request) for a descriptor the dictionary refuses.
std::vector<uint8_t> DictionaryWithIndex(const ze::TzeDataDictionary& dictionary,
                                         const ze::TzeIndexDescriptor& index);
// The stream form of `dictionary` without index `number` (1 .. IndexCount - 1); the indexes after
// it move down by one.
std::vector<uint8_t> DictionaryWithoutIndex(const ze::TzeDataDictionary& dictionary,
                                            int32_t number);

}  // namespace zesrv::storage
