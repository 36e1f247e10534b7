/*
 * Tests the concrete field kinds over a memory dataset. The fixture adds one definition of each
 * kind, opens the table and appends a record, so every field starts null and writable. Each test
 * sets values through the As and SetAs accessors or SetValue, then checks the converted forms and
 * the native bytes read back with GetData. Two dataset subclasses override Translate and
 * GetFieldData to test transliteration and reads at every string size.
 */
#include "platform/dataset/fields.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/dataset/memory_dataset.h"
#include "platform/dataset/value_text.h"

namespace db {
namespace {

// Subtracts kDateDelta from the calendar day count, so the result is a TDateTime whose native date
// form the tests check by day number.
TDateTime Day(int year, int month, int day) {
  return DateToDayCount(year, month, day) - kDateDelta;
}

// One record in insert state over a field of each kind.
class FieldsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table_.FieldDefs().Add("S", ftString, 5);
    table_.FieldDefs().Add("SI", ftSmallint);
    table_.FieldDefs().Add("I", ftInteger);
    table_.FieldDefs().Add("W", ftWord);
    table_.FieldDefs().Add("L", ftLargeint);
    table_.FieldDefs().Add("F", ftFloat);
    table_.FieldDefs().Add("C", ftCurrency);
    table_.FieldDefs().Add("B", ftBoolean);
    table_.FieldDefs().Add("D", ftDate);
    table_.FieldDefs().Add("T", ftTime);
    table_.FieldDefs().Add("DT", ftDateTime);
    table_.FieldDefs().Add("BY", ftBytes, 3);
    table_.FieldDefs().Add("VB", ftVarBytes, 4);
    table_.FieldDefs().Add("M", ftMemo);
    table_.Open();
    // Appending puts every field into an editable record whose values are all null.
    table_.Append();
  }
  TField* F(const char* name) { return table_.FieldByName(name); }
  template <typename T>
  T Native(const char* name) {
    // The value is zero-initialised and read raw through GetData; the expectation fails when
    // GetData reports the field as null.
    T value{};
    EXPECT_TRUE(F(name)->GetData(&value));
    return value;
  }

  // The dataset's name "T" prefixes its error messages, as the not-found message below shows.
  TMemoryDataSet table_{"T"};
};

TEST_F(FieldsTest, NativeSizesOfEachKind) {
  struct Case {
    const char* name;
    int dataSize;
  } cases[] = {{"S", 6}, {"SI", 2}, {"I", 4}, {"W", 2},  {"L", 8},  {"F", 8},  {"C", 8},
               {"B", 2}, {"D", 4},  {"T", 4}, {"DT", 8}, {"BY", 3}, {"VB", 6}, {"M", 0}};
  for (const Case& c : cases) EXPECT_EQ(F(c.name)->DataSize(), c.dataSize) << c.name;
}

TEST_F(FieldsTest, StringIsNulTerminatedAndKeepsSizeBytes) {
  // Eight characters into a size-5 field keep "abcde"; the raw buffer needs six bytes to hold the
  // terminator.
  F("S")->SetAsString("abcdefgh");
  char raw[6];
  ASSERT_TRUE(F("S")->GetData(raw));
  EXPECT_EQ(std::string(raw), "abcde");
  EXPECT_EQ(raw[5], '\0');
  // Windows-1252 bytes count one each.
  F("S")->SetAsString("\xC3\xC7\xC3O!");
  EXPECT_EQ(F("S")->AsString(), "\xC3\xC7\xC3O!");
}

