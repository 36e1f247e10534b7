/*
 * Tests the key-ordering code against hand-made field values, the accounts test table, a
 * descending index and random records. FieldValues runs a table of cases through
 * CompareFieldValue, each once in each order, so the comparison must be antisymmetric as well as
 * right. Two tests check KeyLayout: that a record and the key image built from it compare alike,
 * and that a descending index turns the order round. The last test checks that a prefix, whole or
 * partial, only ever agrees with the full comparison, over every field kind and key shape.
 */
#include "server/storage/key_order.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "server/storage/storage_testing.h"

namespace zesrv::storage {
namespace {

// A length byte, then the bytes of `s`, zero-padded to `length`; `s` must be shorter than `length`
// and under 256 bytes, since nothing here checks either.
std::vector<uint8_t> ShortStr(const std::string& s, size_t length) {
  std::vector<uint8_t> v(length, 0);
  v[0] = static_cast<uint8_t>(s.size());
  std::memcpy(v.data() + 1, s.data(), s.size());
  return v;
}

// The value's bytes in the host's own order, as a record image holds a plain number.
template <typename T>
std::vector<uint8_t> Raw(T value) {
  std::vector<uint8_t> v(sizeof value);
  std::memcpy(v.data(), &value, sizeof value);
  return v;
}

// The 10-byte extended form of a small whole number.
std::vector<uint8_t> Extended(int64_t value) {
  // Zero is all ten bytes zero, which is why it returns before the loop below, as that loop would
  // never end for it.
  std::vector<uint8_t> v(10, 0);
  if (value == 0) return v;
  const bool negative = value < 0;
  // The magnitude goes in the mantissa and the sign goes in the top bit of the last two bytes, so
  // the mantissa is never two's complement.
  uint64_t mantissa = static_cast<uint64_t>(negative ? -value : value);
  // Each left shift lowers the exponent by one, which keeps the value at
  // mantissa·2^(exponent−16383−63). For 2 the loop runs 62 times, leaving 1<<63 and an exponent of
  // 16383+1.
  int exponent = 16383 + 63;
  while (!(mantissa >> 63)) {
    mantissa <<= 1;
    --exponent;
  }
  // The eight mantissa bytes come first, and the sign and exponent take bytes 8 and 9.
  std::memcpy(v.data(), &mantissa, 8);
  const uint16_t top = static_cast<uint16_t>(exponent | (negative ? 0x8000 : 0));
  std::memcpy(v.data() + 8, &top, 2);
  return v;
}

// Each case names a field type code and two values with their null flags, plus the case folding
// and partial length passed through, and the sign expected from comparing a with b.
TEST(KeyOrder, FieldValues) {
  struct Case {
    const char* name;
    uint8_t type;
    std::vector<uint8_t> a;
    bool aNull;
    std::vector<uint8_t> b;
    bool bNull;
    bool ignoreCase;
    int32_t partial;
    int expected;
  };
  // Each is a four-byte single-byte-encoded string, so case folding has to reach letters above
  // 127.
  const std::string joao = "jo\xE3o", JOAO = "JO\xC3O";  // "joão", "JOÃO" in Windows-1252
  const Case cases[] = {
      {"text by bytes", 46, ShortStr("ABC", 11), false, ShortStr("ABD", 11), false, false, 0, -1},
      {"capitals before small letters", 46, ShortStr("Z", 11), false, ShortStr("a", 11), false,
       false, 0, -1},
      {"without case, Z after a", 46, ShortStr("Z", 11), false, ShortStr("a", 11), false, true,
       0, 1},
      {"accented letters fold too", 46, ShortStr(joao, 11), false, ShortStr(JOAO, 11), false,
       true, 0, 0},
      {"accented letters differ with case", 46, ShortStr(joao, 11), false, ShortStr(JOAO, 11),
       false, false, 0, 1},
      {"a beginning first", 46, ShortStr("1.1", 11), false, ShortStr("1.10", 11), false, false, 0,
       -1},
      {"bytes above 127 after ASCII", 46, ShortStr("\xC1", 11), false, ShortStr("Z", 11), false,
       false, 0, 1},
      {"partial length", 46, ShortStr("ABCX", 11), false, ShortStr("ABCY", 11), false, false, 3, 0},
      {"partial length, case folded", 46, ShortStr("abcX", 11), false, ShortStr("ABCY", 11), false,
       true, 3, 0},
      {"a length byte past the field is cut", 46, {200, 'A', 'B'}, false, ShortStr("AB", 3), false,
       false, 0, 0},
      {"null text is empty text", 46, ShortStr("", 11), true, ShortStr("", 11), false, false, 0, 0},
      {"null text first", 46, ShortStr("", 11), true, ShortStr("A", 11), false, false, 0, -1},
      {"zero-terminated text", 48, {'A', 'B', 0, 'Z'}, false, {'A', 'B', 0, 'A'}, false, false, 0,
       0},
      {"signed 32-bit", 8, Raw<int32_t>(-1), false, Raw<int32_t>(1), false, false, 0, -1},
      {"unsigned 16-bit", 4, Raw<uint16_t>(0xFFFF), false, Raw<uint16_t>(1), false, false, 0, 1},
      {"signed 8-bit", 6, Raw<int8_t>(-5), false, Raw<int8_t>(3), false, false, 0, -1},
      {"null before every number", 8, Raw<int32_t>(0), true, Raw<int32_t>(-100), false, false, 0,
       -1},
      {"two nulls", 8, Raw<int32_t>(7), true, Raw<int32_t>(-100), true, false, 0, 0},
      {"double", 11, Raw<double>(-0.5), false, Raw<double>(0.25), false, false, 0, -1},
      {"NaN after numbers", 11, Raw<double>(std::numeric_limits<double>::quiet_NaN()), false,
       Raw<double>(1e300), false, false, 0, 1},
      {"single", 10, Raw<float>(2.5f), false, Raw<float>(2.25f), false, false, 0, 1},
      {"extended", 12, Extended(-3), false, Extended(2), false, false, 0, -1},
      {"extended, equal", 12, Extended(1000), false, Extended(1000), false, false, 0, 0},
      {"currency", 14, Raw<int64_t>(-123456), false, Raw<int64_t>(10), false, false, 0, -1},
      {"date", 15, Raw<int32_t>(146000), false, Raw<int32_t>(145999), false, false, 0, 1},
      {"Boolean", 0, {1}, false, {0}, false, false, 0, 1},
      {"byte array", 45, {0x01, 0xFF}, false, {0x02, 0x00}, false, false, 0, -1},
  };
  // SCOPED_TRACE puts the case name in any failure message.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The field length is the shorter buffer. For the cut length-byte case both buffers are 3
    // bytes, so the length byte of 200 is held to the 2 bytes that follow it.
    const auto length = static_cast<int32_t>(std::min(c.a.size(), c.b.size()));
    EXPECT_EQ(CompareFieldValue(c.type, length, c.a.data(), c.aNull, c.b.data(), c.bNull,
                                c.ignoreCase, c.partial),
              c.expected);
    // With the arguments swapped the result must be the negation, and 0 must stay 0.
    EXPECT_EQ(CompareFieldValue(c.type, length, c.b.data(), c.bNull, c.a.data(), c.aNull,
                                c.ignoreCase, c.partial),
              -c.expected);
  }
}

// The ByName index (NAME then AMOUNT) of the accounts table, compared in both of the forms a key
// takes.
TEST(KeyOrder, KeysOfRecordsAndKeyImagesOrderAlike) {
  const auto dictionary = testing::AccountsDictionaryObject();
  const KeyLayout byName(*dictionary, 2);
  // Two fields, 31 + 8 bytes for them, and one flag byte make 40.
  EXPECT_EQ(byName.FieldCount(), 2);
  EXPECT_EQ(byName.KeyLength(), 40);
  const auto first = testing::AccountRecord("1", "SMITH", 500);
  const auto second = testing::AccountRecord("2", "SMITH", -20);
  const auto nameless = testing::AccountRecord("3");
  // The names are equal, so AMOUNT decides: 500 against −20 gives a positive result.
  EXPECT_GT(byName.CompareFull({first.data()}, {second.data()}), 0);
  // Compared on its first field only, the key stops at NAME, where the two records are equal.
  EXPECT_EQ(byName.Compare({first.data()}, {second.data()}, 1, 0), 0);
  // The record with no NAME sorts before any record that has one.
  EXPECT_LT(byName.CompareFull({nameless.data()}, {second.data()}), 0);

  // The key image: NAME at 0, AMOUNT at 31, the flag byte at 39 (all bits set, then bit 0
  // cleared for NAME and bit 1 for AMOUNT when they hold values).
  std::vector<uint8_t> key(40);
  // The second argument is the sequence number, which only an index-0 key uses (see the last
  // block).
  byName.BuildKey(first.data(), 0, key.data());
  EXPECT_EQ(key[0], 5);
  EXPECT_EQ(std::string(key.begin() + 1, key.begin() + 6), "SMITH");
  // 500 is 0x1F4, so the low byte 0xF4 comes first.
  EXPECT_EQ(key[31], 0xF4);  // 500, little-endian
  EXPECT_EQ(key[32], 0x01);
  // 0xFF with bits 0 and 1 cleared gives 0xFC.
  EXPECT_EQ(key[39], 0xFC);
  std::vector<uint8_t> nullKey(40);
  byName.BuildKey(nameless.data(), 0, nullKey.data());
  // Both fields are null here, so no flag bit is cleared.
  EXPECT_EQ(nullKey[39], 0xFF);
  // The true flag marks the bytes as a key image, and such a key must compare equal to the record
  // it was built from.
  EXPECT_EQ(byName.CompareFull({key.data(), true}, {first.data()}), 0);
  EXPECT_GT(byName.CompareFull({key.data(), true}, {second.data()}), 0);

  // Index 0 keys hold the sequence number.
  const KeyLayout sequential(*dictionary, 0);
  std::vector<uint8_t> seqKey(4);
  // The sequence key is the number's four bytes, least significant first.
  sequential.BuildKey(first.data(), 0x01020304, seqKey.data());
  EXPECT_EQ(seqKey, (std::vector<uint8_t>{0x04, 0x03, 0x02, 0x01}));
}

// A one-field index on a signed 32-bit field, added with ascending set to false.
TEST(KeyOrder, DescendingIndexTurnsTheOrderRound) {
  ze::TzeDataDictionary d(4096);
  d.AddField("N", "", 8, 0, 0, false);
  const int32_t fields[] = {0};
  d.AddIndex("Down", "", 0, 1, fields, true, false, false);
  const KeyLayout down(d, 1);
  // Four value bytes, then a bitmap byte of 0 that marks the field as holding a value.
  std::vector<uint8_t> one = {1, 0, 0, 0, 0}, two = {2, 0, 0, 0, 0};
  // In descending order 1 comes after 2.
  EXPECT_GT(down.CompareFull({one.data()}, {two.data()}), 0);
}

}  // namespace
}  // namespace zesrv::storage

