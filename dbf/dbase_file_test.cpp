/*
 * Tests for TDbaseFile, in three groups. The first reads real tables of several versions. The
 * second builds small tables in a temporary directory to check how wrong header figures, field
 * counts and descriptor layouts are handled, and how values convert in both directions. The third
 * checks what writing the header back leaves in the file. Every test reads the field descriptors
 * before touching records, because record size, field offsets and lookups depend on them. Field
 * lookups work in either letter case: the tests ask for "character" and "NUMERICAL" alike.
 */
#include "dbf/dbase_file.h"

#include <gtest/gtest.h>

#include <cstring>

#include "dbf/dbf_errors.h"
#include "dbf/dbf_messages.h"
#include "dbf/field_text.h"
#include "dbf/test_tables.h"
#include "platform/testing/test_support.h"

namespace dbf {
namespace {

using testing::BuildTable;
using testing::FieldSpec;
using testing::Record;
using testing::TableSpec;

// Collects the notices the reader gives while it exists.
class MessageCapture {
 public:
  // Appends each notice to messages and keeps the handler it replaces. The destructor puts that
  // handler back, so notices never outlive the test that caused them.
  MessageCapture() {
    previous_ = SetMessageHandler([this](const std::string& text) { messages.push_back(text); });
  }
  ~MessageCapture() { SetMessageHandler(previous_); }
  std::vector<std::string> messages;

