// For server_replies_fuzz: a table's dictionary read straight from its stream form, by a reader of
// its own, so that the lists the client builds from a reply can be held against what the reply
// said rather than against the client's own reading of it.
//
// The form's values: a tag byte, then its payload, little-endian.
//     2  Integer, 1 signed byte          6  String, 1 length byte, then the characters
//     3  Integer, 2 bytes                12 String, 4-byte signed length, then the characters
//     4  Integer, 4 bytes                9  Boolean True; any other byte is False
//
// Its order:
//     Boolean  stream flag
//     Integer  file count;  each file:  String description, String extension, Integer block size,
//                                       Integer type
//     Integer  field count; each field: String name (31), String description, Integer units,
//                                       decimals, offset, length, type, Boolean required, Boolean
//                                       has-validity; with validity: String picture (175), Boolean
//                                       has low, has high, has default, then each present value
//                                       as field-length raw bytes (low, high, default)
//     Integer  record length (without the null bitmap)
//     Integer  index count, index 0 included; each index from 1 on: String name (31), String
//              description, Integer file, key length, field count, as many Integer field numbers
//              (none for -1, a key the server builds), Boolean duplicates, ascending,
//              case-insensitive
// Texts longer than the room in brackets are cut to it. Index 0 is never written: it is the
// sequential index every table has (key 4 bytes, no duplicates, ascending, case-insensitive).
//
// The client takes no dictionary it could not lay records and keys out by: a count below zero,
// no index 0, a file or field type beyond a byte, a field with a negative offset or length or
// outside the record, a length its type does not give, a validity value longer than its slot, a
// key of more than 16 fields or over a field that is not there, a key length short of its fields
// and their null flags, a record buffer too long to be told in 32 bits.
//
// Before a dictionary goes out again in its stream form (to the lists of a table whose cursor
// holds it), the writer checks it: some field, a record and its null bitmap within the first
// file's block less 36 bytes, at most 256 indexes, every composite key over some field, names of
// fields and of indexes each used once whatever their ASCII case. It writes composite keys'
// lengths as their fields give them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace ze::testing {

inline constexpr size_t kFormValueSlot = 256;
inline constexpr int32_t kFormMaxKeyFields = 16;

struct FormField {
  std::string name;
  int32_t units = 0;
  int32_t decimals = 0;
  int32_t offset = 0;
  int32_t length = 0;
  int32_t type = 0;
  bool required = false;
  bool hasValidity = false;
  std::string picture;
  bool hasLow = false;
  bool hasHigh = false;
  bool hasDefault = false;
  std::array<uint8_t, kFormValueSlot> low{};
  std::array<uint8_t, kFormValueSlot> high{};
  std::array<uint8_t, kFormValueSlot> defaultValue{};
};

struct FormIndex {
  std::string name;
  int32_t keyLength = 0;
  int32_t fieldCount = 0;  // -1: a key the server builds
  std::array<int32_t, kFormMaxKeyFields> fields{};
  bool duplicates = false;
  bool ascending = false;
  bool caseInsensitive = false;
};

struct FormDictionary {
  int32_t firstBlockSize = 4096;  // of file 0; 4096 when there is no file
  std::vector<FormField> fields;
  int32_t recordLength = 0;
  std::vector<FormIndex> indexes;  // index 0 first
};

