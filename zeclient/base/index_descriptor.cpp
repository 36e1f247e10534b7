/*
 * Packs an index descriptor into a fixed little-endian record of kIndexDescriptorSize bytes and
 * unpacks it again. Names are stored as a length byte followed by characters cut to their room.
 * The key field numbers fill four-byte slots from a fixed offset, as many as the field count
 * allows.
 */
#include "zeclient/base/index_descriptor.h"

#include <algorithm>
#include <cstring>

#include "zeclient/base/le_bytes.h"

namespace ze {
namespace {

constexpr size_t kOffNumber = 0;
constexpr size_t kOffName = 4;
constexpr size_t kOffDescription = 36;
constexpr size_t kOffFile = 100;
constexpr size_t kOffKeyLength = 104;
constexpr size_t kOffFieldCount = 108;
constexpr size_t kOffFieldNumbers = 112;
constexpr size_t kOffDuplicates = 176;
constexpr size_t kOffAscending = 177;
constexpr size_t kOffCaseInsensitive = 178;
// The record ends after the case flag, and the field-number slots, four bytes each, end where the
// flags start, which makes kMaxKeyFields 16.
static_assert(kOffCaseInsensitive + 1 == kIndexDescriptorSize);
static_assert(kOffFieldNumbers + 4 * kMaxKeyFields == kOffDuplicates);

// Text longer than room is cut to room characters, and the length byte records the cut count.
void PutShortString(uint8_t* slot, size_t room, const std::string& text) {
  const size_t n = std::min(text.size(), room);
  slot[0] = static_cast<uint8_t>(n);
  std::memcpy(slot + 1, text.data(), n);
}

std::string GetShortString(const uint8_t* slot, size_t room) {
  // A length byte above room is clamped, so a damaged record cannot read past its slot.
  const size_t n = std::min<size_t>(slot[0], room);
  return std::string(reinterpret_cast<const char*>(slot + 1), n);
}

// Clamps to 0..kMaxKeyFields: a count of 20 writes and reads 16 numbers, while the count itself is
// stored as 20.
size_t UsedSlots(int32_t fieldCount) {
  return static_cast<size_t>(std::clamp(fieldCount, 0, kMaxKeyFields));
}

}  // namespace

void WriteIndexDescriptor(const TzeIndexDescriptor& index, std::span<uint8_t> out) {
  CheckField(out.size(), 0, kIndexDescriptorSize);
  uint8_t* p = out.data();
  // Zeroing first leaves unused field slots and string tails at zero.
  std::memset(p, 0, kIndexDescriptorSize);
  StoreI32(p + kOffNumber, index.number);
  PutShortString(p + kOffName, kMaxIndexNameLength, index.name);
  PutShortString(p + kOffDescription, kMaxIndexDescriptionLength, index.description);
  StoreI32(p + kOffFile, index.file);
  StoreI32(p + kOffKeyLength, index.keyLength);
  StoreI32(p + kOffFieldCount, index.fieldCount);
  const size_t used = UsedSlots(index.fieldCount);
  for (size_t i = 0; i < used; ++i) {
    StoreI32(p + kOffFieldNumbers + 4 * i, index.fieldNumbers[i]);
  }
  p[kOffDuplicates] = index.duplicates ? 1 : 0;
  p[kOffAscending] = index.ascending ? 1 : 0;
  p[kOffCaseInsensitive] = index.caseInsensitive ? 1 : 0;
}

TzeIndexDescriptor ReadIndexDescriptor(std::span<const uint8_t> in) {
  CheckField(in.size(), 0, kIndexDescriptorSize);
  const uint8_t* p = in.data();
  TzeIndexDescriptor index;
  index.number = LoadI32(p + kOffNumber);
  index.name = GetShortString(p + kOffName, kMaxIndexNameLength);
  index.description = GetShortString(p + kOffDescription, kMaxIndexDescriptionLength);
  index.file = LoadI32(p + kOffFile);
  index.keyLength = LoadI32(p + kOffKeyLength);
  index.fieldCount = LoadI32(p + kOffFieldCount);
  const size_t used = UsedSlots(index.fieldCount);
  for (size_t i = 0; i < used; ++i) {
    index.fieldNumbers[i] = LoadI32(p + kOffFieldNumbers + 4 * i);
  }
  // Any nonzero flag byte reads as true.
  index.duplicates = p[kOffDuplicates] != 0;
  index.ascending = p[kOffAscending] != 0;
  index.caseInsensitive = p[kOffCaseInsensitive] != 0;
  return index;
}

}  // namespace ze
