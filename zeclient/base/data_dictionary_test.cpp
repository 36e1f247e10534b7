/*
 * Exercises TzeDataDictionary through its public calls. A new dictionary starts with one data file
 * and a sequential index 0. AddField, AddFile, AddIndex and AddUserIndex then add entries, and the
 * tests expect a refused add to throw an EzeException and leave the dictionary as it was.
 * CheckValid is tested for the checks it makes on the whole dictionary and for the order in which
 * it reports them. ErrorOf turns a thrown EzeException into its error code (and optionally its
 * message), and EndsWith checks the bracketed detail at the end of messages. Clear, Assign and
 * self-assignment are compared entry by entry, through ExpectSameContents, against dictionaries
 * built by FillSample.
 */
#include "zeclient/base/data_dictionary.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "zeclient/base/exceptions.h"

namespace ze {
namespace {

// The id of the EzeException that fn raises, 0 when it raises none.
int32_t ErrorOf(const std::function<void()>& fn, std::string* message = nullptr) {
  // Only EzeException is caught, so any other exception escapes and fails the test. A call that
  // throws nothing yields 0, and 0 serves as "no error" in every expectation.
  try {
    fn();
  } catch (const EzeException& e) {
    // The message is written only when something is thrown. A caller that presets it, as the
    // CheckValid ordering test does with "unset", can therefore tell whether a message arrived.
    if (message != nullptr) *message = e.Message();
    return e.ErrorCode();
  }
  return 0;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  // The size check comes first so that text.size() - tail.size() cannot wrap around as an unsigned
  // subtraction when tail is longer than text.
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(DataDictionaryTest, NewDictionaryHoldsTheDataFileAndTheSequentialIndex) {
  TzeDataDictionary dict;
  // A new dictionary already holds file 0 and index 0 but no fields, so the record length starts
  // at 0.
  EXPECT_EQ(dict.FileCount(), 1);
  EXPECT_EQ(dict.FieldCount(), 0);
  EXPECT_EQ(dict.IndexCount(), 1);
  EXPECT_EQ(dict.RecordLength(), 0);
  EXPECT_EQ(dict.BLOBFileNumber(), 0);
  EXPECT_FALSE(dict.StreamFlag());
  EXPECT_EQ(dict.GetBlockSize(), 4096);

  const TzeFileDescriptor& file = dict.GetFileDescriptor(0);
  EXPECT_EQ(file.description, "Data/DataDict File");
  EXPECT_EQ(file.extension, "ZED");
  EXPECT_EQ(file.blockSize, 4096);
  EXPECT_EQ(file.type, kFileTypeData);

  const TzeIndexDescriptor& index = dict.GetIndexDescriptor(0);
  EXPECT_EQ(index.name, "Seq. Access Index");
  EXPECT_EQ(index.description, "");
  EXPECT_EQ(index.file, 0);
  EXPECT_EQ(index.keyLength, 4);
  // Index 0 reports a field count of -1 rather than a list of key fields, the same value
  // user-defined indexes report further down.
  EXPECT_EQ(index.fieldCount, -1);
  EXPECT_FALSE(index.duplicates);
  EXPECT_TRUE(index.ascending);
  EXPECT_TRUE(index.caseInsensitive);

  // With no fields CheckValid refuses the dictionary with 99. The ordering test near the end
  // relies on this error winning over every other check.
  EXPECT_EQ(ErrorOf([&] { dict.CheckValid(); }), 99);
}

TEST(DataDictionaryTest, BlockSizesOtherThanTheFourAreRefused) {
  std::string message;
  // The temporary is built inside the lambda so that the constructor's throw reaches ErrorOf. 5000
  // is not one of the accepted sizes 4096, 8192, 16384 and 32768.
  EXPECT_EQ(ErrorOf([] { TzeDataDictionary d(5000); }, &message), 115);
  EXPECT_TRUE(EndsWith(message, "[size used: 5000]")) << message;
  for (int32_t size : {8192, 16384, 32768}) {
    TzeDataDictionary dict(size);
    EXPECT_EQ(dict.GetBlockSize(), size);
  }
}

// TypeCase holds one AddField input (type, units, decimals) and what the dictionary keeps: the
// units and decimals after clamping or dropping, and the field's length in bytes.
struct TypeCase {
  int32_t type;
  int32_t units;
  int32_t decimals;
  int32_t keptUnits;
  int32_t keptDecimals;
  int32_t length;
};

TEST(DataDictionaryTest, FieldTypesFixUnitsDecimalsAndLength) {
  // Some rows: type 3 keeps 2 units but turns 7 or -1 into 3; type 4 caps units at 5 and type 5 at
  // 10; the listed types from 15 to 24 drop both units and decimals; type 45 takes one byte per
  // unit; types 46 to 49 take units plus one (30 gives 31); type 50 takes two bytes per unit plus
  // two (10 gives 22).
  const TypeCase cases[] = {
      {0, 7, 2, 0, 0, 1},    {1, 7, 2, 1, 0, 1},     {2, 7, 2, 1, 0, 2},     {3, 2, 2, 2, 0, 1},
      {3, 7, 0, 3, 0, 1},    {3, -1, 0, 3, 0, 1},    {4, 5, 0, 5, 0, 2},     {4, 6, 0, 5, 0, 2},
      {5, 10, 0, 10, 0, 4},  {5, 11, 0, 10, 0, 4},   {6, 7, 0, 3, 0, 1},     {7, -3, 0, 5, 0, 2},
      {8, 12, 0, 10, 0, 4},  {8, 0, 0, 0, 0, 4},     {9, 3, 1, 10, 0, 4},    {10, 7, 2, 7, 2, 4},
      {11, 15, 4, 15, 4, 8}, {12, 18, 3, 18, 3, 10}, {13, 19, 0, 19, 0, 8},  {14, 12, 4, 12, 4, 8},
      {15, 9, 9, 0, 0, 4},   {16, 9, 9, 0, 0, 4},    {17, 9, 9, 0, 0, 8},    {18, 9, 9, 0, 0, 4},
      {21, 9, 9, 0, 0, 4},   {24, 9, 9, 0, 0, 4},    {45, 16, 3, 16, 0, 16}, {46, 10, 0, 10, 0, 11},
      {47, 1, 0, 1, 0, 2},   {48, 30, 2, 30, 0, 31}, {49, 5, 0, 5, 0, 6},    {50, 10, 0, 10, 0, 22},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " units " << c.units);
    TzeDataDictionary dict;
    // Each case uses a fresh dictionary, so the field is number 0 at offset 0 and the record
    // length equals that field's length.
    dict.AddField("F", "", c.type, c.units, c.decimals, false);
    const TzeFieldDescriptor& f = dict.GetFieldDescriptor(0);
    EXPECT_EQ(f.type, c.type);
    EXPECT_EQ(f.units, c.keptUnits);
    EXPECT_EQ(f.decimals, c.keptDecimals);
    EXPECT_EQ(f.length, c.length);
    EXPECT_EQ(dict.RecordLength(), c.length);
  }
}

TEST(DataDictionaryTest, TypesOutsideTheTableAreRefusedAndAddNothing) {
  // 256 + 8 has 8 in its low byte, a type accepted above. It must still be refused, so the type is
  // checked at its full width.
  for (int32_t type : {-1, 25, 44, 51, 255, 256 + 8}) {
    SCOPED_TRACE(type);
    TzeDataDictionary dict;
    std::string message;
    EXPECT_EQ(ErrorOf([&] { dict.AddField("F", "", type, 1, 0, false); }, &message), 101);
    // The message ends with the refused type in brackets, for example "[25]".
    EXPECT_TRUE(EndsWith(message, "[" + std::to_string(type) + "]")) << message;
    EXPECT_EQ(dict.FieldCount(), 0);
  }
}

TEST(DataDictionaryTest, ArraysAndStringsOfNoBytesAreRefused) {
  // A field of no bytes (or fewer than none) would shrink the record under its other fields.
  const struct {
    int32_t type;
    int32_t units;
  } refused[] = {{45, 0}, {45, -1}, {46, -1}, {47, -5}, {48, -1}, {49, -2}, {50, -1}, {50, -5}};
  for (const auto& c : refused) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " units " << c.units);
    TzeDataDictionary dict;
    // A 4-byte field goes in first so the test can confirm that a refused add leaves both the
    // field count and the record length unchanged.
    dict.AddField("A", "", 8, 0, 0, false);
    EXPECT_EQ(ErrorOf([&] { dict.AddField("B", "", c.type, c.units, 0, false); }), 114);
    EXPECT_EQ(dict.FieldCount(), 1);
    EXPECT_EQ(dict.RecordLength(), 4);
  }
}