namespace zesrv::storage {
namespace {

// Prefixes may only ever agree with the full comparison: over random records of every kind of
// field, every pair whose prefixes differ must compare the same way in full.
TEST(KeyOrder, PrefixesNeverDisagreeWithTheFullOrder) {
  // Thirteen fields, one for each kind of field, each with the size its type takes.
  ze::TzeDataDictionary d(8192);
  const int32_t types[][2] = {{46, 3}, {8, 0},  {11, 0}, {14, 0}, {6, 0},  {0, 0},  {48, 2},
                              {12, 0}, {4, 0},  {50, 2}, {10, 0}, {45, 3}, {15, 0}};
  int32_t fields[16];
  for (int32_t i = 0; i < 13; ++i) {
    d.AddField("F" + std::to_string(i), "", types[i][0], types[i][1], 0, false);
    fields[i] = i;
  }
  // A fixed seed makes every run see the same records.
  std::mt19937 random(5);
  const auto pick = [&](std::initializer_list<uint8_t> bytes) {
    return *(bytes.begin() + random() % bytes.size());
  };
  for (const bool ascending : {true, false}) {
    for (const bool caseInsensitive : {false, true}) {
      // Keys of one field of each kind first, then of several.
      for (int32_t first = 0; first < 13; ++first) {
        ze::TzeDataDictionary copy;
        copy.Assign(d);
        // Passes 0 to 11 key on the single field `first`; the pass with `first` at 12 keys on all
        // thirteen fields in order.
        const int32_t count = first == 12 ? 13 : 1;
        const int32_t* keyFields = count == 13 ? fields : &fields[first];
        // Each pass adds its index to a fresh copy of `d`, so the index is always number 1.
        copy.AddIndex("K", "", 0, count, std::span<const int32_t>(keyFields, count), true,
                      ascending, caseInsensitive);
        const KeyLayout layout(copy, 1);
        std::vector<std::vector<uint8_t>> records(60);
        for (auto& r : records) {
          r.assign(static_cast<size_t>(copy.GetRecordLength()), 0);
          // Few distinct byte values, so that equal and nearly equal keys are common.
          for (size_t i = 0; i < static_cast<size_t>(copy.RecordLength()); ++i)
            r[i] = pick({0x00, 0x01, 0x41, 0x61, 0x7F, 0x80, 0xC3, 0xE3, 0xFF});
          // The bytes past RecordLength are the null bitmap. Taking the AND of two draws sets
          // about a quarter of its bits, which mixes nulls in with values.
          for (size_t i = static_cast<size_t>(copy.RecordLength()); i < r.size(); ++i)
            r[i] = static_cast<uint8_t>(random() & random());
        }
        for (const auto& a : records) {
          for (const auto& b : records) {
            // f runs from 0 fields to all fields, and each partial length is applied to that
            // count.
            for (int32_t f = 0; f <= count; ++f) {
              for (const int32_t partial : {0, 1, 2}) {
                const int c = layout.Compare({a.data()}, {b.data()}, f, partial);
                const int p = ComparePrefixes(layout.Prefix({a.data()}, f, partial),
                                              layout.Prefix({b.data()}, f, partial));
                const int whole = ComparePrefixes(layout.WholePrefix({a.data()}),
                                                  layout.Prefix({b.data()}, f, partial));
                const int full = layout.CompareFull({a.data()}, {b.data()});
                // Prefixes may tie where the full keys differ, but a nonzero prefix result must
                // have the same sign as Compare.
                ASSERT_TRUE(p == 0 || p == c) << "field " << first << " of " << count;
                // An entry's whole prefix against a probe's partial one.
                ASSERT_TRUE(whole == 0 || whole == c) << "field " << first;
                // Whole prefixes of both records are held to CompareFull, the comparison over
                // every field.
                const int wp = ComparePrefixes(layout.WholePrefix({a.data()}),
                                               layout.WholePrefix({b.data()}));
                ASSERT_TRUE(wp == 0 || wp == full);
              }
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace zesrv::storage
