/*
 * Orders key values in two matching ways. CompareFieldValue compares two stored values directly.
 * WriteField writes the same values into an order-preserving byte form, and PrefixWriter keeps the
 * first 8 bytes of it, so a prefix comparison agrees with the full one whenever it decides.
 * KeyLayout, built from one index descriptor, finds each key field in a record image or in a
 * packed key image and drives both paths field by field; it also builds key images from records.
 * Case folding on both paths goes through one 256-entry table.
 */
#include "server/storage/key_order.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "platform/kernel/text.h"
#include "zeclient/base/le_bytes.h"

namespace zesrv::storage {
namespace {

// Upper-cases all 256 byte values in one call, so FoldCase afterwards is only a table lookup.
std::array<uint8_t, 256> MakeFoldTable() {
  std::array<uint8_t, 256> table{};
  std::string all(256, '\0');
  for (int c = 0; c < 256; ++c) all[c] = static_cast<char>(c);
  const std::string upper = rtl::AnsiUpperCase(all);
  for (int c = 0; c < 256; ++c) table[c] = static_cast<uint8_t>(upper[c]);
  return table;
}

int Sign(int64_t v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

bool IsText(uint8_t type) {
  return type == 1 || (type >= 46 && type <= 49);
}
bool IsWideText(uint8_t type) { return type == 2 || type == 50; }

std::string_view TextOf(uint8_t type, int32_t length, const uint8_t* p, bool null) {
  return null ? std::string_view() : FieldText(type, length, p);
}

std::vector<uint16_t> WideTextOf(uint8_t type, int32_t length, const uint8_t* p, bool null) {
  std::vector<uint16_t> text;
  if (null) return text;
  // Type 2 holds at most one character; type 50 reads length / 2 characters, so 10 bytes give 5. A
  // 0 character ends the text early in either case.
  const int32_t count = type == 2 ? std::min<int32_t>(1, length / 2) : length / 2;
  for (int32_t i = 0; i < count; ++i) {
    const uint16_t c = ze::LoadU16(p + 2 * i);
    if (c == 0) break;
    text.push_back(c);
  }
  return text;
}

// Only characters below 256 go through the byte table; every other 16-bit character compares as it
// is, even in a case-insensitive index.
uint16_t FoldWide(uint16_t c) { return c < 256 ? FoldCase(static_cast<uint8_t>(c)) : c; }

int CompareWide(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b, bool ignoreCase,
                size_t limit) {
  size_t na = a.size(), nb = b.size();
  if (limit > 0) {
    na = std::min(na, limit);
    nb = std::min(nb, limit);
  }
  for (size_t i = 0; i < std::min(na, nb); ++i) {
    const uint16_t x = ignoreCase ? FoldWide(a[i]) : a[i];
    const uint16_t y = ignoreCase ? FoldWide(b[i]) : b[i];
    if (x != y) return x < y ? -1 : 1;
  }
  // When the common part is equal, the shorter text comes first. With a limit, both lengths were
  // cut to it first, so texts that agree in their first `limit` characters compare equal.
  return Order(na, nb);
}

// The bytes a stored value of the type needs; a field shorter than that is compared bytewise.
int32_t ValueSize(uint8_t type) {
  // A type not listed returns 0, and the callers then compare it bytewise over its stored length.
  switch (type) {
    case 0: case 1: case 3: case 6:
      return 1;
    case 2: case 4: case 7:
      return 2;
    case 5: case 8: case 9: case 10: case 15: case 16:
    case 18: case 19: case 20: case 21: case 22: case 23: case 24:
      return 4;
    case 11: case 13: case 14: case 17:
      return 8;
    case 12:
      return 10;
    default:
      return 0;
  }
}

// Collects the first 8 bytes of a key's order-preserving form.
class PrefixWriter {
 public:
  bool Full() const { return count_ >= 8; }
  void Byte(uint8_t b) {
    // The first byte lands in bits 56 to 63 and the next in 48 to 55, so the packed number orders
    // like the byte string. Bytes after the eighth are dropped.
    if (count_ < 8) bits_ |= uint64_t{b} << (8 * (7 - count_));
    ++count_;
  }
  void BigEndian(uint64_t v, int bytes) {
    // Writes v most significant byte first and stops once 8 bytes are in: a 2-byte 0x1234 goes in
    // as 0x12, then 0x34.
    for (int i = bytes - 1; i >= 0 && !Full(); --i) Byte(static_cast<uint8_t>(v >> (8 * i)));
  }
  KeyPrefix Done(bool whole, bool descending) const {
    KeyPrefix prefix;
    // A whole key claims all 8 bytes even when its form was shorter; bytes never written stay
    // zero, or all ones once a descending prefix is inverted.
    prefix.length = static_cast<uint8_t>(whole ? 8 : std::min(count_, 8));
    prefix.bits = bits_;
    // Inverting every bit reverses the unsigned order, as negating Compare does for a descending
    // index.
    if (descending) prefix.bits = ~prefix.bits;
    // Bytes past length are cleared so they never count; length 0 keeps no bits, because a shift
    // by 64 is undefined.
    if (prefix.length < 8) prefix.bits &= prefix.length == 0 ? 0 : ~uint64_t{0} << (8 * (8 - prefix.length));
    return prefix;
  }

 private:
  uint64_t bits_ = 0;
  int count_ = 0;
};

// The order-preserving form of a double: negative numbers turned round, NaN after all, -0 as 0.
uint64_t OrderedDouble(long double value) {
  if (std::isnan(value)) return ~uint64_t{0};
  double d = static_cast<double>(value);
  // -0 compares equal to 0, so this stores +0 and both get one form.
  if (d == 0) d = 0;
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  // 1.0 (0x3FF0...) gets its top bit set and becomes 0xBFF0..., while -1.0 (0xBFF0...) is inverted
  // to 0x400F..., so -1.0 sorts first. NaN, mapped to all ones above, sorts last.
  return (bits >> 63) ? ~bits : bits | (uint64_t{1} << 63);
}

// One field in order-preserving form: text as its (folded) characters with 0 written as 0 255,
// ended by 0 0 (or, for a partial length, only those characters); every other value 0 for null,
// else 1 and its value most significant byte first, signed values with the sign bit turned.
void WriteField(PrefixWriter& w, uint8_t type, int32_t length, const uint8_t* p, bool null,
                bool ignoreCase, int32_t partial) {
  // A null text is written as empty text, as CompareFieldValue treats it. Each 0 character gets a
  // 255 after it, and the text ends with 0 0. So the empty text (00 00) comes before a lone 0
  // character (00 FF 00 00), which comes before 'a' (61 00 00), the same order CompareText gives.
  if (IsText(type)) {
    std::string_view text = TextOf(type, length, p, null);
    if (partial > 0) text = text.substr(0, static_cast<size_t>(partial));
    for (size_t i = 0; i < text.size() && !w.Full(); ++i) {
      const uint8_t c = static_cast<uint8_t>(text[i]);
      w.Byte(ignoreCase ? FoldCase(c) : c);
      if (c == 0) w.Byte(0xFF);
    }
    // A partial field writes no end mark, because the characters after the first `partial` must
    // not count.
    if (partial <= 0) {
      w.Byte(0);
      w.Byte(0);
    }
    return;
  }
  if (IsWideText(type)) {
    std::vector<uint16_t> text = WideTextOf(type, length, p, null);
    if (partial > 0 && text.size() > static_cast<size_t>(partial)) text.resize(static_cast<size_t>(partial));
    for (size_t i = 0; i < text.size() && !w.Full(); ++i)
      w.BigEndian(ignoreCase ? FoldWide(text[i]) : text[i], 2);
    if (partial <= 0) w.BigEndian(0, 2);
    return;
  }
  if (null) {
    w.Byte(0);
    return;
  }
  // Null writes 0 and a value writes 1 before its bytes, which puts null before every value.
  w.Byte(1);
  // A field too short for its type, or a type with no value size, is written byte by byte,
  // matching the memcmp in CompareFieldValue.
  if (length < ValueSize(type) || ValueSize(type) == 0) {
    for (int32_t i = 0; i < length && !w.Full(); ++i) w.Byte(p[i]);
    return;
  }
  constexpr uint64_t kSign32 = uint64_t{1} << 31, kSign64 = uint64_t{1} << 63;
  switch (type) {
    // Any nonzero byte is written as 1, so every true value gives one key.
    case 0: w.Byte(p[0] != 0); return;
    case 3: w.Byte(p[0]); return;
    case 4: w.BigEndian(ze::LoadU16(p), 2); return;
    case 5: case 18: case 19: case 20: case 21: case 22: case 23: case 24:
      w.BigEndian(ze::LoadU32(p), 4);
      return;
    case 6: w.Byte(static_cast<uint8_t>(p[0] ^ 0x80)); return;
    // Flipping the sign bit turns two's complement into unsigned order: a 16-bit -1 (0xFFFF)
    // becomes 0x7FFF and 1 becomes 0x8001.
    case 7: w.BigEndian(ze::LoadU16(p) ^ 0x8000u, 2); return;
    case 8: case 9: case 15: case 16: w.BigEndian(ze::LoadU32(p) ^ kSign32, 4); return;
    // The single is widened and then narrowed to double, which holds every single exactly.
    case 10: w.BigEndian(OrderedDouble(ze::LoadFloat(p)), 8); return;
    case 11: case 17: w.BigEndian(OrderedDouble(ze::LoadDouble(p)), 8); return;
    case 12: w.BigEndian(OrderedDouble(LoadExtended(p)), 8); return;
    case 13: case 14: w.BigEndian(ze::LoadU64(p) ^ kSign64, 8); return;
    default: return;
  }
}

}  // namespace

int OrderReal(long double a, long double b) {
  const bool an = std::isnan(a), bn = std::isnan(b);
  // One NaN equals another and both come after every number, so the order stays consistent for
  // sorting.
  if (an || bn) return an == bn ? 0 : an ? 1 : -1;
  return Order(a, b);
}

std::string_view FieldText(uint8_t type, int32_t length, const uint8_t* p) {
  // A length of zero or less reads as empty for every type.
  if (length <= 0) return {};
  const char* chars = reinterpret_cast<const char*>(p);
  switch (type) {
    case 1:
      // Type 1 is one character; a 0 byte there means empty.
      return p[0] == 0 ? std::string_view() : std::string_view(chars, 1);
    case 46:
    case 47:
      // Types 46 and 47 keep their length in the first byte, cut to the bytes after it: a length
      // byte of 200 in a 21-byte field gives 20 characters.
      return std::string_view(chars + 1, std::min<int32_t>(p[0], length - 1));
    default:  // 48, 49
      // The text runs to the first 0 byte or to the end of the field, whichever comes first.
      return std::string_view(chars, strnlen(chars, static_cast<size_t>(length)));
  }
}

// 1.0 is stored with mantissa 2^63 and exponent 16383, which gives 2^63 × 2^(16383 - 16383 - 63) =
// 1.
long double LoadExtended(const uint8_t* p) {
  const uint64_t mantissa = ze::LoadU64(p);
  const uint16_t top = ze::LoadU16(p + 8);
  const int exponent = top & 0x7FFF;
  long double value;
  if (exponent == 0x7FFF) {
    // When the exponent bits are all ones, the mantissa without its leading bit tells infinity
    // (all zero) from NaN.
    value = (mantissa << 1) == 0 ? HUGE_VALL : NAN;
  } else {
    value = std::ldexp(static_cast<long double>(mantissa), exponent - 16383 - 63);
  }
  return (top & 0x8000) ? -value : value;
}

int ComparePrefixes(const KeyPrefix& a, const KeyPrefix& b) {
  const int length = std::min(a.length, b.length);
  if (length == 0) return 0;
  // Only the bytes both prefixes have count: lengths 3 and 8 compare the top 3 bytes, and a length
  // of 0 never decides.
  const uint64_t mask = length == 8 ? ~uint64_t{0} : ~uint64_t{0} << (8 * (8 - length));
  const uint64_t x = a.bits & mask, y = b.bits & mask;
  return x < y ? -1 : x > y ? 1 : 0;
}

uint8_t FoldCase(uint8_t c) {
  // The table is built on the first call; a function-local static is initialized only once, even
  // with several threads.
  static const std::array<uint8_t, 256> table = MakeFoldTable();
  return table[c];
}

int CompareText(std::string_view a, std::string_view b, bool ignoreCase, size_t limit) {
  if (limit > 0) {
    a = a.substr(0, limit);
    b = b.substr(0, limit);
  }
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    uint8_t x = static_cast<uint8_t>(a[i]), y = static_cast<uint8_t>(b[i]);
    if (ignoreCase) {
      x = FoldCase(x);
      y = FoldCase(y);
    }
    if (x != y) return x < y ? -1 : 1;
  }
  return Order(a.size(), b.size());
}

int CompareFieldValue(uint8_t type, int32_t length, const uint8_t* a, bool aNull, const uint8_t* b,
                      bool bNull, bool ignoreCase, int32_t partial) {
  const size_t limit = partial > 0 ? static_cast<size_t>(partial) : 0;
  if (IsText(type)) {
    return CompareText(TextOf(type, length, a, aNull), TextOf(type, length, b, bNull), ignoreCase,
                       limit);
  }
  if (IsWideText(type)) {
    return CompareWide(WideTextOf(type, length, a, aNull), WideTextOf(type, length, b, bNull),
                       ignoreCase, limit);
  }
  // For non-text types, null comes before any value and two nulls are equal; text has already
  // handled nulls as empty text.
  if (aNull || bNull) return aNull == bNull ? 0 : aNull ? -1 : 1;
  if (length < ValueSize(type) || ValueSize(type) == 0) {
    // memcmp's result is reduced to -1, 0 or 1 by Sign.
    const int c = length > 0 ? std::memcmp(a, b, static_cast<size_t>(length)) : 0;
    return Sign(c);
  }
  switch (type) {
    case 0:
      return Order(a[0] != 0, b[0] != 0);
    case 3:
      return Order(a[0], b[0]);
    case 4:
      return Order(ze::LoadU16(a), ze::LoadU16(b));
    case 5:
    case 18: case 19: case 20: case 21: case 22: case 23: case 24:
      return Order(ze::LoadU32(a), ze::LoadU32(b));
    case 6:
      return Order(static_cast<int8_t>(a[0]), static_cast<int8_t>(b[0]));
    case 7:
      return Order(ze::LoadI16(a), ze::LoadI16(b));
    case 8: case 9: case 15: case 16:
      return Order(ze::LoadI32(a), ze::LoadI32(b));
    case 10:
      return OrderReal(ze::LoadFloat(a), ze::LoadFloat(b));
    case 11: case 17:
      return OrderReal(ze::LoadDouble(a), ze::LoadDouble(b));
    case 12:
      return OrderReal(LoadExtended(a), LoadExtended(b));
    case 13: case 14:
      return Order(ze::LoadI64(a), ze::LoadI64(b));
    default:
      return 0;
  }
}

KeyLayout::KeyLayout(const ze::TzeDataDictionary& dictionary, int32_t index)
    : index_(index),
      recordLength_(dictionary.RecordLength()),
      recordSize_(dictionary.GetRecordLength()) {
  const ze::TzeIndexDescriptor& descriptor = dictionary.GetIndexDescriptor(index);
  keyLength_ = descriptor.keyLength;
  // Index 0 is never unique, whatever its descriptor says. Neither it nor a user-defined index
  // gets fields, so both compare every pair as equal.
  unique_ = index != 0 && !descriptor.duplicates;
  descending_ = !descriptor.ascending;
  caseInsensitive_ = descriptor.caseInsensitive;
  userDefined_ = index != 0 && descriptor.IsUserDefined();
  if (index == 0 || userDefined_) return;
  int32_t offset = 0;
  for (int32_t i = 0; i < descriptor.fieldCount; ++i) {
    const ze::TzeFieldDescriptor& f = dictionary.GetFieldDescriptor(descriptor.fieldNumbers[i]);
    // Key fields are packed in descriptor order, each at the sum of the lengths before it: fields
    // of 4 and 10 bytes sit at key offsets 0 and 4.
    fields_.push_back(Field{f.type, f.length, f.offset, f.number, offset});
    offset += f.length;
  }
  // The null flags fill the last (fieldCount + 7) / 8 bytes of the key: 3 fields in a 20-byte key
  // put one flag byte at offset 19.
  flagOffset_ = keyLength_ - (descriptor.fieldCount + 7) / 8;
}

const uint8_t* KeyLayout::ValueOf(KeySource s, const Field& field) const {
  return s.bytes + (s.isKey ? field.keyOffset : field.recordOffset);
}

bool KeyLayout::IsNull(KeySource s, size_t i) const {
  // A set bit means null. In a key image the bit is the field's position in the key; in a record
  // image it is the field's dictionary number, in the bitmap after recordLength_ bytes.
  if (s.isKey) return (s.bytes[flagOffset_ + i / 8] >> (i % 8)) & 1;
  const int32_t n = fields_[i].number;
  return (s.bytes[recordLength_ + n / 8] >> (n % 8)) & 1;
}

int KeyLayout::Compare(KeySource a, KeySource b, int32_t fields, int32_t partial) const {
  // The count is clamped, so a negative count compares nothing and a count above FieldCount()
  // compares all fields.
  const size_t count = static_cast<size_t>(std::clamp<int32_t>(fields, 0, FieldCount()));
  int c = 0;
  for (size_t i = 0; i < count && c == 0; ++i) {
    const Field& f = fields_[i];
    c = CompareFieldValue(f.type, f.length, ValueOf(a, f), IsNull(a, i), ValueOf(b, f), IsNull(b, i),
                          caseInsensitive_, 0);
  }
  // The partial comparison applies only to the field right after those counted, and only when such
  // a field exists.
  if (c == 0 && partial > 0 && count < fields_.size()) {
    const Field& f = fields_[count];
    c = CompareFieldValue(f.type, f.length, ValueOf(a, f), IsNull(a, count), ValueOf(b, f),
                          IsNull(b, count), caseInsensitive_, partial);
  }
  // The result is reversed after all fields are compared, so a descending index reverses the order
  // of nulls too.
  return descending_ ? -c : c;
}

KeyPrefix KeyLayout::Prefix(KeySource s, int32_t fields, int32_t partial) const {
  PrefixWriter w;
  const size_t count = static_cast<size_t>(std::clamp<int32_t>(fields, 0, FieldCount()));
  for (size_t i = 0; i < count && !w.Full(); ++i) {
    const Field& f = fields_[i];
    WriteField(w, f.type, f.length, ValueOf(s, f), IsNull(s, i), caseInsensitive_, 0);
  }
  const bool partialField = partial > 0 && count < fields_.size();
  if (partialField && !w.Full()) {
    const Field& f = fields_[count];
    WriteField(w, f.type, f.length, ValueOf(s, f), IsNull(s, count), caseInsensitive_, partial);
  }
  // A prefix counts as whole only when every field was written; a partial or empty layout keeps
  // only the bytes it wrote.
  return w.Done(count == fields_.size() && !fields_.empty(), descending_);
}

void KeyLayout::BuildKey(const uint8_t* record, uint32_t seq, uint8_t* key) const {
  // The key is zeroed first, so a user-defined key, which has no fields, stays all zero and the
  // sequential key holds only the sequence number.
  std::memset(key, 0, static_cast<size_t>(keyLength_));
  if (Sequential()) {
    ze::StoreU32(key, seq);
    return;
  }
  if (fields_.empty()) return;
  // Every flag is set to null first, padding bits of the last flag byte included. Each non-null
  // field then has its bytes copied and its bit cleared, while a null field's bytes stay zero.
  std::memset(key + flagOffset_, 0xFF, static_cast<size_t>(keyLength_ - flagOffset_));
  const KeySource source{record, false};
  for (size_t i = 0; i < fields_.size(); ++i) {
    const Field& f = fields_[i];
    if (IsNull(source, i)) continue;
    std::memcpy(key + f.keyOffset, record + f.recordOffset, static_cast<size_t>(f.length));
    key[flagOffset_ + i / 8] &= static_cast<uint8_t>(~(1u << (i % 8)));
  }
}

}  // namespace zesrv::storage
