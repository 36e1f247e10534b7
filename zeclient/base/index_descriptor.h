// An index of a data dictionary, and its fixed 179-byte form: the add-index request carries the
// descriptor byte for byte, so the layout below is what the server reads.
//
//   offset  size  field
//     0      4    number               signed 32-bit, position in the index list
//     4     32    name                 length byte + up to 31 characters
//    36     64    description          length byte + up to 63 characters
//   100      4    file                 signed 32-bit, file that holds the index
//   104      4    key length           signed 32-bit, bytes
//   108      4    field count          signed 32-bit, -1 for a user-defined key
//   112     64    field numbers        16 x signed 32-bit, the key fields in key order
//   176      1    duplicates allowed   Boolean
//   177      1    ascending            Boolean
//   178      1    case-insensitive     Boolean
//
// Unused characters and unused field-number slots are zero. No padding.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace ze {

inline constexpr int32_t kMaxKeyFields = 16;
// The field count of an index whose key the server builds itself.
inline constexpr int32_t kUserDefinedKey = -1;
inline constexpr int32_t kMaxIndexNameLength = 31;
inline constexpr int32_t kMaxIndexDescriptionLength = 63;

struct TzeIndexDescriptor {
  int32_t number = 0;
  std::string name;         // at most 31 characters
  std::string description;  // at most 63 characters; empty for user-defined keys
  int32_t file = 0;
  int32_t keyLength = 0;
  int32_t fieldCount = 0;
  std::array<int32_t, kMaxKeyFields> fieldNumbers{};
  bool duplicates = false;
  bool ascending = true;
  bool caseInsensitive = false;

  bool IsUserDefined() const { return fieldCount == kUserDefinedKey; }
  bool operator==(const TzeIndexDescriptor&) const = default;
};

inline constexpr size_t kIndexDescriptorSize = 179;

// Writes the 179-byte form into out (which must hold at least that many bytes; else
// std::out_of_range). Text beyond a slot's room is cut; slots beyond the field count are zero.
void WriteIndexDescriptor(const TzeIndexDescriptor& index, std::span<uint8_t> out);

// Reads the 179-byte form from the start of in (std::out_of_range when it is shorter). A length
// byte larger than its slot's room reads as the whole slot; only the field-number slots within the
// field count (0..16) are taken. The field count itself is returned as it stands, for the caller
// to judge.
TzeIndexDescriptor ReadIndexDescriptor(std::span<const uint8_t> in);

}  // namespace ze