 private:
  MessageHandler previous_;
};

// Real tables live in a "dbase" folder under the shared fixtures directory.
std::filesystem::path Fixture(const std::string& name) {
  return testing_support::FixturesDir() / "dbase" / name;
}

// The descriptors are read at once: ReadFieldInfos may correct the record size, and FindFieldInfo
// and record reads need the fields.
std::unique_ptr<TDbaseFile> OpenReadOnly(const std::filesystem::path& path) {
  auto file = std::make_unique<TDbaseFile>(path.string(), rtl::fmOpenRead | rtl::fmShareDenyNone);
  file->ReadFieldInfos();
  return file;
}

// The image has the record size, so it holds the deletion byte followed by every field.
std::vector<uint8_t> RecordImage(TDbaseFile& file, int n) {
  std::vector<uint8_t> image(static_cast<size_t>(file.RecordSize()));
  file.ReadRecord(n, image.data());
  return image;
}

// Reads any field as text, giving length + 1 bytes as the String contract asks. The two marks in
// angle brackets keep a missing field and an empty field apart from real text. The index is the
// descriptor's position, found by pointer difference, so the pointer from FindFieldInfo is taken
// as pointing into Fields().
std::string Text(const TDbaseFile& file, const std::vector<uint8_t>& image, const char* field) {
  const TDbaseFieldInfo* info = file.FindFieldInfo(field);
  if (info == nullptr) return "<no field>";
  std::vector<char> buffer(static_cast<size_t>(info->length) + 1);
  int index = static_cast<int>(info - file.Fields().data());
  if (!file.GetFieldValue(index, DbfFieldType::String, buffer.data(), image.data()))
    return "<null>";
  return buffer.data();
}

// Reads with the field's own mapped type, so T must match that type's buffer: int16 for Smallint
// and Boolean, int32 for Integer and Date, int64 for Largeint, double for Float. An empty field
// fails the expectation and returns a zero T.
template <typename T>
T Value(const TDbaseFile& file, const std::vector<uint8_t>& image, const char* field) {
  const TDbaseFieldInfo* info = file.FindFieldInfo(field);
  EXPECT_NE(info, nullptr) << field;
  T value{};
  int index = static_cast<int>(info - file.Fields().data());
  EXPECT_TRUE(file.GetFieldValue(index, info->type, &value, image.data())) << field;
  return value;
}

// ----- Real files

TEST(DbaseFileFixtureTest, Dbase03DescribesItsFieldsAndRecords) {
  // No notice at open shows that the header's record count and record size agree with the file.
  MessageCapture capture;
  auto file = OpenReadOnly(Fixture("dbase_03.dbf"));
  EXPECT_TRUE(capture.messages.empty());
  EXPECT_EQ(file->VersionClass(), 0);
  EXPECT_EQ(file->HeaderRecordCount(), 14);
  EXPECT_EQ(file->RecordCount(), 14);
  ASSERT_EQ(file->Fields().size(), 31u);
  const auto& f = file->Fields();
  EXPECT_EQ(f[0].storedName, "Point_ID");
  EXPECT_EQ(f[0].type, DbfFieldType::String);
  EXPECT_EQ(f[8].storedName, "Date_Visit");
  EXPECT_EQ(f[8].type, DbfFieldType::Date);
  EXPECT_EQ(f[10].storedName, "Max_PDOP");
  EXPECT_EQ(f[10].type, DbfFieldType::Float);
  EXPECT_EQ(f[19].storedName, "Unfilt_Pos");  // N 10 0: beyond 32 bits
  EXPECT_EQ(f[19].type, DbfFieldType::Largeint);
  EXPECT_EQ(f[22].storedName, "GPS_Week");  // N 6 0
  EXPECT_EQ(f[22].type, DbfFieldType::Integer);
  EXPECT_EQ(f[30].storedName, "Point_ID");  // a second field of the same name, N 9 0
  EXPECT_EQ(f[30].type, DbfFieldType::Integer);
  // The record size counts the one deletion byte as well as the widths of the 31 fields.
  EXPECT_EQ(file->RecordSize(), 590);

  auto image = RecordImage(*file, 0);
  // "Point_ID" names two fields. The lookup finds the first one, the character field, so the
  // leading zero is kept.
  EXPECT_EQ(Text(*file, image, "Point_ID"), "0507121");
  EXPECT_EQ(Text(*file, image, "Shape"), "circular");
  EXPECT_EQ(Text(*file, image, "Comments"), "<null>");
  // A date field reads as a day number, compared through DayNumber, not as its stored text.
  EXPECT_EQ(Value<int32_t>(*file, image, "Date_Visit"), DayNumber(2005, 7, 12));
  EXPECT_DOUBLE_EQ(Value<double>(*file, image, "Max_PDOP"), 5.2);
}

TEST(DbaseFileFixtureTest, Dbase8bReadsEveryKind) {
  auto file = OpenReadOnly(Fixture("dbase_8b.dbf"));
  EXPECT_EQ(file->VersionClass(), 1);
  EXPECT_EQ(file->HeaderRecordCount(), 10);
  ASSERT_EQ(file->Fields().size(), 6u);
  const char* names[] = {"CHARACTER", "NUMERICAL", "DATE", "LOGICAL", "FLOAT", "MEMO"};
  const DbfFieldType types[] = {DbfFieldType::String,  DbfFieldType::Float, DbfFieldType::Date,
                                DbfFieldType::Boolean, DbfFieldType::Float, DbfFieldType::Memo};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(file->Fields()[i].storedName, names[i]);
    EXPECT_EQ(file->Fields()[i].type, types[i]);
  }
  auto first = RecordImage(*file, 0);
  EXPECT_EQ(Text(*file, first, "character"), "One");
  EXPECT_DOUBLE_EQ(Value<double>(*file, first, "NUMERICAL"), 1.0);
  EXPECT_EQ(Value<int32_t>(*file, first, "DATE"), DayNumber(1970, 1, 1));
  EXPECT_EQ(Value<int16_t>(*file, first, "LOGICAL"), 1);  // stored as "Y"
  EXPECT_DOUBLE_EQ(Value<double>(*file, first, "FLOAT"), 1.23456789012346);
  // Read as String, a memo field gives the text stored in its own record slot.
  EXPECT_EQ(Text(*file, first, "MEMO"), "1");
  auto last = RecordImage(*file, 9);
  EXPECT_EQ(Text(*file, last, "CHARACTER"), "Ten records stored in this database");
  // A blank field reads as no value for every kind, even when a date or logical field is read as
  // text.
  EXPECT_EQ(Text(*file, last, "DATE"), "<null>");
  EXPECT_EQ(Text(*file, last, "LOGICAL"), "<null>");
  EXPECT_EQ(Text(*file, last, "MEMO"), "<null>");
}

TEST(DbaseFileFixtureTest, Dbase83NumbersAndLogicals) {
  auto file = OpenReadOnly(Fixture("dbase_83.dbf"));
  EXPECT_EQ(file->VersionClass(), 0);
  EXPECT_EQ(file->HeaderRecordCount(), 67);
  ASSERT_EQ(file->Fields().size(), 15u);
  auto r0 = RecordImage(*file, 0);
  // A 19-digit number without decimals is too wide for 64 bits, so it arrives as a double.
  EXPECT_DOUBLE_EQ(Value<double>(*file, r0, "ID"), 87);  // N 19 0: floating point
  EXPECT_EQ(Text(*file, r0, "CODE"), "1");
  EXPECT_EQ(Text(*file, r0, "NAME"), "Assorted Petits Fours");
  EXPECT_EQ(Text(*file, r0, "THUMBNAIL"), "graphics/00000001/t_1.jpg");
  EXPECT_DOUBLE_EQ(Value<double>(*file, r0, "WEIGHT"), 5.51);
  // Logicals come back as int16: 1 for true, 0 for false.
  EXPECT_EQ(Value<int16_t>(*file, r0, "TAXABLE"), 1);
  auto r9 = RecordImage(*file, 9);
  EXPECT_DOUBLE_EQ(Value<double>(*file, r9, "ID"), 34);
  EXPECT_EQ(Text(*file, r9, "CODE"), "AB01");
  EXPECT_DOUBLE_EQ(Value<double>(*file, r9, "PRICE"), 37.95);
  EXPECT_EQ(Value<int16_t>(*file, r9, "TAXABLE"), 0);
  EXPECT_EQ(Value<int16_t>(*file, r9, "ACTIVE"), 1);
}

TEST(DbaseFileFixtureTest, OtherCodePagesOpenAndKeepTheirBytes) {
  {
    auto file = OpenReadOnly(Fixture("cp1251.dbf"));  // its header holds more after the fields
    ASSERT_EQ(file->Fields().size(), 2u);
    EXPECT_EQ(file->Fields()[0].storedName, "RN");
    EXPECT_EQ(file->Fields()[1].storedName, "NAME");
    EXPECT_EQ(file->HeaderRecordCount(), 4);
    auto image = RecordImage(*file, 2);
    EXPECT_EQ(Value<int16_t>(*file, image, "RN"), 3);
    // The expected texts are the bytes as stored: reading a field applies no code page conversion.
    EXPECT_EQ(Text(*file, image, "NAME"), "\xcd\xc8\xc8");
  }
  {
    auto file = OpenReadOnly(Fixture("mazovia.dbf"));
    ASSERT_EQ(file->Fields().size(), 2u);
    EXPECT_EQ(file->HeaderRecordCount(), 2);
    auto image = RecordImage(*file, 1);
    EXPECT_EQ(Text(*file, image, "A1"), "2020-01-04");
    EXPECT_EQ(Text(*file, image, "A2"), "\x98\xd7\x88\x89\xe7\xf5\x9e");
  }
}

// Version class 2 uses 48-byte descriptors from offset 68. Names keep their mixed case and spaces
// in storedName.
TEST(DbaseFileFixtureTest, LaterFormatWithWideDescriptorsIsRecognised) {
  MessageCapture capture;
  auto file = OpenReadOnly(Fixture("dbase_8c.dbf"));
  EXPECT_TRUE(capture.messages.empty());
  EXPECT_EQ(file->VersionClass(), 2);
  ASSERT_EQ(file->Fields().size(), 6u);
  EXPECT_EQ(file->Fields()[1].storedName, "Name");
  EXPECT_EQ(file->Fields()[3].storedName, "Length CM");
  EXPECT_EQ(file->Fields()[3].type, DbfFieldType::Float);
  EXPECT_EQ(file->RecordSize(), 115);
  EXPECT_EQ(file->HeaderRecordCount(), 10);
}

// A dBASE II table has its own layout: 16-byte descriptors from offset 8 and records from 521.
TEST(DbaseFileFixtureTest, DbaseIiTableReadsThroughItsOwnLayout) {
  MessageCapture capture;
  auto file = OpenReadOnly(Fixture("dbase_02.dbf"));
  EXPECT_TRUE(capture.messages.empty());  // the old records after the end mark are not counted
  EXPECT_TRUE(file->IsDbase2());
  EXPECT_EQ(file->HeaderRecordCount(), 9);
  EXPECT_EQ(file->HeaderSize(), 521);
  EXPECT_EQ(file->RecordSize(), 127);
  ASSERT_EQ(file->Fields().size(), 14u);
  const char* names[] = {"EMP:NMBR", "LAST",  "FIRST",   "ADDR",     "CITY",
                         "ZIP:CODE", "PHONE", "SSN",     "HIREDATE", "TERMDATE",
                         "CLASS",    "DEPT",  "PAYRATE", "START:PAY"};
  for (int i = 0; i < 14; ++i) EXPECT_EQ(file->Fields()[i].storedName, names[i]);
  EXPECT_EQ(file->Fields()[0].type, DbfFieldType::Smallint);
  EXPECT_EQ(file->Fields()[1].type, DbfFieldType::String);
  EXPECT_EQ(file->Fields()[12].type, DbfFieldType::Float);  // 8 digits, 3 decimals
  auto first = RecordImage(*file, 0);
  EXPECT_EQ(Value<int16_t>(*file, first, "EMP:NMBR"), 2);
  EXPECT_EQ(Text(*file, first, "LAST"), "Stegman");
  EXPECT_EQ(Text(*file, first, "HIREDATE"), "07/31/82");
  EXPECT_DOUBLE_EQ(Value<double>(*file, first, "PAYRATE"), 6.0);
  auto last = RecordImage(*file, 8);
  EXPECT_EQ(Value<int16_t>(*file, last, "EMP:NMBR"), 11);
  EXPECT_EQ(Text(*file, last, "LAST"), "<null>");
  // A dBASE II table is read only, so writing its header back raises EBinaryDataSetError.
  EXPECT_THROW(file->WriteHeader(), EBinaryDataSetError);
}

// ----- Small tables of our own

class DbaseFileTest : public ::testing::Test {
 protected:
  // Writes the bytes built from spec into the temporary directory and returns the path. The name
  // lets one test keep several files.
  std::string Write(const TableSpec& spec, const std::string& name = "t.dbf") {
    auto path = dir_ / name;
    testing::WriteBytes(path, BuildTable(spec));
    return path.string();
  }
  testing_support::TempDir dir_;
  // Declared as a member, the capture is in place before any table opens, so constructor notices
  // are caught too.
  MessageCapture capture_;
};

// The header claims 7 records while the file holds 3. The constructor shows one notice naming both
// numbers, and the count of 3 is used from then on.
TEST_F(DbaseFileTest, HeaderCountThatDisagreesIsShownAndReplaced) {
  std::vector<FieldSpec> fields = {{"A", 'C', 3}};
  TableSpec spec{
      0x03, fields, {Record(fields, {"x"}), Record(fields, {"y"}), Record(fields, {"z"})}};
  spec.headerCount = 7;
  TDbaseFile file(Write(spec), rtl::fmOpenRead);
  ASSERT_EQ(capture_.messages.size(), 1u);
  EXPECT_EQ(capture_.messages[0], "Invalid Record Count,\rRecordCount in Hdr : 7\rexpected : 3");
  EXPECT_EQ(file.HeaderRecordCount(), 3);
}

TEST_F(DbaseFileTest, TruncatedLastRecordIsNotCounted) {
  std::vector<FieldSpec> fields = {{"A", 'C', 10}};
  TableSpec spec{0x03, fields, {Record(fields, {"one"}), Record(fields, {"two"})}};
  auto bytes = BuildTable(spec);
  bytes.resize(bytes.size() - 6);  // the end mark and half of the second record are gone
  auto path = dir_ / "cut.dbf";
  testing::WriteBytes(path, bytes);
  TDbaseFile file(path.string(), rtl::fmOpenRead);
  // Each record is 11 bytes, a deletion byte plus 10. Removing 6 bytes leaves 1 whole record and 5
  // bytes of the second, and a partial record is not counted.
  EXPECT_EQ(file.HeaderRecordCount(), 1);
  ASSERT_EQ(capture_.messages.size(), 1u);
  EXPECT_NE(capture_.messages[0].find("RecordCount in Hdr : 2"), std::string::npos);
}

// The fields need 1 + 4 + 3 = 8 bytes but the header says 9. Without an end mark, the file ends
// right after the single 8-byte record.
TEST_F(DbaseFileTest, RecordSizeThatDisagreesIsShownAndReplaced) {
  std::vector<FieldSpec> fields = {{"A", 'C', 4}, {"B", 'N', 3}};
  TableSpec spec{0x03, fields, {Record(fields, {"ab", "12"})}};
  spec.recordSize = 9;
  spec.endMark = false;
  TDbaseFile file(Write(spec), rtl::fmOpenRead);
  // While the wrong size of 9 was in force, the constructor may already have shown a count notice.
  // Clearing keeps only what ReadFieldInfos shows.
  capture_.messages.clear();
  file.ReadFieldInfos();
  ASSERT_GE(capture_.messages.size(), 1u);
  EXPECT_EQ(capture_.messages[0], "Invalid Record Size,\rRecord Size in Hdr : 9\rExpected : 8");
  EXPECT_EQ(file.RecordSize(), 8);
  // Once the size is corrected to 8, the count is the one record the file holds.
  EXPECT_EQ(file.HeaderRecordCount(), 1);
}

// Field counts must lie in 1..255: both 0 and 256 fields fail, and the message names the count and
// the range.
TEST_F(DbaseFileTest, FieldCountOutOfRangeFails) {
  std::vector<FieldSpec> none;
  TableSpec empty{0x03, none, {}};
  TDbaseFile file(Write(empty), rtl::fmOpenRead);
  try {
    file.ReadFieldInfos();
    FAIL();
  } catch (const EBinaryDataSetError& e) {
    EXPECT_STREQ(e.what(), "Invalid field count : 0 (must be between 1 and 255)");
  }
  std::vector<FieldSpec> many;
  for (int i = 0; i < 256; ++i) many.push_back({"F" + std::to_string(i), 'C', 1});
  TableSpec wide{0x03, many, {}};
  TDbaseFile tooMany(Write(wide, "many.dbf"), rtl::fmOpenRead);
  EXPECT_THROW(tooMany.ReadFieldInfos(), EBinaryDataSetError);
}

TEST_F(DbaseFileTest, HeaderLargerThanTheFileFails) {
  std::vector<FieldSpec> fields = {{"A", 'C', 4}};
  auto bytes = BuildTable(TableSpec{0x03, fields, {}});
  // Bytes 8 and 9 hold the header size, low byte first, so 0x00 then 0x10 gives 0x1000 = 4096. The
  // descriptors then lie past the end of this small file.
  bytes[8] = 0x00;
  bytes[9] = 0x10;  // 4096 bytes of header
  auto path = dir_ / "big.dbf";
  testing::WriteBytes(path, bytes);
  TDbaseFile file(path.string(), rtl::fmOpenRead);
  EXPECT_THROW(file.ReadFieldInfos(), EBinaryDataSetError);
}

TEST_F(DbaseFileTest, ShortFileFails) {
  auto path = dir_ / "short.dbf";
  // Two bytes cannot hold the 32-byte header, so the constructor itself throws.
  testing::WriteBytes(path, {0x03, 0x01});
  EXPECT_THROW(TDbaseFile(path.string(), rtl::fmOpenRead), EBinaryDataSetError);
}

TEST_F(DbaseFileTest, FieldNameEndsAtItsZero) {
  // A name has 11 bytes. The first name stops at its embedded zero, so "XYZ" is dropped. The
  // second fills all 11 bytes and has no terminator.
  std::vector<FieldSpec> fields = {{std::string("AB\0XYZ", 6), 'C', 2}, {"FULLELEVENX", 'C', 2}};
  TDbaseFile file(Write(TableSpec{0x03, fields, {}}), rtl::fmOpenRead);
  file.ReadFieldInfos();
  EXPECT_EQ(file.Fields()[0].storedName, "AB");
  // name is storedName in lower case and is what lookups compare. "ABXYZ" therefore finds nothing.
  EXPECT_EQ(file.Fields()[0].name, "ab");
  EXPECT_EQ(file.Fields()[1].storedName, "FULLELEVENX");
  EXPECT_NE(file.FindFieldInfo("ab"), nullptr);
  EXPECT_EQ(file.FindFieldInfo("ABXYZ"), nullptr);
}

TEST_F(DbaseFileTest, VersionClassesAndDescriptorLayouts) {
  std::vector<FieldSpec> fields = {{"NAME", 'C', 5}, {"QTY", 'N', 4}};
  struct Case {
    uint8_t version;
    int versionClass;
  };
  for (Case c :
       {Case{0x03, 0}, Case{0x83, 0}, Case{0x04, 1}, Case{0x30, 1}, Case{0x8B, 1}, Case{0x05, 2}}) {
    SCOPED_TRACE(static_cast<int>(c.version));
    TDbaseFile file(Write(TableSpec{c.version, fields, {Record(fields, {"abc", "12"})}}),
                    rtl::fmOpenRead);
    file.ReadFieldInfos();
    EXPECT_EQ(file.VersionClass(), c.versionClass);
    ASSERT_EQ(file.Fields().size(), 2u);
    EXPECT_EQ(file.Fields()[1].storedName, "QTY");
    // Whatever the descriptor layout, QTY starts at 1 (deletion byte) + 5 (NAME) = 6.
    EXPECT_EQ(file.Fields()[1].offset, 6);
  }
}

TEST(MapFieldTypeTest, IntegerWidthsHoldEveryValueTheyCanStore) {
  struct Case {
    char letter;
    int length, decimals;
    DbfFieldType type;
  };
  // Widest values by digit count: 4 digits (9999) fit 16 bits; 5 (99999) need 32; 9 (999999999)
  // still fit 32; 10 (9999999999) need 64; 18 still fit 64; 19 exceed 64 and become Float. Any
  // decimals mean Float, and an unknown letter means String.
  const Case cases[] = {
      {'N', 4, 0, DbfFieldType::Smallint},  {'N', 5, 0, DbfFieldType::Integer},
      {'N', 6, 0, DbfFieldType::Integer},   {'N', 9, 0, DbfFieldType::Integer},
      {'N', 10, 0, DbfFieldType::Largeint}, {'N', 18, 0, DbfFieldType::Largeint},
      {'N', 19, 0, DbfFieldType::Float},    {'N', 6, 2, DbfFieldType::Float},
      {'F', 10, 0, DbfFieldType::Float},    {'D', 8, 0, DbfFieldType::Date},
      {'L', 1, 0, DbfFieldType::Boolean},   {'M', 10, 0, DbfFieldType::Memo},
      {'C', 10, 0, DbfFieldType::String},   {'X', 3, 0, DbfFieldType::String},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MapFieldType(c.letter, c.length, c.decimals), c.type)
        << c.letter << c.length << "." << c.decimals;
  }
}

