// The parts a data dictionary is made of: its files, its fields with their validity records, and
// the table of field types that fixes each field's stored length (indexes: index_descriptor.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace ze {

inline constexpr int32_t kMaxFieldNameLength = 31;
inline constexpr int32_t kMaxDescriptionLength = 63;
inline constexpr int32_t kMaxExtensionLength = 3;
inline constexpr int32_t kMaxPictureLength = 175;
inline constexpr int32_t kMaxTableNameLength = 31;
inline constexpr size_t kValidityValueSize = 256;

// File types.
inline constexpr uint8_t kFileTypeData = 0;
inline constexpr uint8_t kFileTypeIndex = 1;
inline constexpr uint8_t kFileTypeBlob = 2;

struct TzeFileDescriptor {
  int32_t number = 0;
  std::string description;  // at most 63 characters
  std::string extension;    // 1 to 3 name characters
  int32_t blockSize = 0;    // 4096, 8192, 16384 or 32768
  uint8_t type = kFileTypeData;

  bool operator==(const TzeFileDescriptor&) const = default;
};

// Low, high and default values of a field, each in the field's own stored form (its first
// `length` bytes are significant), and an edit picture.
struct TzeValidityDescriptor {
  bool hasLowValue = false;
  bool hasHighValue = false;
  bool hasDefaultValue = false;
  std::array<uint8_t, kValidityValueSize> lowValue{};
  std::array<uint8_t, kValidityValueSize> highValue{};
  std::array<uint8_t, kValidityValueSize> defaultValue{};
  std::string picture;  // at most 175 characters

  bool operator==(const TzeValidityDescriptor&) const = default;
};

struct TzeFieldDescriptor {
  int32_t number = 0;
  std::string name;         // at most 31 characters
  std::string description;  // at most 63 characters
  int32_t units = 0;
  int32_t decimals = 0;
  int32_t offset = 0;                               // in the record
  int32_t length = 0;                               // stored bytes
  std::unique_ptr<TzeValidityDescriptor> validity;  // nil when the field has none
  uint8_t type = 0;
  bool required = false;
};

// Field types and what they store:
//   0 Boolean (1)              9 auto-increment (4)        17 date and time (8)
//   1 character (1)           10 single (4)                18-24 BLOB reference (4): 18 bytes,
//   2 wide character (2)      11 double (8)                   19 memo, 20 formatted memo, 21 OLE,
//   3 byte (1)                12 extended (10)                22 graphic, 23 dBASE OLE, 24 typed
//   4 word (2)                13 whole 64-bit (8)          45 byte array (units)
//   5 32-bit word (4)         14 currency (8)              46, 47 length-byte string (units + 1)
//   6 8-bit integer (1)       15 date, day number (4)      48, 49 #0-ended string (units + 1)
//   7 16-bit integer (2)      16 time, seconds (4)         50 #0-ended wide string (units*2 + 2)
//   8 32-bit integer (4)
struct FieldTypeLayout {
  int32_t units = 0;     // as kept in the descriptor
  int32_t decimals = 0;  // as kept in the descriptor
  int64_t length = 0;    // stored length; for types 45-50 it follows units and may be out of range
};

// The units, decimals and stored length a field of `type` keeps. A type outside the table raises
// EzeException general 101 [type].
FieldTypeLayout FieldTypeSize(int32_t type, int32_t units, int32_t decimals);

}  // namespace ze
