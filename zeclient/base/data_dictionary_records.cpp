// Record buffers and keys laid out by a data dictionary.
#include <algorithm>
#include <cstring>

#include "zeclient/base/bits.h"
#include "zeclient/base/data_dictionary.h"
#include "zeclient/base/exceptions.h"

namespace ze {
namespace {

// Parameter positions named by general 114.
constexpr int32_t kKeyLengthParameter = 2;
constexpr int32_t kFieldCountParameter = 3;
constexpr int32_t kKeyFieldParameter = 4;

// Null flags of a key: one byte for up to 8 key fields, two for 9 to 16, at the key's end.
int32_t KeyFlagBytes(int32_t fieldCount) { return fieldCount > 0 ? (fieldCount + 7) / 8 : 0; }

}  // namespace

// ---- record buffers -------------------------------------------------------------------------

void TzeDataDictionary::InitRecord(uint8_t* buffer) const {
  if (buffer == nullptr || fields_.empty()) return;
  std::memset(buffer, 0, static_cast<size_t>(GetRecordLength()));
  // The bitmap starts at RecordLength, right after the last field; for ID (4 bytes) and NAME (11
  // bytes) it is byte 15.
  SetAllBits(buffer + recordLength_, FieldCount());
}

bool TzeDataDictionary::GetRecordField(int32_t field, const uint8_t* buffer, void* value) const {
  // Looked up before the buffer test, so a bad field number raises general 96 even when buffer is
  // null.
  const TzeFieldDescriptor& f = GetFieldDescriptor(field);
  if (buffer == nullptr) return true;
  const bool null = IsBitSet(buffer + recordLength_, field);
  if (!null && value != nullptr) {
    // Copies the whole stored length: value must have room for f.length bytes, e.g. 11 for a type
    // 46 field of 10 units.
    std::memcpy(value, buffer + f.offset, static_cast<size_t>(f.length));
  }
  return null;
}

bool TzeDataDictionary::GetRecordField(int32_t field, const uint8_t* buffer,
                                       std::span<uint8_t> value) const {
  const TzeFieldDescriptor& f = GetFieldDescriptor(field);
  if (buffer == nullptr) return true;
  const bool null = IsBitSet(buffer + recordLength_, field);
  if (!null) {
    // An 11-byte NAME into a 4-byte span gives its first 4 bytes; a 4-byte ID into 8 bytes gives
    // the 4 bytes, then 4 zeros.
    const size_t n = std::min(value.size(), static_cast<size_t>(f.length));
    std::copy_n(buffer + f.offset, n, value.begin());
    std::fill(value.begin() + static_cast<std::ptrdiff_t>(n), value.end(), uint8_t{0});
  }
  return null;
}

bool TzeDataDictionary::IsRecordFieldNull(int32_t field, const uint8_t* buffer) const {
  // With a null value, GetRecordField only tests the bitmap and copies nothing.
  return GetRecordField(field, buffer, nullptr);
}

void TzeDataDictionary::SetRecordField(int32_t field, uint8_t* buffer, const void* value) const {
  const TzeFieldDescriptor& f = GetFieldDescriptor(field);
  if (buffer == nullptr) return;
  // Goes through SetRecordFieldNull so the field's bytes are zeroed as well as flagged.
  if (value == nullptr) {
    SetRecordFieldNull(field, buffer, true);
    return;
  }
  std::memcpy(buffer + f.offset, value, static_cast<size_t>(f.length));
  ClearBit(buffer + recordLength_, field);
}

void TzeDataDictionary::SetRecordField(int32_t field, uint8_t* buffer,
                                       std::span<const uint8_t> value) const {
  const TzeFieldDescriptor& f = GetFieldDescriptor(field);
  if (buffer == nullptr) return;
  const size_t length = static_cast<size_t>(f.length);
  const size_t n = std::min(value.size(), length);
  std::copy_n(value.begin(), n, buffer + f.offset);
  // n never exceeds length; a 2-byte source into the 4-byte ID zeroes bytes 2 and 3.
  std::fill_n(buffer + f.offset + n, length - n, uint8_t{0});
  // Even an empty span marks the field not null, leaving it all zeros.
  ClearBit(buffer + recordLength_, field);
}

void TzeDataDictionary::SetRecordFieldNull(int32_t field, uint8_t* buffer, bool null) const {
  const TzeFieldDescriptor& f = GetFieldDescriptor(field);
  if (buffer == nullptr) return;
  std::memset(buffer + f.offset, 0, static_cast<size_t>(f.length));
  if (null) {
    SetBit(buffer + recordLength_, field);
  } else {
    ClearBit(buffer + recordLength_, field);
  }
}

// ---- keys -----------------------------------------------------------------------------------

// The flags sit at the key's last one or two bytes: a key shorter than that, or a field count the
// descriptors have no room for, would put them outside the key.
void TzeDataDictionary::CheckKeyLayout(int32_t keyLength, int32_t fieldCount) const {
  // Counts outside -1..16 raise general 114 naming parameter 3.
  if (fieldCount < kUserDefinedKey || fieldCount > kMaxKeyFields) {
    RaiseInvalidParameter(kFieldCountParameter);
  }
  // Nine key fields need two flag bytes, so length 1 is refused; a user-defined key needs none,
  // yet a negative length is still refused.
  if (keyLength < KeyFlagBytes(fieldCount)) RaiseInvalidParameter(kKeyLengthParameter);
}

void TzeDataDictionary::InitKey(uint8_t* key, int32_t keyLength, int32_t fieldCount) const {
  // Checked before the null-key test, so a bad layout raises even when key is null.
  CheckKeyLayout(keyLength, fieldCount);
  if (key == nullptr) return;
  std::memset(key, 0, static_cast<size_t>(keyLength));
  const int32_t flagBytes = KeyFlagBytes(fieldCount);
  // Flag bytes are set whole, so unused bits stay set: 12 fields give 0xFF 0xFF.
  std::memset(key + keyLength - flagBytes, 0xFF, static_cast<size_t>(flagBytes));
}

void TzeDataDictionary::ClearKeyFieldNull(uint8_t* key, int32_t keyLength, int32_t fieldCount,
                                          int32_t i) const {
  CheckKeyLayout(keyLength, fieldCount);
  // With fieldCount -1 no i passes, so a user-defined key always raises here.
  if (i < 0 || i >= fieldCount) RaiseInvalidParameter(kKeyFieldParameter);
  if (key == nullptr) return;
  // Bits count from the first flag byte: with 12 fields and length 8, field 9 is bit 1 of byte 7,
  // giving 0xFD.
  ClearBit(key + keyLength - KeyFlagBytes(fieldCount), i);
}

void TzeDataDictionary::BuildKey(int32_t index, const uint8_t* record, uint8_t* key) const {
  const TzeIndexDescriptor& idx = GetIndexDescriptor(index);
  // Leaves every flag set, so only key fields found not null get cleared below.
  InitKey(key, idx.keyLength, idx.fieldCount);
  if (key == nullptr || idx.IsUserDefined()) return;
  uint8_t* flags = key + idx.keyLength - KeyFlagBytes(idx.fieldCount);
  int32_t k = 0;
  for (int32_t i = 0; i < idx.fieldCount; ++i) {
    const TzeFieldDescriptor& f = *fields_[idx.fieldNumbers[i]];
    // No record means no values: every key field stays null.
    if (record != nullptr && !IsBitSet(record + recordLength_, idx.fieldNumbers[i])) {
      // Values go in key order; k advances by each field's length even when it is null, so a null
      // NAME keeps its 11 zero bytes at key offset 4.
      std::memcpy(key + k, record + f.offset, static_cast<size_t>(f.length));
      ClearBit(flags, i);
    }
    k += f.length;
  }
}

}  // namespace ze