class FieldValueTest : public DbaseFileTest {
 protected:
  // Builds an empty table with seven fields and reads its descriptors. The year is pinned to 2026
  // so two-digit years convert the same on every run. The image is all blanks: a live record with
  // every field empty.
  void SetUp() override {
    fields_ = {{"CODE", 'C', 5},     {"SEQ", 'N', 6},  {"BIG", 'N', 12}, {"SMALL", 'N', 4},
               {"PRICE", 'N', 8, 2}, {"WHEN", 'D', 8}, {"OK", 'L', 1}};
    file_ = std::make_unique<TDbaseFile>(Write(TableSpec{0x03, fields_, {}}), rtl::fmOpenRead);
    file_->ReadFieldInfos();
    file_->SetCurrentYearForDates(2026);
    image_.assign(static_cast<size_t>(file_->RecordSize()), ' ');
  }
  // Text longer than the field is cut by the resize and shorter text is padded with blanks, as a
  // field stores it.
  void Store(const char* field, const std::string& text) {
    const TDbaseFieldInfo* info = file_->FindFieldInfo(field);
    std::string padded = text;
    padded.resize(static_cast<size_t>(info->length), ' ');
    std::memcpy(image_.data() + info->offset, padded.data(), padded.size());
  }
  // Returns the field's raw bytes, padding included, to check what SetFieldValue wrote.
  std::string Stored(const char* field) {
    const TDbaseFieldInfo* info = file_->FindFieldInfo(field);
    return std::string(reinterpret_cast<const char*>(image_.data()) + info->offset,
                       static_cast<size_t>(info->length));
  }
  int Index(const char* field) {
    return static_cast<int>(file_->FindFieldInfo(field) - file_->Fields().data());
  }
  std::vector<FieldSpec> fields_;
  std::unique_ptr<TDbaseFile> file_;
  std::vector<uint8_t> image_;
};

