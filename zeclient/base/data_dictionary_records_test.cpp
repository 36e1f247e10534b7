#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "zeclient/base/data_dictionary.h"
#include "zeclient/base/exceptions.h"
#include "zeclient/base/le_bytes.h"

namespace ze {
namespace {

using Bytes = std::vector<uint8_t>;

int32_t ErrorOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const EzeException& e) {
    return e.ErrorCode();
  }
  return 0;
}

// ID (type 8, 4 bytes) and NAME (type 46, 11 bytes): record 15 bytes + 1 bitmap byte.
class RecordTest : public testing::Test {
 protected:
  RecordTest() {
    dict_.AddField("ID", "", 8, 0, 0, false);
    dict_.AddField("NAME", "", 46, 10, 0, false);
    const int32_t fields[] = {0, 1};
    dict_.AddIndex("BYID", "", 0, 2, fields, false, true, false);
    record_.assign(dict_.GetRecordLength(), 0xEE);
  }

  TzeDataDictionary dict_;
  Bytes record_;
};

TEST_F(RecordTest, InitRecordZeroesTheFieldsAndMarksEveryOneNull) {
  ASSERT_EQ(record_.size(), 16u);
  dict_.InitRecord(record_.data());
  EXPECT_EQ(Bytes(record_.begin(), record_.begin() + 15), Bytes(15, 0));
  EXPECT_EQ(record_[15], 0xFF);
  EXPECT_TRUE(dict_.IsRecordFieldNull(0, record_.data()));
  EXPECT_TRUE(dict_.IsRecordFieldNull(1, record_.data()));
  dict_.InitRecord(nullptr);  // nothing to do, nothing to crash
}

TEST_F(RecordTest, FieldsAreSetReadAndNulledAtTheirOffsets) {
  dict_.InitRecord(record_.data());
  uint8_t id[4];
  StoreI32(id, 0x01020304);
  dict_.SetRecordField(0, record_.data(), id);
  EXPECT_EQ(LoadI32(record_.data()), 0x01020304);
  EXPECT_FALSE(dict_.IsRecordFieldNull(0, record_.data()));
  EXPECT_EQ(record_[15], 0xFE);

  uint8_t name[11] = {3, 'A', 'n', 'a'};
  dict_.SetRecordField(1, record_.data(), name);
  EXPECT_EQ(std::memcmp(record_.data() + 4, name, 11), 0);

  uint8_t out[11] = {};
  EXPECT_FALSE(dict_.GetRecordField(1, record_.data(), out));
  EXPECT_EQ(std::memcmp(out, name, 11), 0);

  dict_.SetRecordField(1, record_.data(), nullptr);
  EXPECT_TRUE(dict_.IsRecordFieldNull(1, record_.data()));
  EXPECT_EQ(Bytes(record_.begin() + 4, record_.begin() + 15), Bytes(11, 0));
  std::memset(out, 0x77, sizeof out);
  EXPECT_TRUE(dict_.GetRecordField(1, record_.data(), out));
  EXPECT_EQ(out[0], 0x77);  // a null field copies nothing out

  dict_.SetRecordFieldNull(0, record_.data(), false);
  EXPECT_FALSE(dict_.IsRecordFieldNull(0, record_.data()));
  EXPECT_EQ(LoadI32(record_.data()), 0);  // zeroed either way
  EXPECT_TRUE(dict_.GetRecordField(0, nullptr, out));
}


