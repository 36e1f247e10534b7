// The on-disk layout of Paradox tables (.DB) and their BLOB files (.MB), as far as reading the
// fields and records of a table needs it. Offsets are from the start of the file, or of the block
// where stated. Everything that is not user data is little-endian; values inside records are
// big-endian with a sign adjustment (px_values.h).
//
// .DB header, fixed part (every version):
//   00 u16  record size (sum of the field sizes)      04 u8   file type (0 keyed, 2 unkeyed table)
//   02 u16  header size; data block 1 starts here     05 u8   block size in KiB
//   06 u32  record count                              0C u16  data blocks in the file
//   0E u16  first block of the record chain (0 when empty)
//   21 u16  field count                               23 u16  key field count
//   25 u32  encryption key (FF00FF00 in version 4+ tables: the key is then at 5C)
//   29 u8   sort order                                39 u8   version (3 .. 12)
//   49 u32  auto-increment counter                    51 u16  header bytes in use
// Extension of version 4+ data files (version byte >= 5):
//   58 u16  0x0100 + version (twice)    5C u32  encryption key    64 u16  field count + 1
//   66 u16  offset of the field numbers - 0x58                   6A u16  code page
// Variable part, without gaps: field types (n x [u8 type, u8 size]), table-name pointer (u32),
// field-name pointers (n x u32), table name (79 bytes; 261 in version 12), field names
// (n NUL-terminated texts), then in version 4+ the field numbers and the sort-order name.
//
// Data block (block N at header size + (N - 1) x block size):
//   0 u16  next block of the chain, 0 = last      2 u16  previous block
//   4 i16  offset of the last record from byte 6; -record size when the block holds none
//   6 ...  the records, back to back
//
// .MB file: 4096-byte units; every block starts [u8 type, u16 length in units].
//   type 0  the file header (unit 0)
//   type 2  one BLOB:   03 u32 length, 07 u16 modification number, 09 the data
//   type 3  up to 64 small BLOBs: slot i at 0C + 5i = [u8 start / 16, u8 chunks of 16 bytes,
//           u16 modification number, u8 bytes used in the last chunk]
//   type 4  free space
// A BLOB field in a record is a leader (the data's first bytes) and a 10-byte descriptor:
//   +0 u32 reference (offset in the .MB | slot index in the low byte)  +4 u32 length  +8 u16 mod
#pragma once

#include <bit>
#include <cstdint>

namespace bde::px {

// ----- Byte order

inline uint16_t LoadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t LoadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void StoreU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// Big-endian: the byte order of values inside records.
inline uint16_t LoadBE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t LoadBE32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
inline uint64_t LoadBE64(const uint8_t* p) {
  return (static_cast<uint64_t>(LoadBE32(p)) << 32) | LoadBE32(p + 4);
}
inline void StoreBE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void StoreBE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
inline void StoreBE64(uint8_t* p, uint64_t v) {
  StoreBE32(p, static_cast<uint32_t>(v >> 32));
  StoreBE32(p + 4, static_cast<uint32_t>(v));
}

// ----- .DB header

constexpr int kRecordSize = 0x00;
constexpr int kHeaderSize = 0x02;
constexpr int kFileType = 0x04;
constexpr int kBlockSizeKiB = 0x05;
constexpr int kRecordCount = 0x06;
constexpr int kBlocksInUse = 0x0A;
constexpr int kBlocksInFile = 0x0C;
constexpr int kFirstBlock = 0x0E;
constexpr int kLastBlock = 0x10;
constexpr int kFieldCount = 0x21;
constexpr int kKeyFieldCount = 0x23;
constexpr int kKeyOld = 0x25;
constexpr int kSortOrder = 0x29;
constexpr int kVersion = 0x39;
constexpr int kMaxBlocks = 0x3A;
constexpr int kUnknown3E = 0x3E;
constexpr int kAutoIncrement = 0x49;
constexpr int kHeaderInUse = 0x51;
constexpr int kDbMarker56 = 0x56;
constexpr int kFixedPartEnd = 0x58;
// Extension of version 4+ data files.
constexpr int kExtVersion1 = 0x58;
constexpr int kExtVersion2 = 0x5A;
constexpr int kKeyNew = 0x5C;
constexpr int kFieldCountPlusOne = 0x64;
constexpr int kFieldNumbersFrom58 = 0x66;
constexpr int kCodePage = 0x6A;
constexpr int kExtFlags6C = 0x6C;
constexpr int kExtensionEnd = 0x78;

constexpr uint8_t kFileKeyed = 0;
constexpr uint8_t kFileUnkeyed = 2;
constexpr uint32_t kKeyElsewhere = 0xFF00FF00;  // at 0x25 of a version 4+ table
constexpr uint8_t kFirstVersionWithExtension = 5;
constexpr uint8_t kVersion7 = 12;  // its table name is 261 bytes long
constexpr int kTableNameLength = 79;
constexpr int kTableNameLength7 = 261;
constexpr int kMaxBlockSizeKiB = 32;
constexpr int kMaxFieldCount = 255;

// Field type codes and the record bytes of the fixed-size ones.
enum FieldCode : uint8_t {
  kAlpha = 0x01,
  kDate = 0x02,
  kShort = 0x03,
  kLong = 0x04,
  kCurrency = 0x05,
  kNumber = 0x06,
  kLogical = 0x09,
  kMemo = 0x0C,
  kBinaryBlob = 0x0D,
  kFormattedMemo = 0x0E,
  kOle = 0x0F,
  kGraphic = 0x10,
  kTime = 0x14,
  kTimestamp = 0x15,
  kAutoInc = 0x16,
  kBcd = 0x17,
  kBytes = 0x18,
};
constexpr int kBcdSize = 17;  // whatever the size byte (there: the decimals) says
constexpr int kMaxBcdDecimals = 32;
constexpr int kBlobDescriptorSize = 10;

inline bool IsBlobCode(uint8_t code) { return code >= kMemo && code <= kGraphic; }

// ----- Data blocks

constexpr int kBlockNext = 0;
constexpr int kBlockPrevious = 2;
constexpr int kBlockLastOffset = 4;
constexpr int kBlockHeaderSize = 6;

// ----- .MB file

constexpr int kMbUnit = 4096;
constexpr int kMbBlockType = 0;
constexpr int kMbBlockUnits = 1;
constexpr uint8_t kMbHeaderBlock = 0;
constexpr uint8_t kMbSingleBlob = 2;
constexpr uint8_t kMbSubAllocated = 3;
constexpr uint8_t kMbFree = 4;
// Single-BLOB block.
constexpr int kMbBlobLength = 3;
constexpr int kMbBlobModification = 7;
constexpr int kMbBlobData = 9;
constexpr uint8_t kMbSingleBlobIndex = 0xFF;
// Sub-allocated block.
constexpr int kMbSlotTable = 0x0C;
constexpr int kMbSlotSize = 5;
constexpr int kMbSlotCount = 64;
constexpr int kMbChunk = 16;
constexpr int kMbFirstDataChunk = 0x15;  // the data area starts at 0x150
constexpr int kMbSlotStart = 0;
constexpr int kMbSlotChunks = 1;
constexpr int kMbSlotModification = 2;
constexpr int kMbSlotLastBytes = 4;
// BLOB descriptor at the end of the field in the record.
constexpr int kBlobRef = 0;
constexpr int kBlobLength = 4;
constexpr int kBlobModification = 8;
// Graphic and OLE data start with [u32 tag, u32 length - 8].
constexpr int kGraphicPrefixSize = 8;

// ----- Encryption: 256-byte chunks

constexpr int kCipherChunk = 256;

}  // namespace bde::px