TEST_F(FieldValueTest, SixDigitSequenceNumbersDoNotWrap) {
  // SEQ is N 6 0, so Integer. 40000 is above the int16 limit of 32767, so a 16-bit read would
  // wrap.
  Store("SEQ", " 40000");
  EXPECT_EQ(Value<int32_t>(*file_, image_, "SEQ"), 40000);
  Store("BIG", "987654321012");
  EXPECT_EQ(Value<int64_t>(*file_, image_, "BIG"), 987654321012);
  Store("SMALL", "-999");
  // SMALL is N 4 0, so Smallint. "-999" uses all four characters.
  EXPECT_EQ(Value<int16_t>(*file_, image_, "SMALL"), -999);
  Store("SEQ", "12.5");
  // A fraction in an integer field reads as 0, but it still counts as a value: Value's expectation
  // passes.
  EXPECT_EQ(Value<int32_t>(*file_, image_, "SEQ"), 0);  // not an integer
}

TEST_F(FieldValueTest, LogicalForms) {
  struct Case {
    const char* text;
    int value;  // -1: null
  };
  // T, t, Y and y are true. Any other non-blank letter, "?" included, is false. Only a blank field
  // is no value.
  for (Case c : {Case{"T", 1}, Case{"t", 1}, Case{"Y", 1}, Case{"y", 1}, Case{"F", 0}, Case{"N", 0},
                 Case{"?", 0}, Case{" ", -1}}) {
    SCOPED_TRACE(c.text);
    Store("OK", c.text);
    int16_t v = 7;
    const bool notNull =
        file_->GetFieldValue(Index("OK"), DbfFieldType::Boolean, &v, image_.data());
    EXPECT_EQ(notNull, c.value >= 0);
    if (c.value >= 0) {
      EXPECT_EQ(v, c.value);
    }
  }
}