TEST_F(RecordTest, CopiesOfFixedSizeStayWithinTheirSideAndZeroTheRest) {
  dict_.InitRecord(record_.data());
  const uint8_t name[11] = {10, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J'};
  dict_.SetRecordField(1, record_.data(), name);

  // NAME is 11 bytes: a 4-byte destination takes 4, with guards either side left alone.
  uint8_t small[6] = {0xAA, 0, 0, 0, 0, 0xBB};
  EXPECT_FALSE(dict_.GetRecordField(1, record_.data(), std::span<uint8_t>(small + 1, 4)));
  EXPECT_EQ(Bytes(small, small + 6), (Bytes{0xAA, 10, 'A', 'B', 'C', 0xBB}));
  // ID is 4 bytes: an 8-byte destination gets them and zeroes.
  uint8_t id[4];
  StoreI32(id, -2);
  dict_.SetRecordField(0, record_.data(), id);
  uint8_t wide[8];
  std::memset(wide, 0x77, sizeof wide);
  EXPECT_FALSE(dict_.GetRecordField(0, record_.data(), std::span<uint8_t>(wide)));
  EXPECT_EQ(Bytes(wide, wide + 8), (Bytes{0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
  // A null field leaves the destination as it was.
  dict_.SetRecordFieldNull(0, record_.data(), true);
  EXPECT_TRUE(dict_.GetRecordField(0, record_.data(), std::span<uint8_t>(wide)));
  EXPECT_EQ(wide[0], 0xFE);

  // Into a record: a 2-byte source fills ID's first two bytes and zeroes the others; a source
  // longer than the field gives only the field's bytes.
  const uint8_t two[2] = {0x34, 0x12};
  dict_.SetRecordField(0, record_.data(), std::span<const uint8_t>(two));
  EXPECT_EQ(LoadI32(record_.data()), 0x1234);
  EXPECT_FALSE(dict_.IsRecordFieldNull(0, record_.data()));
  const uint8_t many[6] = {1, 2, 3, 4, 5, 6};
  dict_.SetRecordField(0, record_.data(), std::span<const uint8_t>(many));
  EXPECT_EQ(Bytes(record_.begin(), record_.begin() + 5), (Bytes{1, 2, 3, 4, 10}));
}
TEST_F(RecordTest, RecordHelpersRefuseFieldsThatDoNotExist) {
  for (int32_t field : {-1, 2}) {
    SCOPED_TRACE(field);
    EXPECT_EQ(ErrorOf([&] { dict_.GetRecordField(field, record_.data(), nullptr); }), 96);
    EXPECT_EQ(ErrorOf([&] { dict_.SetRecordField(field, record_.data(), nullptr); }), 96);
    EXPECT_EQ(ErrorOf([&] { dict_.SetRecordFieldNull(field, record_.data(), true); }), 96);
    EXPECT_EQ(ErrorOf([&] { dict_.IsRecordFieldNull(field, record_.data()); }), 96);
  }
}

TEST_F(RecordTest, BuildKeyCopiesKeyFieldsAndFlagsTheNullOnes) {
  ASSERT_EQ(dict_.GetIndexKeyLength(1), 16);
  dict_.InitRecord(record_.data());
  uint8_t id[4];
  StoreI32(id, 77);
  dict_.SetRecordField(0, record_.data(), id);  // NAME stays null

  Bytes key(16, 0xEE);
  dict_.BuildKey(1, record_.data(), key.data());
  EXPECT_EQ(LoadI32(key.data()), 77);
  EXPECT_EQ(Bytes(key.begin() + 4, key.begin() + 15), Bytes(11, 0));
  EXPECT_EQ(key[15], 0xFE);  // flag 0 cleared, flag 1 (NAME) set

  dict_.BuildKey(1, nullptr, key.data());  // no record: every key field null
  EXPECT_EQ(Bytes(key.begin(), key.begin() + 15), Bytes(15, 0));
  EXPECT_EQ(key[15], 0xFF);

  Bytes seqKey(4, 0xEE);
  dict_.BuildKey(0, record_.data(), seqKey.data());  // user-defined: zeroed
  EXPECT_EQ(seqKey, Bytes(4, 0));
  EXPECT_EQ(ErrorOf([&] { dict_.BuildKey(2, record_.data(), key.data()); }), 96);
}

TEST(KeyLayoutTest, NineToSixteenKeyFieldsTakeTwoFlagBytes) {
  TzeDataDictionary dict;
  std::vector<int32_t> fields;
  for (int32_t i = 0; i < 10; ++i) {
    dict.AddField("F" + std::to_string(i), "", 6, 0, 0, false);  // one byte each
    fields.push_back(9 - i);                                     // key in reverse field order
  }
  dict.AddIndex("NINE", "", 0, 9, fields, false, true, false);
  dict.AddIndex("TEN", "", 0, 10, fields, false, true, false);
  ASSERT_EQ(dict.GetIndexKeyLength(1), 9 + 2);
  ASSERT_EQ(dict.GetIndexKeyLength(2), 10 + 2);

  Bytes record(dict.GetRecordLength());
  dict.InitRecord(record.data());
  for (int32_t i = 0; i < 10; ++i) {
    if (i == 1 || i == 5) continue;  // fields 1 and 5 stay null
    const uint8_t value = i == 0 ? 100 : static_cast<uint8_t>(i);
    dict.SetRecordField(i, record.data(), &value);
  }
  Bytes key(12, 0xEE);
  dict.BuildKey(2, record.data(), key.data());
  // Key field k holds field 9 - k; the null ones are key fields 4 (field 5) and 8 (field 1).
  EXPECT_EQ(Bytes(key.begin(), key.begin() + 10), (Bytes{9, 8, 7, 6, 0, 4, 3, 2, 0, 100}));
  EXPECT_EQ(key[10], 0x10);  // key field 4
  EXPECT_EQ(key[11], 0xFD);  // key field 8 null, 9 not; the unused bits stay set

  Bytes nine(11, 0xEE);
  dict.BuildKey(1, record.data(), nine.data());
  EXPECT_EQ(Bytes(nine.begin(), nine.begin() + 9), (Bytes{9, 8, 7, 6, 0, 4, 3, 2, 0}));
  EXPECT_EQ(nine[9], 0x10);
  EXPECT_EQ(nine[10], 0xFF);
}

TEST(KeyLayoutTest, InitKeyAndClearKeyFieldNullPutTheFlagsAtTheKeysEnd) {
  TzeDataDictionary dict;
  Bytes key(8, 0xEE);
  dict.InitKey(key.data(), 8, 3);
  EXPECT_EQ(key, (Bytes{0, 0, 0, 0, 0, 0, 0, 0xFF}));
  dict.ClearKeyFieldNull(key.data(), 8, 3, 2);
  EXPECT_EQ(key[7], 0xFB);

  dict.InitKey(key.data(), 8, 12);
  EXPECT_EQ(key, (Bytes{0, 0, 0, 0, 0, 0, 0xFF, 0xFF}));
  dict.ClearKeyFieldNull(key.data(), 8, 12, 9);
  EXPECT_EQ(key[7], 0xFD);

  dict.InitKey(key.data(), 8, -1);
  EXPECT_EQ(key, Bytes(8, 0));
  dict.InitKey(key.data(), 1, 8);
  EXPECT_EQ(key[0], 0xFF);
}

TEST(KeyLayoutTest, KeysTooShortForTheirFlagsAreRefusedUntouched) {
  TzeDataDictionary dict;
  struct Case {
    int32_t keyLength;
    int32_t fieldCount;
    int32_t keyField;
    // clang-format off
  } cases[] = {
      {0, 1, 0},    // flag byte at -1
      {1, 9, 0},    // flag bytes at -1 and 0
      {-4, -1, 0},  // negative length
      {40, 17, 0},  // a third flag byte past the key's end
      {40, -2, 0},
      {8, 3, 3},    // key field 3 of 3
      {8, 3, -1},
      {8, 8, 8},    // would land past the single flag byte
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.keyLength << "/" << c.fieldCount << "/" << c.keyField);
    Bytes guard(48, 0xEE);
    uint8_t* key = guard.data() + 4;
    const bool layoutBad = c.keyLength < 0 || c.keyLength < (c.fieldCount + 7) / 8 ||
                           c.fieldCount > 16 || c.fieldCount < -1;
    if (layoutBad) {
      EXPECT_EQ(ErrorOf([&] { dict.InitKey(key, c.keyLength, c.fieldCount); }), 114);
    }
    EXPECT_EQ(ErrorOf([&] { dict.ClearKeyFieldNull(key, c.keyLength, c.fieldCount, c.keyField); }),
              114);
    EXPECT_EQ(guard, Bytes(48, 0xEE));
  }
}

}  // namespace
}  // namespace ze
