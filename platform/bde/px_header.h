// The header of a Paradox table file: what the table is (its fields, record size, blocks, key and
// code page), read from the header bytes and checked before anything else of the file is trusted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bde::px {

struct PxField {
  std::string storedName;  // as stored, in the table's code page
  uint8_t code = 0;        // FieldCode, or a code this reader does not know
  uint8_t sizeByte = 0;    // the stored size byte (for BCD: the decimals)
  int size = 0;            // bytes in the record
  int offset = 0;          // from the start of the record
};

struct PxHeader {
  int recordSize = 0;
  int headerSize = 0;
  int blockSize = 0;  // bytes
  uint8_t fileType = 0;
  uint8_t version = 0;
  uint32_t recordCount = 0;
  int firstBlock = 0;
  int keyFieldCount = 0;
  uint32_t key = 0;  // 0: not encrypted
  int codePage = 0;  // 0: the header names none (version 3 tables)
  uint32_t autoIncrement = 0;
  std::vector<PxField> fields;

  bool Encrypted() const { return key != 0; }
  // Records a data block can hold.
  int BlockCapacity() const;
};

// Reads the header from its bytes: `size` is what the file holds from offset 0 up to the stored
// header size (less when the file is shorter). Raises EDBEngineError naming `table` for a file
// that is not a table this reader knows, or a header that contradicts itself.
PxHeader ParseHeader(const uint8_t* data, size_t size, const std::string& table);

// The number of header bytes a caller must offer ParseHeader: the stored header size, or 0 when
// even the fixed part is missing (the caller passes what it has and gets the error).
size_t StoredHeaderSize(const uint8_t* data, size_t size);

// The bytes a field of this type takes in a record: what the type fixes (17 for BCD, whose size
// byte holds its decimals), else the size byte.
int FieldRecordBytes(uint8_t code, uint8_t sizeByte);

// Errors about a table's files; the message names the table and says what is wrong with it.
[[noreturn]] void TableDamaged(const std::string& table, const std::string& detail);
[[noreturn]] void NotATable(const std::string& table, const std::string& detail);

}  // namespace bde::px