TEST_F(FieldsTest, DatesAndTimesAtTheirBoundaries) {
  F("D")->SetAsDateTime(Day(1, 1, 1));
  EXPECT_EQ(Native<int32_t>("D"), 1);
  EXPECT_EQ(F("D")->AsString(), "01/01/0001");
  F("D")->SetAsDateTime(Day(9999, 12, 31));
  // The last supported day is native day 3652059, and the first is native day 1.
  EXPECT_EQ(Native<int32_t>("D"), 3652059);
  EXPECT_EQ(F("D")->AsString(), "31/12/9999");
  // The day count of 1899-12-30, where TDateTime 0 falls, is kept and the 0.9 fraction is
  // discarded.
  F("D")->SetAsDateTime(Day(1899, 12, 30) + 0.9);  // the time is dropped
  EXPECT_EQ(Native<int32_t>("D"), 693594);

  F("T")->SetAsDateTime(0.0);
  EXPECT_EQ(Native<int32_t>("T"), 0);
  F("T")->SetAsString("23:59:59.999");
  // Time is stored as milliseconds since midnight, so 23:59:59.999 is 86399999; AsString drops the
  // milliseconds.
  EXPECT_EQ(Native<int32_t>("T"), 86399999);
  EXPECT_EQ(F("T")->AsString(), "23:59:59");

  F("DT")->SetAsDateTime(Day(1, 1, 1));
  // Date-time is stored as days times 86400000 ms plus the time: day 1 is 86400000, and 2000-01-02
  // noon is (730121 + 0.5) * 86400000.
  EXPECT_DOUBLE_EQ(Native<double>("DT"), 86400000.0);
  F("DT")->SetAsDateTime(Day(2000, 1, 2) + 0.5);
  EXPECT_DOUBLE_EQ(Native<double>("DT"), (730121.0 + 0.5) * 86400000.0);
  EXPECT_EQ(F("DT")->AsString(), "02/01/2000 12:00:00");
  // Before 1899 the fraction still counts forward from the day's start.
  F("DT")->SetAsDateTime(-1.25);
  // -1.25 is day -1 (29/12/1899) plus a quarter day, which reads as 06:00 and not 18:00.
  EXPECT_EQ(F("DT")->AsString(), "29/12/1899 06:00:00");
  EXPECT_DOUBLE_EQ(F("DT")->AsDateTime(), -1.25);
}

TEST_F(FieldsTest, DatesOutsideTheCalendarAreRefused) {
  // One day before the first supported date and one day after the last are both refused, as is 31
  // February.
  EXPECT_THROW(F("D")->SetAsDateTime(Day(1, 1, 1) - 1), EDatabaseError);
  EXPECT_THROW(F("DT")->SetAsDateTime(Day(9999, 12, 31) + 1), EDatabaseError);
  EXPECT_THROW(F("D")->SetAsString("31/02/2001"), EDatabaseError);
  // A stored day 0 is not a date: reading it is an error, not a wrong value.
  int32_t zero = 0;
  // SetData writes raw bytes with no range check, so the bad value surfaces only when it is read.
  F("D")->SetData(&zero);
  EXPECT_THROW(F("D")->AsDateTime(), EDatabaseError);
  int32_t late = 86400000;
  // 86400000 ms is a whole day, one past the largest time of day.
  F("T")->SetData(&late);
  EXPECT_THROW(F("T")->AsString(), EDatabaseError);
}

TEST_F(FieldsTest, IntegerKindsKeepTheirRanges) {
  F("SI")->SetAsInteger(-32768);
  EXPECT_EQ(Native<int16_t>("SI"), -32768);
  // 32768 is one above the smallint range, and -1 is one below the word range.
  EXPECT_THROW(F("SI")->SetAsInteger(32768), EDatabaseError);
  F("W")->SetAsInteger(65535);
  EXPECT_EQ(Native<uint16_t>("W"), 65535);
  EXPECT_THROW(F("W")->SetAsInteger(-1), EDatabaseError);
  F("L")->SetAsString("9000000000");
  EXPECT_EQ(Native<int64_t>("L"), 9000000000LL);
  // Nine billion fits the largeint but not a 32-bit AsInteger, and its variant keeps the 64-bit
  // type.
  EXPECT_THROW(F("L")->AsInteger(), EDatabaseError);
  EXPECT_EQ(F("L")->AsVariant().VarType(), varInt64);
  F("I")->SetAsFloat(2.5);
  // The fraction does not survive: 2.5 reads back as 2.
  EXPECT_EQ(F("I")->AsInteger(), 2);
  EXPECT_THROW(F("I")->SetAsString("12a"), EDatabaseError);
  // A blank string sets the field to null instead of failing to parse.
  F("I")->SetAsString("  ");
  EXPECT_TRUE(F("I")->IsNull());
}