TEST_F(FieldValueTest, DatesReadFromTheField) {
  Store("WHEN", "1998");
  // A field holding only a four-digit year gives January 1 of that year.
  EXPECT_EQ(Value<int32_t>(*file_, image_, "WHEN"), DayNumber(1998, 1, 1));
  Store("WHEN", " 98 ");
  // With the year pinned at 2026, the two-digit year 98 gives 2098.
  EXPECT_EQ(Value<int32_t>(*file_, image_, "WHEN"), DayNumber(2098, 1, 1));
  // Texts that make no date are no value, whatever the buffer.
  for (const char* text : {"19991332", "00000000", "19990230", " 98 0203", "abcdefgh"}) {
    SCOPED_TRACE(text);
    Store("WHEN", text);
    int32_t day = 7;
    EXPECT_FALSE(file_->GetFieldValue(Index("WHEN"), DbfFieldType::Date, &day, image_.data()));
    EXPECT_FALSE(file_->GetFieldValue(Index("WHEN"), DbfFieldType::Date, nullptr, image_.data()));
    // The buffer still holds 7, so a text that makes no date writes nothing. Passing nullptr is
    // accepted as well.
    EXPECT_EQ(day, 7);
  }
}

TEST_F(FieldValueTest, WritesValuesAsPaddedText) {
  const int16_t yes = 1;
  file_->SetFieldValue(Index("OK"), DbfFieldType::Boolean, image_.data(), &yes);
  // True is written as "T".
  EXPECT_EQ(Stored("OK"), "T");
  const int32_t seq = -42;
  file_->SetFieldValue(Index("SEQ"), DbfFieldType::Integer, image_.data(), &seq);
  // Integers are right-aligned with blank padding: "-42" fills the last 3 of 6 characters.
  EXPECT_EQ(Stored("SEQ"), "   -42");
  const double price = 12.345;
  file_->SetFieldValue(Index("PRICE"), DbfFieldType::Float, image_.data(), &price);
  // PRICE is N 8 2, so the value is rounded to 2 decimals and right-aligned in 8 characters.
  EXPECT_EQ(Stored("PRICE"), "   12.35");
  const int32_t day = DayNumber(2001, 9, 8);
  file_->SetFieldValue(Index("WHEN"), DbfFieldType::Date, image_.data(), &day);
  // Dates are written as year, month, day in 8 digits.
  EXPECT_EQ(Stored("WHEN"), "20010908");
  file_->SetFieldValue(Index("CODE"), DbfFieldType::String, image_.data(), "ABCDEFG");
  EXPECT_EQ(Stored("CODE"), "ABCDE");  // text is cut
  file_->SetFieldValue(Index("CODE"), DbfFieldType::String, image_.data(), nullptr);
  EXPECT_EQ(Stored("CODE"), "     ");  // null: blanks
  // Setting fields never touches the deletion byte.
  EXPECT_EQ(image_[0], ' ');
}

