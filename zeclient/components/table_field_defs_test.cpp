/*
 * Checks, row by row, the field type, size and cursor value size each dictionary type and length
 * produces. It also checks that an unknown dictionary type raises, and it pins down how raw BDE
 * types and subtypes map to dataset types.
 */
#include "zeclient/components/table_field_defs.h"

#include <gtest/gtest.h>

#include <optional>

#include "zeclient/base/exceptions.h"

namespace ze {
namespace {

using db::TFieldType;

// One expected outcome. An empty shape means the dataset shows no field.
struct Case {
  uint8_t zeType;
  int32_t length;  // stored bytes
  std::optional<TzeFieldDefShape> shape;
  size_t valueSize;  // bytes of a value in the cursor's calls
};

// The rows show how length sets the result. A string longer than 8192 bytes becomes a memo moved
// as four bytes, string types lose one unit of size to the terminator, and the high bit of the
// type is ignored.
TEST(TableFieldDefs, EachServerTypeAndLengthGetsItsFieldTypeAndSize) {
  const Case cases[] = {
      {0, 1, TzeFieldDefShape{db::ftBoolean, 0}, 2},
      {1, 1, TzeFieldDefShape{db::ftString, 1}, 2},
      {2, 2, TzeFieldDefShape{db::ftString, 1}, 2},
      {3, 1, TzeFieldDefShape{db::ftWord, 0}, 2},
      {4, 2, TzeFieldDefShape{db::ftWord, 0}, 2},
      {5, 4, TzeFieldDefShape{db::ftInteger, 0}, 4},
      {6, 1, TzeFieldDefShape{db::ftSmallint, 0}, 2},
      {7, 2, TzeFieldDefShape{db::ftSmallint, 0}, 2},
      {8, 4, TzeFieldDefShape{db::ftInteger, 0}, 4},
      {9, 4, TzeFieldDefShape{db::ftAutoInc, 0}, 4},
      {10, 4, TzeFieldDefShape{db::ftFloat, 0}, 8},
      {11, 8, TzeFieldDefShape{db::ftFloat, 0}, 8},
      {12, 10, TzeFieldDefShape{db::ftFloat, 0}, 8},
      {13, 8, TzeFieldDefShape{db::ftFloat, 0}, 8},
      {14, 8, TzeFieldDefShape{db::ftCurrency, 0}, 8},
      {15, 4, TzeFieldDefShape{db::ftDate, 0}, 4},
      {16, 4, TzeFieldDefShape{db::ftTime, 0}, 4},
      {17, 8, TzeFieldDefShape{db::ftDateTime, 0}, 8},
      {18, 4, TzeFieldDefShape{db::ftBlob, 0}, 4},
      {19, 4, TzeFieldDefShape{db::ftMemo, 0}, 4},
      {20, 4, TzeFieldDefShape{db::ftFmtMemo, 0}, 4},
      {21, 4, TzeFieldDefShape{db::ftParadoxOle, 0}, 4},
      {22, 4, TzeFieldDefShape{db::ftGraphic, 0}, 4},
      {23, 4, TzeFieldDefShape{db::ftDBaseOle, 0}, 4},
      {24, 4, TzeFieldDefShape{db::ftTypedBinary, 0}, 4},
      {45, 16, TzeFieldDefShape{db::ftBytes, 16}, 16},
      {46, 31, TzeFieldDefShape{db::ftString, 30}, 31},
      {47, 31, TzeFieldDefShape{db::ftString, 30}, 31},
      {48, 31, TzeFieldDefShape{db::ftString, 30}, 31},
      {49, 2, TzeFieldDefShape{db::ftString, 1}, 2},
      {50, 8192, TzeFieldDefShape{db::ftString, 8191}, 8192},
      {50, 8193, TzeFieldDefShape{db::ftMemo, 0}, 4},
      // The type's high bit does not count.
      {0x80 | 11, 8, TzeFieldDefShape{db::ftFloat, 0}, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << int(c.zeType) << " length " << c.length);
    EXPECT_EQ(FieldDefShapeOf(c.zeType, c.length), c.shape);
    EXPECT_EQ(CursorValueSize(c.zeType, c.length), c.valueSize);
  }
  // Type 30 is outside every listed row, and the conversion raises for it.
  EXPECT_THROW(FieldDefShapeOf(30, 4), EzeClientException);
}

// Tests FieldTypeOfBde directly, without the dictionary conversion. Its rows include types that
// map to ftUnknown and subtypes that change the result for the same base type.
TEST(TableFieldDefs, BdeTypesTheDatasetCannotShowAreUnknown) {
  struct Bde {
    uint16_t type;
    uint16_t subType;
    TFieldType expected;
  };
  const Bde cases[] = {
      {0, 0, db::ftUnknown},  {14, 0, db::ftUnknown},   {16, 0, db::ftUnknown},
      {17, 0, db::ftUnknown}, {13, 0, db::ftInteger},   {13, 29, db::ftAutoInc},
      {8, 0, db::ftBCD},      {15, 0, db::ftVarBytes},  {7, 21, db::ftCurrency},
      {6, 29, db::ftAutoInc}, {3, 22, db::ftMemo},      {3, 23, db::ftBlob},
  };
  for (const Bde& c : cases) {
    EXPECT_EQ(FieldTypeOfBde(c.type, c.subType), c.expected) << c.type << "/" << c.subType;
  }
}

}  // namespace
}  // namespace ze