TEST(DataDictionaryTest, EmptyStringsOfNoUnitsKeepTheirLengthByteOrTerminator) {
  const struct {
    int32_t type;
    int32_t length;
  } cases[] = {{46, 1}, {47, 1}, {48, 1}, {49, 1}, {50, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type);
    TzeDataDictionary dict;
    dict.AddField("A", "", 8, 0, 0, false);
    // Zero units still leave one byte for types 46 to 49 and two for type 50, and the field sits
    // right after A at offset 4.
    dict.AddField("B", "", c.type, 0, 0, false);
    EXPECT_EQ(dict.GetFieldDescriptor(1).length, c.length);
    EXPECT_EQ(dict.GetFieldDescriptor(1).offset, 4);
    EXPECT_EQ(dict.RecordLength(), 4 + c.length);
  }
}

TEST(DataDictionaryTest, LengthsPastWhatARecordCanAddressAreRefused) {
  TzeDataDictionary dict;
  dict.AddField("A", "", 45, 2000000000, 0, false);
  // A already takes 2,000,000,000 bytes. This type-50 field would add 2,000,000,002 more, a total
  // past INT32_MAX, and it is refused with 114 rather than wrapping.
  EXPECT_EQ(ErrorOf([&] { dict.AddField("B", "", 50, 1000000000, 0, false); }), 114);
  EXPECT_EQ(dict.FieldCount(), 1);
}