TEST_F(FieldValueTest, TooLongValueRaisesAndLeavesTheImage) {
  Store("SMALL", "12");
  const int16_t big = 12345;
  try {
    // "12345" needs 5 characters but SMALL has 4. The call throws, and the message gives both the
    // needed and the allowed width.
    file_->SetFieldValue(Index("SMALL"), DbfFieldType::Smallint, image_.data(), &big);
    FAIL();
  } catch (const EFieldToLongError& e) {
    EXPECT_STREQ(e.what(), "Fielddata too long :5 (must be between 1 and 4).");
  }
  // The failed write left the field exactly as Store put it.
  EXPECT_EQ(Stored("SMALL"), "12  ");
  // With 2 decimals, 1e9 needs "1000000000.00", 13 characters, where PRICE has 8.
  const double huge = 1e9;
  EXPECT_THROW(file_->SetFieldValue(Index("PRICE"), DbfFieldType::Float, image_.data(), &huge),
               EFieldToLongError);
}

// ----- Writing the header back

TEST_F(DbaseFileTest, WriteHeaderKeepsTheEndMarkAfterTheLastRecord) {
  std::vector<FieldSpec> fields = {{"A", 'C', 3}};
  TableSpec spec{
      0x03, fields, {Record(fields, {"x"}), Record(fields, {"y"}), Record(fields, {"z"})}};
  const std::string path = Write(spec);
  const auto before = testing::ReadBytes(path);
  {
    TDbaseFile file(path, rtl::fmOpenReadWrite);
    file.ReadFieldInfos();
    EXPECT_EQ(file.HeaderRecordCount(), 3);
    std::string image = Record(fields, {"new"});
    // Record 3 is one past the last, so it is written where the end mark stood, and the count in
    // memory is raised to match.
    file.WriteRecord(3, image.data());
    file.SetHeaderRecordCount(4);
    file.WriteHeader();
  }
  const auto after = testing::ReadBytes(path);
  // The file grows by one record of 4 bytes (1 + 3): the end mark is written again after the new
  // last record.
  ASSERT_EQ(after.size(), before.size() + 4);
  EXPECT_EQ(after.back(), 0x1A);
  // Byte 4 is the low byte of the little-endian record count.
  EXPECT_EQ(after[4], 4);
  int y = 0, m = 0, d = 0;
  LocalToday(y, m, d);
  // Bytes 1 to 3 hold today's date as year - 1900, month and day.
  EXPECT_EQ(after[1], y - 1900);
  EXPECT_EQ(after[2], m);
  EXPECT_EQ(after[3], d);
  // Bytes 12 to 31 are written back exactly as they were read.
  EXPECT_EQ(std::vector<uint8_t>(after.begin() + 12, after.begin() + 32),
            std::vector<uint8_t>(before.begin() + 12, before.begin() + 32));
}

TEST_F(DbaseFileTest, WriteHeaderOfClassTwoClearsItsReservedBytes) {
  std::vector<FieldSpec> fields = {{"A", 'C', 3}};
  auto bytes = BuildTable(TableSpec{0x05, fields, {Record(fields, {"x"})}});
  // In class 2, bytes 32 to 67 lie between the header and the first descriptor at 68. Here they
  // are filled with 0xEE.
  for (int i = 32; i < 68; ++i) bytes[i] = 0xEE;
  auto path = dir_ / "c2.dbf";
  testing::WriteBytes(path, bytes);
  {
    TDbaseFile file(path.string(), rtl::fmOpenReadWrite);
    file.ReadFieldInfos();
    file.WriteHeader();
  }
  auto after = testing::ReadBytes(path);
  // Writing the header back zeroes those bytes, and the file keeps its size.
  for (int i = 32; i < 68; ++i) EXPECT_EQ(after[i], 0) << i;
  EXPECT_EQ(after.size(), bytes.size());
}

}  // namespace
}  // namespace dbf
