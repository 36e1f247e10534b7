/*
 * Tests the conversions of Variant: to text in one fixed convention, from text to numbers,
 * booleans and dates, the cases that throw EVariantError, and arrays and equality. Each test
 * builds Variants directly and checks what the As* methods or == return. Dates are built through
 * Day, so the expected values can be written as calendar dates.
 */
#include "platform/dataset/variant.h"

#include <gtest/gtest.h>

#include "platform/dataset/db_errors.h"
#include "platform/dataset/value_text.h"

namespace db {
namespace {

// Turns a calendar date into the TDateTime day number that the date texts below are compared
// against.
TDateTime Day(int year, int month, int day) {
  return DateToDayCount(year, month, day) - kDateDelta;
}

// Doubles print in their shortest form with an upper-case E for exponents. Currency drops trailing
// zeros, so scaled 123456 prints as 12.3456 and -50000 as -5. A whole day number prints as a date
// only, a value below one as a time only, and an empty Variant as "". A Null Variant throws
// instead.
TEST(VariantTest, ConvertsToStringInTheFixedConvention) {
  struct Case {
    Variant value;
    std::string text;
  } cases[] = {
      {Variant(42), "42"},
      {Variant(int64_t{-9000000000}), "-9000000000"},
      {Variant(2.5), "2.5"},
      {Variant(0.1), "0.1"},
      {Variant(1e20), "1E20"},
      {Variant(1.5e-7), "1.5E-7"},
      {Variant(Currency::FromScaled(123456)), "12.3456"},
      {Variant(Currency::FromScaled(-50000)), "-5"},
      {Variant(true), "True"},
      {Variant(false), "False"},
      {Variant::FromDateTime(Day(2024, 2, 29)), "29/02/2024"},
      {Variant::FromDateTime(0.5), "12:00:00"},
      {Variant::FromDateTime(Day(1999, 12, 31) + 0.75), "31/12/1999 18:00:00"},
      {Variant(), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value.AsString(), c.text);
}

TEST(VariantTest, ConvertsStringsToNumbersBooleansAndDates) {
  EXPECT_EQ(Variant(" 17 ").AsInteger(), 17);
  EXPECT_EQ(Variant("2.5").AsInteger(), 2);  // half to even
  EXPECT_EQ(Variant("3.5").AsInteger(), 4);
  EXPECT_DOUBLE_EQ(Variant("-1.25E2").AsDouble(), -125.0);
  // 12.34567 is rounded at the fourth decimal, giving scaled 123457. The next two lines mark the
  // edge of the int64 scaled range: .5807 maps to INT64_MAX and .5808 throws.
  EXPECT_EQ(Variant("12.34567").AsCurrency().scaled, 123457);
  EXPECT_EQ(Variant("922337203685477.5807").AsCurrency().scaled, INT64_MAX);
  EXPECT_THROW(Variant("922337203685477.5808").AsCurrency(), EVariantError);
  EXPECT_TRUE(Variant("TRUE").AsBoolean());
  EXPECT_FALSE(Variant("false").AsBoolean());
  EXPECT_TRUE(Variant("1").AsBoolean());
  EXPECT_DOUBLE_EQ(Variant("01/01/1900").AsDateTime(), 2.0);
  // True converts to -1. An empty Variant converts to 0, while a Null one throws (see the next
  // test).
  EXPECT_EQ(Variant(true).AsInteger(), -1);
  EXPECT_EQ(Variant().AsInteger(), 0);
}

// Each case here throws EVariantError: text that is not a number, a comma as the decimal mark, a
// word that is not a boolean, Null converted to anything including text, a value outside the
// target range, and an impossible day.
TEST(VariantTest, RefusesWhatCannotConvert) {
  EXPECT_THROW(Variant("abc").AsInteger(), EVariantError);
  EXPECT_THROW(Variant("1,5").AsDouble(), EVariantError);  // one convention: "." only
  EXPECT_THROW(Variant("maybe").AsBoolean(), EVariantError);
  EXPECT_THROW(Variant::Null().AsInteger(), EVariantError);
  EXPECT_THROW(Variant::Null().AsString(), EVariantError);
  // 2^40 fits an int64 but AsInteger still refuses it, so its range is narrower than AsInt64's.
  EXPECT_THROW(Variant(int64_t{1} << 40).AsInteger(), EVariantError);
  EXPECT_THROW(Variant(1e300).AsInt64(), EVariantError);
  EXPECT_THROW(Variant("32/01/2000").AsDateTime(), EVariantError);
  // The message names the source type and the target type; AsInteger reports its target as Int64.
  try {
    Variant("x").AsInteger();
  } catch (const EVariantError& e) {
    EXPECT_STREQ(e.what(), "Could not convert variant of type (String) into type (Int64)");
  }
}

// Array indexes run from 0 to ArrayHighBound. Indexing past the bound throws, and so does indexing
// a Variant that is not an array.
TEST(VariantTest, ArraysAndEquality) {
  Variant array = VarArrayOf({Variant(1), Variant("a"), Variant::Null()});
  EXPECT_TRUE(array.IsArray());
  EXPECT_EQ(array.ArrayHighBound(), 2);
  EXPECT_EQ(array[1].AsString(), "a");
  EXPECT_TRUE(array[2].IsNull());
  EXPECT_THROW(array[3], EVariantError);
  EXPECT_THROW(Variant(1)[0], EVariantError);

  // Equality converts across types: 1 equals 1.0 and "7" equals 7. Text that cannot convert
  // compares unequal rather than throwing. Null equals only Null, and an empty Variant is not
  // Null.
  EXPECT_TRUE(Variant(1) == Variant(1.0));
  EXPECT_TRUE(Variant::Null() == Variant::Null());
  EXPECT_FALSE(Variant::Null() == Variant(0));
  EXPECT_FALSE(Variant() == Variant::Null());
  EXPECT_TRUE(Variant("7") == Variant(7));
  EXPECT_FALSE(Variant(7) == Variant("seven"));
  EXPECT_TRUE(array == VarArrayOf({Variant(1), Variant("a"), Variant::Null()}));
}

}  // namespace
}  // namespace db