TEST(DataDictionaryTest, FieldsArePackedInOrderWithTheirOwnNumbers) {
  TzeDataDictionary dict;
  // Offsets follow from the lengths: type 8 takes 4 bytes (0..3), type 11 takes 8 (4..11) and type
  // 9 takes 4 (12..15), so RecordLength is 16.
  dict.AddField("CODE", "the code", 8, 10, 0, true);
  dict.AddField("AMOUNT", "", 11, 15, 2, false);
  dict.AddField("AUTO", "", 9, 10, 0, true);
  EXPECT_EQ(dict.GetFieldDescriptor(0).offset, 0);
  EXPECT_EQ(dict.GetFieldDescriptor(1).offset, 4);
  EXPECT_EQ(dict.GetFieldDescriptor(2).offset, 12);
  EXPECT_EQ(dict.GetFieldDescriptor(2).number, 2);
  EXPECT_EQ(dict.RecordLength(), 16);
  // GetRecordLength adds the bitmap bytes to RecordLength. Three fields need one byte, giving 17.
  EXPECT_EQ(dict.GetRecordLength(), 17);
  EXPECT_TRUE(dict.IsFieldRequired(0));
  EXPECT_FALSE(dict.IsFieldRequired(2));  // the server numbers auto-increment fields
  EXPECT_EQ(dict.GetFieldDescriptor(0).description, "the code");
  EXPECT_EQ(dict.GetFieldValidity(0), nullptr);

  // Six 1-byte type-6 fields bring the count to nine. 16 data bytes plus 6 more, plus two bitmap
  // bytes, give 24.
  for (int32_t i = 3; i < 9; ++i) dict.AddField("F" + std::to_string(i), "", 6, 3, 0, false);
  EXPECT_EQ(dict.GetRecordLength(), 16 + 6 + 2);  // nine fields need two bitmap bytes
}

