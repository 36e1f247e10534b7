/*
 * Turns the raw header bytes of a Paradox table into a PxHeader, refusing a file as not a table
 * (wrong file type or version) or as damaged (sizes and counts that contradict each other or run
 * past the header). ParseHeader checks the fixed part first, then takes the key and code page from
 * the version 4+ extension, then walks the field type list to give each field its size and offset,
 * and last reads the NUL-terminated field names. Both error helpers are declared [[noreturn]], so
 * any failed check ends the parse at that point.
 */
#include "platform/bde/px_header.h"

#include <cstring>

#include "platform/bde/bde_errors.h"
#include "platform/bde/px_format.h"

namespace bde::px {
namespace {

// Uppercase hex padded to an even number of digits: 0xC gives "0x0C", 0x100 gives "0x0100"; the
// do-while makes 0 come out as "0x00".
std::string Hex(uint32_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  if (text.size() % 2 != 0) text.insert(text.begin(), '0');
  return "0x" + text;
}

// The record bytes of a field whose size the type fixes; 0 for types sized by the size byte.
int FixedSize(uint8_t code) {
  switch (code) {
    case kLogical:
      return 1;
    case kShort:
      return 2;
    case kDate:
    case kLong:
    case kTime:
    case kAutoInc:
      return 4;
    case kCurrency:
    case kNumber:
    case kTimestamp:
      return 8;
    // Alpha, Bytes, the BLOB types and unknown codes land here; callers test for BCD before
    // calling, since its size byte is not a size.
    default:
      return 0;
  }
}

// One-based in messages: index 0 reads "field 1".
std::string FieldLabel(size_t index) { return "field " + std::to_string(index + 1); }

}  // namespace

void TableDamaged(const std::string& table, const std::string& detail) {
  EngineError(kDbiErrTableDamaged, "The Paradox table " + table + " is damaged: " + detail + ".");
}

void NotATable(const std::string& table, const std::string& detail) {
  EngineError(kDbiErrNotATable,
              table + " is not a Paradox table this engine reads: " + detail + ".");
}

int FieldRecordBytes(uint8_t code, uint8_t sizeByte) {
  // BCD must be tested first: FixedSize returns 0 for it, and the fallback would then take the
  // size byte, which holds its decimals.
  if (code == kBcd) return kBcdSize;
  const int fixed = FixedSize(code);
  return fixed != 0 ? fixed : sizeByte;
}

int PxHeader::BlockCapacity() const {
  // Integer division drops the remainder: 2 KiB blocks and 100-byte records give (2048 - 6) / 100
  // = 20. The guard covers a default-constructed header, whose record size is 0.
  return recordSize <= 0 ? 0 : (blockSize - kBlockHeaderSize) / recordSize;
}

size_t StoredHeaderSize(const uint8_t* data, size_t size) {
  // Only the stored value is returned, unchecked; ParseHeader judges it against the bytes it is
  // given.
  if (size < kFixedPartEnd) return 0;
  return LoadU16(data + kHeaderSize);
}

PxHeader ParseHeader(const uint8_t* data, size_t size, const std::string& table) {
  // Comes first because every read below, up to offset 0x57, depends on it.
  if (size < kFixedPartEnd) NotATable(table, "the file is too short for a table header");
  PxHeader h;
  h.fileType = data[kFileType];
  if (h.fileType != kFileKeyed && h.fileType != kFileUnkeyed)
    NotATable(table, "its file type is " + std::to_string(h.fileType));
  h.version = data[kVersion];
  if (h.version < 3 || h.version > kVersion7)
    NotATable(table, "its version byte is " + Hex(h.version));
  const bool extension = h.version >= kFirstVersionWithExtension;

  h.headerSize = LoadU16(data + kHeaderSize);
  // The stored header size must cover the fixed part, plus the extension up to 0x78 when there is
  // one, and the file must hold all of it, because the field list and name reads below index up to
  // headerSize.
  const size_t minimum = extension ? kExtensionEnd : kFixedPartEnd;
  if (static_cast<size_t>(h.headerSize) < minimum)
    TableDamaged(table, "its header size " + std::to_string(h.headerSize) + " is too small");
  if (size < static_cast<size_t>(h.headerSize))
    TableDamaged(table, "the file ends inside its header");
  const int blockKiB = data[kBlockSizeKiB];
  if (blockKiB < 1 || blockKiB > kMaxBlockSizeKiB)
    TableDamaged(table, "its block size code is " + std::to_string(blockKiB));
  h.blockSize = blockKiB * 1024;
  h.recordSize = LoadU16(data + kRecordSize);
  if (h.recordSize == 0) TableDamaged(table, "its record size is 0");
  // A record plus the 6-byte block header must fit one block, e.g. 1 KiB blocks allow records of
  // up to 1018 bytes; this also keeps BlockCapacity at least 1.
  if (h.recordSize > h.blockSize - kBlockHeaderSize)
    TableDamaged(table, "a record of " + std::to_string(h.recordSize) +
                            " bytes does not fit its blocks of " + std::to_string(h.blockSize));
  h.recordCount = LoadU32(data + kRecordCount);
  h.firstBlock = LoadU16(data + kFirstBlock);
  h.keyFieldCount = static_cast<int16_t>(LoadU16(data + kKeyFieldCount));
  h.autoIncrement = LoadU32(data + kAutoIncrement);
  if (LoadU16(data + kHeaderInUse) > h.headerSize)
    TableDamaged(table, "its header claims more bytes than it has");

  h.key = LoadU32(data + kKeyOld);
  if (extension) {
    // In extension tables the old key slot may hold the FF00FF00 marker, and the key is then at
    // 0x5C. codePage stays 0 for earlier versions.
    if (h.key == kKeyElsewhere) h.key = LoadU32(data + kKeyNew);
    h.codePage = LoadU16(data + kCodePage);
  }

  // Read as signed, so a stored count above 0x7FFF turns negative and fails the range check.
  const int count = static_cast<int16_t>(LoadU16(data + kFieldCount));
  if (count < 1 || count > kMaxFieldCount)
    TableDamaged(table, "its field count is " + std::to_string(count));
  const size_t n = static_cast<size_t>(count);
  const size_t headerSize = static_cast<size_t>(h.headerSize);
  const size_t types = extension ? kExtensionEnd : kFixedPartEnd;
  // The type list (2 bytes per field), the table-name pointer (4) and the field-name pointers (4
  // per field) come first, then the table name. Version 5 with 3 fields: 120 + 6 + 4 + 12 = 142,
  // and the names start at 142 + 79 = 221.
  const size_t tableName = types + 2 * n + 4 + 4 * n;
  const size_t names = tableName + static_cast<size_t>(h.version == kVersion7 ? kTableNameLength7
                                                                              : kTableNameLength);
  // With this check the type reads stay inside the header, and the name loop can bound every
  // search by headerSize.
  if (names > headerSize) TableDamaged(table, "its field list runs past its header");

  h.fields.resize(n);
  int offset = 0;
  for (size_t i = 0; i < n; ++i) {
    PxField& f = h.fields[i];
    f.code = data[types + 2 * i];
    f.sizeByte = data[types + 2 * i + 1];
    if (f.code == kBcd) {
      if (f.sizeByte > kMaxBcdDecimals)
        TableDamaged(table, FieldLabel(i) + " is a BCD field with " + std::to_string(f.sizeByte) +
                                " decimals");
      f.size = kBcdSize;
    } else if (const int fixed = FixedSize(f.code); fixed != 0) {
      // Fixed-size types must also store that size in their size byte.
      if (f.sizeByte != fixed)
        TableDamaged(table, FieldLabel(i) + " of type " + Hex(f.code) + " has size " +
                                std::to_string(f.sizeByte));
      f.size = fixed;
    } else {
      // A BLOB field needs room for its 10-byte descriptor, so its leader is sizeByte - 10 bytes,
      // possibly none; other variable types need at least 1 byte.
      const int least = IsBlobCode(f.code) ? kBlobDescriptorSize : 1;
      if (f.sizeByte < least)
        TableDamaged(table, FieldLabel(i) + " of type " + Hex(f.code) + " has size " +
                                std::to_string(f.sizeByte));
      f.size = f.sizeByte;
    }
    // Offsets accumulate in declaration order, so the fields lie back to back and their sum must
    // equal the record size.
    f.offset = offset;
    offset += f.size;
  }
  if (offset != h.recordSize)
    TableDamaged(table, "its fields take " + std::to_string(offset) + " bytes, its records " +
                            std::to_string(h.recordSize));

  size_t at = names;
  for (size_t i = 0; i < n; ++i) {
    // at never passes headerSize, because each name found ends inside it; once at reaches
    // headerSize the search length is 0 and the missing name counts as damage.
    const void* end = std::memchr(data + at, 0, headerSize - at);
    if (end == nullptr) TableDamaged(table, "its field names run past its header");
    const size_t length = static_cast<size_t>(static_cast<const uint8_t*>(end) - (data + at));
    h.fields[i].storedName.assign(reinterpret_cast<const char*>(data + at), length);
    // Steps past the NUL to the next name.
    at += length + 1;
  }
  return h;
}

}  // namespace bde::px