namespace form_detail {

struct Refused {};

class FormReader {
 public:
  explicit FormReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  void Take(void* out, size_t count) {
    if (count > bytes_.size() - at_) throw Refused{};
    if (count > 0) std::memcpy(out, bytes_.data() + at_, count);
    at_ += count;
  }
  uint8_t Byte() {
    uint8_t b = 0;
    Take(&b, 1);
    return b;
  }
  uint32_t Word32() {
    uint8_t b[4];
    Take(b, 4);
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
  }
  int32_t Integer() {
    switch (Byte()) {
      case 2:
        return static_cast<int8_t>(Byte());
      case 3: {
        const uint16_t low = Byte();
        return static_cast<int16_t>(static_cast<uint16_t>(low | Byte() << 8));
      }
      case 4:
        return static_cast<int32_t>(Word32());
      default:
        throw Refused{};
    }
  }
  bool Boolean() { return Byte() == 9; }
  std::string Text(size_t room) {
    int64_t length = 0;
    switch (Byte()) {
      case 6:
        length = Byte();
        break;
      case 12:
        length = static_cast<int32_t>(Word32());
        break;
      default:
        throw Refused{};
    }
    if (length < 0 || static_cast<uint64_t>(length) > bytes_.size() - at_) throw Refused{};
    std::string text(reinterpret_cast<const char*>(bytes_.data() + at_),
                     static_cast<size_t>(length));
    at_ += static_cast<size_t>(length);
    if (text.size() > room) text.resize(room);
    return text;
  }
  int32_t Count() {
    const int32_t count = Integer();
    if (count < 0) throw Refused{};
    return count;
  }
  int32_t ByteValue() {
    const int32_t value = Integer();
    if (value < 0 || value > 255) throw Refused{};
    return value;
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
};

// The bytes a field of this type (its low 7 bits) stores for these units; none for a type that
// has no length.
inline std::optional<int64_t> TypeLength(int32_t type, int32_t units) {
  static constexpr int8_t kFixed[25] = {1, 1, 2, 1, 2, 4, 1, 2, 4, 4, 4, 8, 10,
                                        8, 8, 4, 4, 8, 4, 4, 4, 4, 4, 4, 4};
  if (type >= 0 && type <= 24) return kFixed[type];
  const int64_t u = units;
  if (type == 45) return u;
  if (type >= 46 && type <= 49) return u + 1;
  if (type == 50) return 2 * u + 2;
  return std::nullopt;
}

inline int64_t KeyFieldsLength(const FormDictionary& d, const FormIndex& index) {
  if (index.fieldCount <= 0) return 0;
  int64_t length = (index.fieldCount + 7) / 8;
  for (int32_t i = 0; i < index.fieldCount; ++i) {
    length += d.fields[static_cast<size_t>(index.fields[static_cast<size_t>(i)])].length;
  }
  return length;
}

inline void ReadForm(FormReader& in, FormDictionary& d) {
  in.Boolean();
  const int32_t files = in.Count();
  for (int32_t n = 0; n < files; ++n) {
    in.Text(63);
    in.Text(3);
    const int32_t blockSize = in.Integer();
    in.ByteValue();
    if (n == 0) d.firstBlockSize = blockSize;
  }
  const int32_t fields = in.Count();
  for (int32_t n = 0; n < fields; ++n) {
    FormField f;
    f.name = in.Text(31);
    in.Text(63);
    f.units = in.Integer();
    f.decimals = in.Integer();
    f.offset = in.Integer();
    f.length = in.Integer();
    f.type = in.ByteValue();
    f.required = in.Boolean();
    if (f.offset < 0 || f.length < 0) throw Refused{};
    f.hasValidity = in.Boolean();
    if (f.hasValidity) {
      f.picture = in.Text(175);
      f.hasLow = in.Boolean();
      f.hasHigh = in.Boolean();
      f.hasDefault = in.Boolean();
      const auto length = static_cast<size_t>(f.length);
      if ((f.hasLow || f.hasHigh || f.hasDefault) && length > kFormValueSlot) throw Refused{};
      if (f.hasLow) in.Take(f.low.data(), length);
      if (f.hasHigh) in.Take(f.high.data(), length);
      if (f.hasDefault) in.Take(f.defaultValue.data(), length);
    }
    d.fields.push_back(std::move(f));
  }
  d.recordLength = in.Integer();
  const int32_t indexes = in.Count();
  if (indexes < 1) throw Refused{};
  FormIndex sequential;
  sequential.name = "Seq. Access Index";
  sequential.keyLength = 4;
  sequential.fieldCount = -1;
  sequential.ascending = true;
  sequential.caseInsensitive = true;
  d.indexes.push_back(sequential);
  for (int32_t n = 1; n < indexes; ++n) {
    FormIndex x;
    x.name = in.Text(31);
    in.Text(63);
    in.Integer();  // the file that holds it
    x.keyLength = in.Integer();
    x.fieldCount = in.Integer();
    if (x.fieldCount < -1 || x.fieldCount > kFormMaxKeyFields) throw Refused{};
    for (int32_t i = 0; i < x.fieldCount; ++i) x.fields[static_cast<size_t>(i)] = in.Integer();
    x.duplicates = in.Boolean();
    x.ascending = in.Boolean();
    x.caseInsensitive = in.Boolean();
    d.indexes.push_back(x);
  }
}

inline void CheckLayout(const FormDictionary& d) {
  const int64_t fieldCount = static_cast<int64_t>(d.fields.size());
  if (d.recordLength < 0) throw Refused{};
  if (d.recordLength + (fieldCount + 7) / 8 > std::numeric_limits<int32_t>::max()) throw Refused{};
  for (const FormField& f : d.fields) {
    if (int64_t{f.offset} + f.length > d.recordLength) throw Refused{};
    if (TypeLength(f.type & 0x7F, f.units) != int64_t{f.length}) throw Refused{};
  }
  for (size_t j = 1; j < d.indexes.size(); ++j) {
    const FormIndex& x = d.indexes[j];
    if (x.keyLength < 0) throw Refused{};
    for (int32_t i = 0; i < x.fieldCount; ++i) {
      const int32_t field = x.fields[static_cast<size_t>(i)];
      if (field < 0 || field >= fieldCount) throw Refused{};
    }
    if (KeyFieldsLength(d, x) > x.keyLength) throw Refused{};
  }
}

inline std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace form_detail

// The dictionary at the start of `bytes` as the client takes it; none when the client refuses it
// (a form that ends early or holds a wrong tag included).
inline std::optional<FormDictionary> ReadFormDictionary(std::span<const uint8_t> bytes) {
  form_detail::FormReader in(bytes);
  FormDictionary d;
  try {
    form_detail::ReadForm(in, d);
    form_detail::CheckLayout(d);
  } catch (const form_detail::Refused&) {
    return std::nullopt;
  }
  return d;
}

// The dictionary as the writer sends it on, or none when the writer refuses it.
inline std::optional<FormDictionary> WrittenAgain(const FormDictionary& d) {
  if (d.fields.empty()) return std::nullopt;
  const int64_t recordBuffer =
      int64_t{d.recordLength} + (static_cast<int64_t>(d.fields.size()) + 7) / 8;
  if (recordBuffer > int64_t{d.firstBlockSize} - 36) return std::nullopt;
  if (d.indexes.size() > 256) return std::nullopt;
  std::set<std::string> names;
  for (const FormField& f : d.fields) {
    if (!names.insert(form_detail::UpperAscii(f.name)).second) return std::nullopt;
  }
  names.clear();
  FormDictionary written = d;
  for (size_t j = 0; j < written.indexes.size(); ++j) {
    FormIndex& x = written.indexes[j];
    if (!names.insert(form_detail::UpperAscii(x.name)).second) return std::nullopt;
    if (j == 0 || x.fieldCount == -1) continue;
    if (x.fieldCount == 0) return std::nullopt;
    x.keyLength = static_cast<int32_t>(form_detail::KeyFieldsLength(d, x));
  }
  return written;
}

}  // namespace ze::testing