TEST(DataDictionaryTest, NamesAreCutAndCompareWithoutRegardToAsciiCase) {
  TzeDataDictionary dict;
  dict.AddField(std::string(40, 'N'), std::string(80, 'd'), 8, 0, 0, false);
  // Names are cut to 31 characters and descriptions to 63.
  EXPECT_EQ(dict.GetFieldDescriptor(0).name, std::string(31, 'N'));
  EXPECT_EQ(dict.GetFieldDescriptor(0).description.size(), 63u);

  dict.AddField("Price", "", 14, 0, 0, false);
  EXPECT_EQ(dict.GetFieldFromName("PRICE"), 1);
  EXPECT_EQ(dict.GetFieldFromName("pRiCe"), 1);
  // Lookup matches the whole name, so a prefix finds nothing and returns -1.
  EXPECT_EQ(dict.GetFieldFromName("Pric"), -1);
  EXPECT_EQ(dict.GetIndexFromName("seq. access index"), 0);
  EXPECT_EQ(dict.GetIndexFromName("nothing"), -1);

  std::string message;
  // The duplicate check folds case the same way lookup does, and the message names the refused
  // spelling.
  EXPECT_EQ(ErrorOf([&] { dict.AddField("pRICE", "", 8, 0, 0, false); }, &message), 117);
  EXPECT_TRUE(EndsWith(message, "[, field pRICE]")) << message;
  EXPECT_EQ(dict.FieldCount(), 2);
  // Only ASCII letters fold: an accented capital is another name.
  dict.AddField("\xC9", "", 8, 0, 0, false);
  // Both bytes lie outside ASCII and are not folded together, so both adds succeed and the count
  // reaches four.
  dict.AddField("\xE9", "", 8, 0, 0, false);
  EXPECT_EQ(dict.FieldCount(), 4);
}

TEST(DataDictionaryTest, FilesAreCheckedBeforeTheyAreAdded) {
  // One dictionary serves every case, so each refused AddFile must leave only the data file
  // behind.
  TzeDataDictionary dict;
  struct Case {
    const char* extension;
    int32_t blockSize;
    uint8_t type;
    int32_t error;
    // clang-format off
  } cases[] = {
      {"ZED", 4096, kFileTypeIndex, 111},   // the data file's extension, case and all
      {"", 4096, kFileTypeIndex, 110},
      {"A.B", 4096, kFileTypeIndex, 110},
      {"IDX", 4000, kFileTypeIndex, 115},
      {"DAT", 4096, kFileTypeData, 112},     // one data file only
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extension);
    EXPECT_EQ(ErrorOf([&] { dict.AddFile("x", c.extension, c.blockSize, c.type); }), c.error);
    EXPECT_EQ(dict.FileCount(), 1);
  }
  // The extension clash is case-sensitive: "zed" is accepted beside "ZED". AddFile returns the new
  // file's number, here 1.
  EXPECT_EQ(dict.AddFile("lower case", "zed", 4096, kFileTypeIndex), 1);
  // Extensions longer than three characters are cut, so "IDXX" is kept as "IDX".
  EXPECT_EQ(dict.AddFile("cut", "IDXX", 8192, kFileTypeIndex), 2);
  EXPECT_EQ(dict.GetFileDescriptor(2).extension, "IDX");
  EXPECT_EQ(dict.AddFile("blobs", "BLB", 4096, kFileTypeBlob), 3);
  // BLOBFileNumber follows the blob file. A second blob file is refused with 106 and the count
  // stays at four.
  EXPECT_EQ(dict.BLOBFileNumber(), 3);
  EXPECT_EQ(ErrorOf([&] { dict.AddFile("more", "BL2", 4096, kFileTypeBlob); }), 106);
  EXPECT_EQ(dict.FileCount(), 4);
  std::string message;
  EXPECT_EQ(ErrorOf([&] { dict.AddFile("x", "a-b", 4096, 1); }, &message), 110);
  // The message ends with the refused extension.
  EXPECT_TRUE(EndsWith(message, "[, ext a-b]")) << message;
}

