// The order of keys in the server's indexes.
//
// A key is compared field by field in key order; the first field that differs decides, and a
// descending index turns the answer round. Per field:
//   - text (types 1, 46, 47, 48, 49): the Windows-1252 bytes of the text, compared as unsigned
//     bytes, shorter text first when one is the beginning of the other. A case-insensitive index
//     folds the letters first: a-z and the accented letters of Windows-1252 to their capitals
//     (so "joão" and "JOÃO" are one key, and "Z" < "a" only in a case-sensitive index). A null
//     text field is the empty text;
//   - wide text (2, 50): the same over the 16-bit characters;
//   - numbers, dates, times and BLOB numbers: by value (signed types as signed, single, double and
//     extended floating point by value, NaN after every number); null before every value;
//   - Booleans: false before true; null first;
//   - byte arrays (45): bytewise.
// A partial length counts only for a text field: the first that many characters of it are
// compared. Index 0 (sequential access) orders records by their sequence number, the order in
// which they were added; an index with a user-defined key keeps that order too, since no key is
// built for it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "zeclient/base/data_dictionary.h"

namespace zesrv::storage {

// The value of a 10-byte extended floating-point field (64-bit mantissa with its leading bit,
// then sign and a 15-bit exponent biased by 16383).
long double LoadExtended(const uint8_t* p);

// -1, 0 or 1 as a comes before, with or after b.
template <typename T>
int Order(T a, T b) {
  return a < b ? -1 : b < a ? 1 : 0;
}
// The same for floating-point values, with NaN after every number so that the order stays total.
int OrderReal(long double a, long double b);

// The text a text field (types 1, 46, 47, 48, 49) holds in its `length` stored bytes; any other
// type reads as a zero-terminated text.
std::string_view FieldText(uint8_t type, int32_t length, const uint8_t* p);

// The Windows-1252 capital of a character (the character itself when it is no small letter).
uint8_t FoldCase(uint8_t c);

// Orders two Windows-1252 texts; with limit > 0 only their first `limit` characters count.
int CompareText(std::string_view a, std::string_view b, bool ignoreCase, size_t limit = 0);

// Orders two stored values of one field type (length: the field's stored length). partial > 0
// compares only the first `partial` characters of a text field.
int CompareFieldValue(uint8_t type, int32_t length, const uint8_t* a, bool aNull, const uint8_t* b,
                      bool bNull, bool ignoreCase, int32_t partial);

// The first bytes of an order-preserving form of a key, packed most significant first: two
// prefixes that differ in their first `length` bytes order their keys as KeyLayout::Compare does;
// prefixes that agree tell nothing. It lets an index decide most comparisons without reading the
// records.
struct KeyPrefix {
  uint64_t bits = 0;
  uint8_t length = 0;  // bytes that count: 8 for a whole key, fewer for a part of one
};

// -1, 0 or 1 when the prefixes decide the order (0: they do not).
int ComparePrefixes(const KeyPrefix& a, const KeyPrefix& b);

// Where key values come from: a record image (fields at their record offsets, null bitmap after
// them) or a key image (key fields packed, then their null flags).
struct KeySource {
  const uint8_t* bytes = nullptr;
  bool isKey = false;
};

// The key of one index of a dictionary.
class KeyLayout {
 public:
  KeyLayout(const ze::TzeDataDictionary& dictionary, int32_t index);

  int32_t Index() const { return index_; }
  bool Sequential() const { return index_ == 0; }
  bool UserDefined() const { return userDefined_; }
  bool Unique() const { return unique_; }
  // Key fields (0 for the sequential index and user-defined keys).
  int32_t FieldCount() const { return static_cast<int32_t>(fields_.size()); }
  int32_t KeyLength() const { return keyLength_; }
  // Bytes a record image must have.
  int32_t RecordSize() const { return recordSize_; }

  // Orders a and b on their first `fields` key fields (all when fields >= FieldCount()) and,
  // when partial > 0 and a key field follows those, on the first `partial` characters of that one.
  int Compare(KeySource a, KeySource b, int32_t fields, int32_t partial) const;
  int CompareFull(KeySource a, KeySource b) const { return Compare(a, b, FieldCount(), 0); }

  // The prefix of a key, on the same fields and characters Compare would look at.
  KeyPrefix Prefix(KeySource s, int32_t fields, int32_t partial) const;
  KeyPrefix WholePrefix(KeySource s) const { return Prefix(s, FieldCount(), 0); }

  // The key of a record, KeyLength() bytes: index 0 holds the sequence number, a user-defined key
  // is all zero.
  void BuildKey(const uint8_t* record, uint32_t seq, uint8_t* key) const;

 private:
  struct Field {
    uint8_t type = 0;
    int32_t length = 0;
    int32_t recordOffset = 0;
    int32_t number = 0;  // in the dictionary: its bit in the null bitmap
    int32_t keyOffset = 0;
  };
  const uint8_t* ValueOf(KeySource s, const Field& field) const;
  bool IsNull(KeySource s, size_t i) const;

  int32_t index_ = 0;
  bool userDefined_ = false;
  bool unique_ = false;
  bool descending_ = false;
  bool caseInsensitive_ = false;
  int32_t keyLength_ = 0;
  int32_t recordLength_ = 0;  // fields only: where the null bitmap starts
  int32_t recordSize_ = 0;
  int32_t flagOffset_ = 0;    // where a key image's null flags start
  std::vector<Field> fields_;
};

}  // namespace zesrv::storage