TEST_F(FieldsTest, BooleanIsSixteenBits) {
  F("B")->SetAsBoolean(true);
  EXPECT_EQ(Native<uint16_t>("B"), 1);
  EXPECT_EQ(F("B")->AsString(), "True");
  F("B")->SetAsString("f");
  EXPECT_FALSE(F("B")->AsBoolean());
  EXPECT_THROW(F("B")->SetAsString("perhaps"), EDatabaseError);
  uint16_t minusOne = 0xFFFF;
  // Any nonzero 16-bit value, 0xFFFF here, reads as true.
  F("B")->SetData(&minusOne);
  EXPECT_TRUE(F("B")->AsBoolean());
}

TEST_F(FieldsTest, NullsAndVariants) {
  for (const char* name : {"S", "I", "F", "B", "D", "DT", "BY", "M"}) {
    EXPECT_TRUE(F(name)->IsNull()) << name;
    EXPECT_TRUE(F(name)->AsVariant().IsNull()) << name;
  }
  EXPECT_EQ(F("I")->AsString(), "");
  // A null integer reads as an empty string and as 0.
  EXPECT_EQ(F("I")->AsInteger(), 0);
  F("I")->SetValue(Variant("41"));
  // The string variant "41" is converted to the field's integer variant type.
  EXPECT_EQ(F("I")->Value().VarType(), varInteger);
  EXPECT_EQ(F("I")->AsInteger(), 41);
  F("I")->SetValue(Variant::Null());
  EXPECT_TRUE(F("I")->IsNull());
  F("C")->SetValue(Variant(12.3456));
  // Currency is scaled by 10000, so 12.3456 is held as 123456.
  EXPECT_EQ(F("C")->AsCurrency().scaled, 123456);
  EXPECT_EQ(F("C")->AsString(), "12.3456");
  F("F")->SetAsString("1.5");
  EXPECT_EQ(F("F")->Value().VarType(), varDouble);
  // Only '.' is accepted as the decimal separator.
  EXPECT_THROW(F("F")->SetAsString("1,5"), EDatabaseError);
  F("D")->SetValue(Variant("15/08/1947"));
  EXPECT_EQ(F("D")->Value().VarType(), varDate);
  EXPECT_EQ(F("D")->AsDateTime(), Day(1947, 8, 15));
  EXPECT_THROW(F("B")->AsDateTime(), EDatabaseError);  // no such access
}

TEST_F(FieldsTest, BytesAndVarBytes) {
  F("BY")->SetAsString(std::string("\x01\x02", 2));
  // Two bytes in a 3-byte field are padded with a zero byte, and four bytes are refused.
  EXPECT_EQ(F("BY")->AsString(), std::string("\x01\x02\x00", 3));
  EXPECT_THROW(F("BY")->SetAsString("abcd"), EDatabaseError);
  F("VB")->SetValue(VarArrayOf({Variant(255), Variant(0)}));
  EXPECT_EQ(F("VB")->AsString(), std::string("\xFF\x00", 2));
  uint8_t raw[6];
  ASSERT_TRUE(F("VB")->GetData(raw));
  // A var-bytes buffer starts with its 16-bit little-endian length (2 here), followed by the
  // bytes.
  EXPECT_EQ(raw[0] | raw[1] << 8, 2);  // the length first
  EXPECT_EQ(raw[2], 0xFF);
}