TEST(DataDictionaryTest, CompositeIndexesComputeTheirKeyLength) {
  TzeDataDictionary dict;
  dict.AddField("ID", "", 8, 0, 0, false);      // 4
  dict.AddField("NAME", "", 46, 10, 0, false);  // 11
  const int32_t fields[] = {0, 1};
  dict.AddIndex("BYID", "by id and name", 0, 2, fields, false, true, false);
  const TzeIndexDescriptor& index = dict.GetIndexDescriptor(1);
  EXPECT_EQ(index.number, 1);
  // The key is 16 bytes, one more than the 4 + 11 bytes of its two fields. In the next test,
  // sixteen 1-byte fields give 18.
  EXPECT_EQ(index.keyLength, 16);
  EXPECT_EQ(dict.GetIndexKeyLength(1), 16);
  EXPECT_EQ(dict.GetIndexName(1), "BYID");
  EXPECT_EQ(index.description, "by id and name");
  EXPECT_FALSE(dict.IsUserDefinedIndex(1));
  // The built-in index 0 counts as user-defined; a composite index added by AddIndex does not.
  EXPECT_TRUE(dict.IsUserDefinedIndex(0));
  EXPECT_EQ(index.fieldNumbers[1], 1);
  // Slots past the given field count read as 0.
  EXPECT_EQ(index.fieldNumbers[2], 0);
}

TEST(DataDictionaryTest, BadIndexesAreRefusedAndAddNothing) {
  TzeDataDictionary dict;
  // Seventeen 1-byte fields supply field numbers up to 16; number 17 in bad is one past the end.
  for (int32_t i = 0; i < 17; ++i) dict.AddField("F" + std::to_string(i), "", 6, 0, 0, false);
  std::vector<int32_t> all(17);
  for (int32_t i = 0; i < 17; ++i) all[i] = i;
  const int32_t bad[] = {0, 17};
  // The cases show the limits AddIndex and AddUserIndex enforce: no name equal to index 0's
  // ignoring case, an existing file and existing field numbers, 0 to 16 key fields with at least
  // that many numbers supplied, and user key lengths within 1..1024.
  struct Case {
    const char* label;
    std::function<void()> add;
    int32_t error;
  } cases[] = {
      {"name of index 0", [&] { dict.AddIndex("SEQ. ACCESS INDEX", "", 0, 1, all, 0, 1, 0); }, 118},
      {"no such file", [&] { dict.AddIndex("I", "", 1, 1, all, false, true, false); }, 108},
      {"no such field", [&] { dict.AddIndex("I", "", 0, 2, bad, false, true, false); }, 100},
      {"17 key fields", [&] { dict.AddIndex("I", "", 0, 17, all, false, true, false); }, 114},
      {"count -2", [&] { dict.AddIndex("I", "", 0, -2, all, false, true, false); }, 114},
      {"fewer numbers", [&] { dict.AddIndex("I", "", 0, 3, bad, false, true, false); }, 114},
      {"user, no file", [&] { dict.AddUserIndex("U", "", 2, 10, false, true, false); }, 108},
      {"user, key 0", [&] { dict.AddUserIndex("U", "", 0, 0, false, true, false); }, 116},
      {"user, key 1025", [&] { dict.AddUserIndex("U", "", 0, 1025, false, true, false); }, 116},
  };
  // Each case must throw its own code and leave index 0 as the only index.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ErrorOf(c.add), c.error);
    EXPECT_EQ(dict.IndexCount(), 1);
  }
  // Sixteen key fields is the largest count accepted.
  dict.AddIndex("ALL16", "", 0, 16, all, false, true, false);
  EXPECT_EQ(dict.GetIndexKeyLength(1), 16 + 2);
}

