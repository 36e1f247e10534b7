// For server_replies_fuzz: the rows a client database's lists must hand out, laid out here from
// the record tables below (words little-endian, a Boolean a word of -1 for true, texts
// zero-terminated within their width), so that a list's rows can be held against a reply byte by
// byte. Every byte not listed is 0.
//
// Table list, 574 bytes a row, from each whole 48-byte row of the server's reply (table name
// short string 1 + 31 at 0, extension short string 1 + 3 at 32, 32-bit size at 36):
//     0 261 table name      522  4  extension     566  4  size, as the server gave it
//   261 261 name "." extension, at most 35 characters     526 32  "ZE"
//
// Field list, FLDDesc of 62 bytes, one per field in order (what is given for one form, physical
// or logical, is 0 in the other):
//     0  2  field number, 1-based      38  2  units (physical) or the BDE length (types 1, 9)
//     2 32  name                       40  2  decimals (physical)
//    34  2  type: the dictionary's     42  2  offset (physical)
//           (physical) or BDE's        44  2  length: stored (physical) or BDE's
//    36  2  BDE subtype (logical)      48  4  1 when the field is required or has a validity
//                                             record (physical)
//
// Index list, IDXDesc of 893 bytes, one per index from index 0:
//     0 261 name                  333  2  maintained: -1       349 32  key fields, 1-based
//   261  2  index number          337  2  key the server       823  2  case-insensitive
//   295 32  "BTREE"                       builds (count -1)
//   329  2  unique: no duplicates 341  2  fields in the key
//   331  2  descending            343  2  key length
//
// Validity list, VCHKDesc of 1219 bytes, one per field that is required or has a validity
// record, in field order:
//     0  2  field number, 1-based      10 256 low value, when present, as its slot holds it
//     2  2  required                  266 256 high value, when present
//     4  2  has low                   522 256 default value, when present
//     6  2  has high                  778 176 picture
//     8  2  has default
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zeclient/engine/server_replies_fuzz_dictionary.h"

namespace ze::testing {

inline constexpr size_t kTableRowBytes = 574;
inline constexpr size_t kServerTableRowBytes = 48;
inline constexpr size_t kFieldRowBytes = 62;
inline constexpr size_t kIndexRowBytes = 893;
inline constexpr size_t kValidityRowBytes = 1219;

// One row as it must be: its bytes, with its texts held apart and compared as zero-terminated
// texts (what follows a text's terminator within its width is not looked at).
class ExpectedRow {
 public:
  explicit ExpectedRow(size_t size) : bytes_(size, 0) {}

  void Word(size_t at, uint32_t value) {
    bytes_[at] = static_cast<uint8_t>(value);
    bytes_[at + 1] = static_cast<uint8_t>(value >> 8);
  }
  void Long(size_t at, uint32_t value) {
    Word(at, value & 0xFFFF);
    Word(at + 2, value >> 16);
  }
  void Flag(size_t at, bool value) { Word(at, value ? 0xFFFF : 0); }
  void Bytes(size_t at, std::span<const uint8_t> value) {
    std::copy(value.begin(), value.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at));
  }
  // A text cut to its width less its terminator.
  void Text(size_t at, size_t width, std::string_view text) {
    text = text.substr(0, std::min(text.find('\0'), width - 1));
    texts_.push_back({at, width, std::string(text)});
  }

  // The offset of the first byte of `got` that differs; none when the row is as it must be.
  std::optional<size_t> FirstDifference(std::span<const uint8_t> got) const {
    if (got.size() != bytes_.size()) return 0;
    std::vector<bool> inText(bytes_.size(), false);
    for (const RowText& t : texts_) {
      const auto* start = reinterpret_cast<const char*>(got.data() + t.at);
      const size_t length = strnlen(start, t.width);
      if (length == t.width || std::string_view(start, length) != t.text) return t.at;
      std::fill_n(inText.begin() + static_cast<std::ptrdiff_t>(t.at), t.width, true);
    }
    for (size_t i = 0; i < bytes_.size(); ++i) {
      if (!inText[i] && got[i] != bytes_[i]) return i;
    }
    return std::nullopt;
  }

 private:
  struct RowText {
    size_t at;
    size_t width;
    std::string text;
  };
  std::vector<uint8_t> bytes_;
  std::vector<RowText> texts_;
};