TEST_F(FieldsTest, FieldListsAndNames) {
  EXPECT_EQ(table_.FindField("s"), F("S"));
  // A name that starts as a shorter one does is not that one.
  EXPECT_EQ(table_.FindField("sI"), F("SI"));
  EXPECT_EQ(table_.FindField("Dt"), F("DT"));
  EXPECT_EQ(table_.FindField("nope"), nullptr);
  try {
    table_.FieldByName("nope");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "T: Field 'nope' not found");
  }
  std::vector<TField*> list;
  // Names are split on ';' with surrounding spaces trimmed, and the list order is kept: I, S, D.
  table_.GetFieldList(list, "I; s ;D");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1], F("S"));
  F("I")->SetAsInteger(3);
  F("S")->SetAsString("x");
  // The result is an array variant in the order of the names given.
  Variant values = table_.FieldValues("I;S");
  EXPECT_EQ(values[0].AsInteger(), 3);
  EXPECT_EQ(values[1].AsString(), "x");
}

// Transliteration: a dataset that keeps its text in upper case.
class UpperStoreTable : public TMemoryDataSet {
 public:
  // Writing (toOem) stores upper case and reading gives lower case, so what is stored differs
  // visibly from what is read.
  int Translate(const char* source, char* destination, bool toOem) override {
    std::string text(source);
    for (char& c : text)
      c = toOem ? static_cast<char>(std::toupper(c)) : static_cast<char>(std::tolower(c));
    std::strcpy(destination, text.c_str());
    return static_cast<int>(text.size());
  }
};

TEST(FieldTranslateTest, StringFieldsGoThroughTranslate) {
  UpperStoreTable table;
  table.FieldDefs().Add("S", ftString, 8);
  table.Open();
  table.Append();
  TField* field = table.FieldByName("S");
  field->SetAsString("MixEd");
  char raw[9];
  ASSERT_TRUE(field->GetData(raw));
  EXPECT_STREQ(raw, "MIXED");
  EXPECT_EQ(field->AsString(), "mixed");
  field->SetTransliterate(false);
  // With transliteration off, AsString shows the stored upper-case text.
  EXPECT_EQ(field->AsString(), "MIXED");
}

// A dataset that hands a string field its whole native buffer filled, with no terminator.
class UnterminatedTextTable : public TMemoryDataSet {
 public:
  bool GetFieldData(TField* field, void* buffer) override {
    // Fills exactly DataSize bytes with no terminator, so a correct read must stop at Size
    // characters.
    if (buffer != nullptr) std::memset(buffer, 'x', static_cast<size_t>(field->DataSize()));
    return true;
  }
};

TEST(FieldTranslateTest, StringsAtTheirFieldSize) {
  // Around the size read without a heap buffer, and the largest size a field may have.
  for (int size : {1, 254, 255, 256, 1000, 65533}) {
    SCOPED_TRACE(size);
    UpperStoreTable table;
    table.FieldDefs().Add("S", ftString, size);
    table.Open();
    table.Append();
    TField* field = table.FieldByName("S");
    std::string text(static_cast<size_t>(size), 'a');
    text.back() = 'Z';
    // The suffix beyond Size is cut off, and the final 'Z' comes back as 'z' through Translate.
    field->SetAsString(text + "overflow");
    EXPECT_EQ(field->AsString(), text.substr(0, text.size() - 1) + "z");
    field->SetTransliterate(false);
    EXPECT_EQ(field->AsString(), std::string(text.size() - 1, 'A') + "Z");

    UnterminatedTextTable raw;
    raw.FieldDefs().Add("S", ftString, size);
    raw.Open();
    // An unterminated buffer yields exactly Size 'x' characters.
    EXPECT_EQ(raw.FieldByName("S")->AsString(), std::string(static_cast<size_t>(size), 'x'));
  }
}

}  // namespace
}  // namespace db