TEST(DataDictionaryTest, UserDefinedIndexesKeepNoDescriptionAndMayShareANameUntilChecked) {
  TzeDataDictionary dict;
  dict.AddField("A", "", 8, 0, 0, false);
  // The description is dropped and the field count is -1, while the three flags are stored as
  // given.
  dict.AddUserIndex("CUSTOM", "ignored", 0, 1024, true, false, true);
  const TzeIndexDescriptor& index = dict.GetIndexDescriptor(1);
  EXPECT_EQ(index.description, "");
  EXPECT_EQ(index.keyLength, 1024);
  EXPECT_EQ(index.fieldCount, -1);
  EXPECT_TRUE(index.duplicates);
  EXPECT_FALSE(index.ascending);
  EXPECT_TRUE(index.caseInsensitive);
  // AddUserIndex accepts a name that differs only in case. Only CheckValid reports the clash, with
  // 118 and the later index's name.
  dict.AddUserIndex("custom", "", 0, 1, false, true, false);
  EXPECT_EQ(dict.IndexCount(), 3);
  std::string message;
  EXPECT_EQ(ErrorOf([&] { dict.CheckValid(); }, &message), 118);
  EXPECT_TRUE(EndsWith(message, "[, index custom]")) << message;
}

TEST(DataDictionaryTest, QueriesOutOfRangeRaise96) {
  TzeDataDictionary dict;
  dict.AddField("A", "", 8, 0, 0, false);
  std::string message;
  // Field numbers run from 0 to FieldCount - 1, so 1 is one past the end. The message ends with
  // the requested item number.
  EXPECT_EQ(ErrorOf([&] { dict.GetFieldDescriptor(1); }, &message), 96);
  EXPECT_TRUE(EndsWith(message, "[, item 1]")) << message;
  const std::function<void()> queries[] = {
      [&] { dict.GetFieldDescriptor(-1); }, [&] { dict.IsFieldRequired(5); },
      [&] { dict.GetFieldValidity(1); },    [&] { dict.GetIndexDescriptor(1); },
      [&] { dict.GetIndexKeyLength(-1); },  [&] { dict.GetIndexName(2); },
      [&] { dict.IsUserDefinedIndex(1); },  [&] { dict.GetFileDescriptor(1); },
  };
  // Every indexed query raises the same range error, 96, whether the index is too low or too high.
  for (const auto& query : queries) EXPECT_EQ(ErrorOf(query), 96);
}

TEST(DataDictionaryTest, RecordLengthLimitIsTheBlockLessItsHeaderBitmapIncluded) {
  // With 4096 blocks, 4059 units plus 1 bitmap byte make 4060 and pass, while one more unit fails
  // with 102. For each tested size the largest record is the block size less 36.
  struct Case {
    int32_t blockSize;
    int32_t units;  // one byte-array field: record = units + 1 bitmap byte
    int32_t error;
  } cases[] = {
      {4096, 4059, 0}, {4096, 4060, 102}, {8192, 8155, 0}, {8192, 8156, 102}, {32768, 32731, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.blockSize << "/" << c.units);
    TzeDataDictionary dict(c.blockSize);
    dict.AddField("BLOCK", "", 45, c.units, 0, false);
    EXPECT_EQ(ErrorOf([&] { dict.CheckValid(); }), c.error);
  }
}