namespace row_detail {

struct BdeType {
  uint16_t type;
  uint16_t subtype;
  uint16_t length;
};

// The BDE type, subtype and length a field of this type (its low 7 bits) and stored length is
// described by. Every type the client takes a dictionary with has one.
inline BdeType BdeTypeOf(int32_t type, int32_t length) {
  const auto shorter = static_cast<uint16_t>(length - 1);
  if (type >= 18 && type <= 24) {
    static constexpr uint16_t kBlobSubtypes[] = {23, 22, 24, 25, 26, 27, 28};
    return {3, kBlobSubtypes[type - 18], 4};
  }
  // clang-format off
  switch (type) {
    case 0: return {4, 0, 2};
    case 1: case 2: return {1, 0, 1};
    case 3: case 4: return {12, 0, 2};
    case 5: case 8: return {6, 0, 4};
    case 6: case 7: return {5, 0, 2};
    case 9: return {6, 29, 4};
    case 10: case 11: case 12: case 13: return {7, 0, 8};
    case 14: return {7, 21, 8};
    case 15: return {2, 0, 4};
    case 16: return {10, 0, 4};
    case 17: return {11, 0, 8};
    case 45: return {9, 0, static_cast<uint16_t>(length)};
    case 46: case 47: return {1, 0, shorter};
    case 48: case 49: case 50:
      if (length > 8192) return {3, 22, 4};  // too long for text: a memo
      return {1, 0, shorter};
    default: std::abort();  // the dictionary reader here let through a type it should refuse
  }
  // clang-format on
}

inline std::string ShortText(std::span<const uint8_t> row, size_t at, size_t width) {
  const size_t length = std::min<size_t>(row[at], width - 1);
  return std::string(reinterpret_cast<const char*>(row.data() + at + 1), length);
}

}  // namespace row_detail

inline std::vector<ExpectedRow> TableRows(std::span<const uint8_t> reply) {
  std::vector<ExpectedRow> rows;
  for (size_t at = 0; reply.size() - at >= kServerTableRowBytes; at += kServerTableRowBytes) {
    const auto in = reply.subspan(at, kServerTableRowBytes);
    const std::string name = row_detail::ShortText(in, 0, 32);
    const std::string extension = row_detail::ShortText(in, 32, 4);
    ExpectedRow row(kTableRowBytes);
    row.Text(0, 261, name);
    row.Text(261, 261, (name + "." + extension).substr(0, 35));
    row.Text(522, 4, extension);
    row.Text(526, 32, "ZE");
    row.Bytes(566, in.subspan(36, 4));
    rows.push_back(std::move(row));
  }
  return rows;
}

inline std::vector<ExpectedRow> FieldRows(const FormDictionary& d, bool physical) {
  std::vector<ExpectedRow> rows;
  for (size_t n = 0; n < d.fields.size(); ++n) {
    const FormField& f = d.fields[n];
    ExpectedRow row(kFieldRowBytes);
    row.Word(0, static_cast<uint32_t>(n + 1));
    row.Text(2, 32, f.name);
    if (physical) {
      row.Word(34, static_cast<uint32_t>(f.type));
      row.Word(38, static_cast<uint32_t>(f.units));
      row.Word(40, static_cast<uint32_t>(f.decimals));
      row.Word(42, static_cast<uint32_t>(f.offset));
      row.Word(44, static_cast<uint32_t>(f.length));
      row.Long(48, f.required || f.hasValidity ? 1 : 0);
    } else {
      const row_detail::BdeType bde = row_detail::BdeTypeOf(f.type & 0x7F, f.length);
      row.Word(34, bde.type);
      row.Word(36, bde.subtype);
      row.Word(44, bde.length);
      if (bde.type == 1 || bde.type == 9) row.Word(38, bde.length);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

inline std::vector<ExpectedRow> IndexRows(const FormDictionary& d) {
  std::vector<ExpectedRow> rows;
  for (size_t n = 0; n < d.indexes.size(); ++n) {
    const FormIndex& x = d.indexes[n];
    ExpectedRow row(kIndexRowBytes);
    row.Text(0, 261, x.name);
    row.Word(261, static_cast<uint32_t>(n));
    row.Text(295, 32, "BTREE");
    row.Flag(329, !x.duplicates);
    row.Flag(331, !x.ascending);
    row.Flag(333, true);
    if (x.fieldCount == -1) {
      row.Flag(337, true);
    } else {
      row.Word(341, static_cast<uint32_t>(x.fieldCount));
      for (int32_t i = 0; i < x.fieldCount; ++i) {
        row.Word(349 + 2 * static_cast<size_t>(i),
                 static_cast<uint32_t>(x.fields[static_cast<size_t>(i)] + 1));
      }
    }
    row.Word(343, static_cast<uint32_t>(x.keyLength));
    row.Flag(823, x.caseInsensitive);
    rows.push_back(std::move(row));
  }
  return rows;
}

inline std::vector<ExpectedRow> ValidityRows(const FormDictionary& d) {
  std::vector<ExpectedRow> rows;
  for (size_t n = 0; n < d.fields.size(); ++n) {
    const FormField& f = d.fields[n];
    if (!f.required && !f.hasValidity) continue;
    ExpectedRow row(kValidityRowBytes);
    row.Word(0, static_cast<uint32_t>(n + 1));
    row.Flag(2, f.required);
    if (f.hasValidity) {
      row.Flag(4, f.hasLow);
      row.Flag(6, f.hasHigh);
      row.Flag(8, f.hasDefault);
      if (f.hasLow) row.Bytes(10, f.low);
      if (f.hasHigh) row.Bytes(266, f.high);
      if (f.hasDefault) row.Bytes(522, f.defaultValue);
      row.Text(778, 176, f.picture);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace ze::testing