TEST(DataDictionaryTest, CheckValidReportsItsChecksInOrder) {
  auto users = [](TzeDataDictionary& d, int count) {
    // Each call adds count user indexes on top of index 0.
    for (int i = 0; i < count; ++i) d.AddUserIndex("U" + std::to_string(i), "", 0, 4, 0, 1, 0);
  };
  {  // no fields beats too many indexes
    TzeDataDictionary dict;
    users(dict, 300);
    // Even with 300 user indexes, the missing fields are reported first.
    EXPECT_EQ(ErrorOf([&] { dict.CheckValid(); }), 99);
  }
  {  // record too long beats too many indexes
    TzeDataDictionary dict;
    dict.AddField("BIG", "", 45, 5000, 0, false);
    users(dict, 300);
    // A 5000-byte record is over the 4060 limit for 4096-byte blocks, and 102 comes before the
    // index count.
    EXPECT_EQ(ErrorOf([&] { dict.CheckValid(); }), 102);
  }
  {  // too many indexes beats an empty composite index and duplicate names
    TzeDataDictionary dict;
    dict.AddField("A", "", 8, 0, 0, false);
    dict.AddIndex("EMPTY", "", 0, 0, {}, false, true, false);
    // 1 + 1 + 255 + 1 = 258 indexes. The count error 66 wins over the empty composite index and
    // the duplicate "EMPTY".
    users(dict, 255);
    dict.AddUserIndex("EMPTY", "", 0, 4, false, true, false);
    ASSERT_EQ(dict.IndexCount(), 258);
    std::string message = "unset";
    EXPECT_EQ(ErrorOf([&] { dict.CheckValid(); }, &message), 66);
    EXPECT_NE(message, "");
  }
  {  // at 256 indexes the count passes: an empty composite index comes next
    TzeDataDictionary dict;
    dict.AddField("A", "", 8, 0, 0, false);
    dict.AddIndex("EMPTY", "", 0, 0, {}, false, true, false);
    users(dict, 253);
    dict.AddUserIndex("EMPTY", "", 0, 4, false, true, false);
    // 1 + 1 + 253 + 1 = 256 indexes passes the count, so the empty composite index reports 113
    // before the duplicate name.
    ASSERT_EQ(dict.IndexCount(), 256);
    EXPECT_EQ(ErrorOf([&] { dict.CheckValid(); }), 113);
  }
  {  // and then duplicate index names
    TzeDataDictionary dict;
    dict.AddField("A", "", 8, 0, 0, false);
    users(dict, 2);
    // "u1" clashes with the "U1" from users, since names compare ignoring case.
    dict.AddUserIndex("u1", "", 0, 4, false, true, false);
    EXPECT_EQ(ErrorOf([&] { dict.CheckValid(); }), 118);
  }
  {
    TzeDataDictionary dict;
    dict.AddField("A", "", 8, 0, 0, false);
    // 255 user indexes plus index 0 make 256, the largest accepted count, with nothing else wrong.
    users(dict, 255);
    EXPECT_EQ(ErrorOf([&] { dict.CheckValid(); }), 0);
  }
}

TEST(DataDictionaryTest, ClearLeavesOnlyIndexZero) {
  TzeDataDictionary dict;
  dict.AddFile("blobs", "BLB", 4096, kFileTypeBlob);
  dict.AddField("A", "", 8, 0, 0, false);
  dict.AddUserIndex("U", "", 0, 4, false, true, false);
  dict.SetStreamFlag(true);
  dict.Clear();
  // Clear removes even the data file, yet index 0 and the 4096 block size remain.
  EXPECT_EQ(dict.FileCount(), 0);
  EXPECT_EQ(dict.FieldCount(), 0);
  EXPECT_EQ(dict.IndexCount(), 1);
  EXPECT_EQ(dict.RecordLength(), 0);
  EXPECT_EQ(dict.BLOBFileNumber(), 0);
  EXPECT_EQ(dict.GetBlockSize(), 4096);
  EXPECT_EQ(dict.GetIndexName(0), "Seq. Access Index");
  // A cleared dictionary takes a data file again.
  EXPECT_EQ(dict.AddFile("data", "DAT", 8192, kFileTypeData), 0);
  EXPECT_EQ(dict.GetBlockSize(), 8192);
}

// Fills a dictionary with every kind of entry: the stream flag, an index file and a blob file,
// three fields with one required, a composite index and a user index. Tests call it twice to get
// two independent, equal dictionaries.
void FillSample(TzeDataDictionary& dict) {
  dict.SetStreamFlag(true);
  dict.AddFile("index file", "IDX", 8192, kFileTypeIndex);
  dict.AddFile("blobs", "BLB", 4096, kFileTypeBlob);
  dict.AddField("ID", "key", 8, 10, 0, true);
  dict.AddField("NAME", "", 46, 30, 0, false);
  dict.AddField("MEMO", "", 19, 0, 0, false);
  const int32_t fields[] = {1, 0};
  dict.AddIndex("BYNAME", "name then id", 1, 2, fields, true, true, true);
  dict.AddUserIndex("CUSTOM", "", 0, 12, false, false, false);
}

void ExpectSameContents(const TzeDataDictionary& a, const TzeDataDictionary& b) {
  EXPECT_EQ(a.StreamFlag(), b.StreamFlag());
  // The counts are asserted, not just expected, so the loops below never index past the shorter
  // dictionary.
  ASSERT_EQ(a.FileCount(), b.FileCount());
  ASSERT_EQ(a.FieldCount(), b.FieldCount());
  ASSERT_EQ(a.IndexCount(), b.IndexCount());
  EXPECT_EQ(a.RecordLength(), b.RecordLength());
  EXPECT_EQ(a.BLOBFileNumber(), b.BLOBFileNumber());
  for (int32_t i = 0; i < a.FileCount(); ++i) {
    EXPECT_EQ(a.GetFileDescriptor(i), b.GetFileDescriptor(i));
  }
  for (int32_t i = 0; i < a.FieldCount(); ++i) {
    const TzeFieldDescriptor& x = a.GetFieldDescriptor(i);
    const TzeFieldDescriptor& y = b.GetFieldDescriptor(i);
    EXPECT_EQ(x.name, y.name);
    EXPECT_EQ(x.description, y.description);
    EXPECT_EQ(x.units, y.units);
    EXPECT_EQ(x.offset, y.offset);
    EXPECT_EQ(x.length, y.length);
    EXPECT_EQ(x.type, y.type);
    EXPECT_EQ(x.required, y.required);
    // Validity pointers are compared first by presence and then by what they point to, never by
    // address.
    ASSERT_EQ(x.validity != nullptr, y.validity != nullptr);
    if (x.validity) {
      EXPECT_EQ(*x.validity, *y.validity);
    }
  }
  for (int32_t i = 0; i < a.IndexCount(); ++i) {
    EXPECT_EQ(a.GetIndexDescriptor(i), b.GetIndexDescriptor(i));
  }
}

TEST(DataDictionaryTest, AssignCopiesEverything) {
  TzeDataDictionary source;
  FillSample(source);
  // The target starts with another block size and a field of its own. Assign must replace both, so
  // the block size becomes the source's 4096.
  TzeDataDictionary copy(8192);
  copy.AddField("OLD", "", 8, 0, 0, false);
  copy.Assign(source);
  ExpectSameContents(copy, source);
  EXPECT_EQ(copy.GetBlockSize(), 4096);
}

TEST(DataDictionaryTest, AssigningADictionaryToItselfKeepsIt) {
  TzeDataDictionary dict;
  FillSample(dict);
  TzeDataDictionary expected;
  // The result is compared with a separately filled dictionary, because comparing dict with itself
  // would pass whatever Assign did.
  FillSample(expected);
  dict.Assign(dict);
  ExpectSameContents(dict, expected);
}

TEST(DataDictionaryTest, FailingAddsLeaveTheDictionaryAsItWas) {
  TzeDataDictionary dict;
  FillSample(dict);
  TzeDataDictionary expected;
  FillSample(expected);
  const int32_t fields[] = {0};
  // The four adds fail for different reasons: a field name that clashes ignoring case, unknown
  // type 99, an index name clashing with BYNAME, and a second blob file whose extension is already
  // in use.
  EXPECT_NE(ErrorOf([&] { dict.AddField("id", "", 8, 0, 0, false); }), 0);
  EXPECT_NE(ErrorOf([&] { dict.AddField("X", "", 99, 0, 0, false); }), 0);
  EXPECT_NE(ErrorOf([&] { dict.AddIndex("byname", "", 0, 1, fields, 0, 1, 0); }), 0);
  EXPECT_NE(ErrorOf([&] { dict.AddFile("x", "BLB", 4096, 1); }), 0);
  ExpectSameContents(dict, expected);
}

}  // namespace
}  // namespace ze
