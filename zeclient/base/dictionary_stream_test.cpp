/*
 * Checks the dictionary's stream form from both sides. Forms are built value by value with Form,
 * encoded through FilerWriter and read with ReadFromStream, and dictionaries built with the add
 * operations are written with WriteToStream and compared byte for byte. Prefill and ExpectCleared
 * together show that a failed read or Assign empties a dictionary that held something before.
 * SampleForm is the shared fixture: most tests take a fresh copy, change one labelled value and
 * watch whether the read succeeds.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/kernel/stream.h"
#include "zeclient/base/data_dictionary.h"
#include "zeclient/base/exceptions.h"
#include "zeclient/base/filer.h"
#include "zeclient/base/le_bytes.h"

namespace ze {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies the stream's whole memory from byte 0 to Size, whatever its current position, so it can
// be called right after a write without rewinding.
Bytes Contents(rtl::TMemoryStream& stream) {
  return Bytes(stream.Memory(), stream.Memory() + stream.Size());
}

// Builds a filer short string by hand: tag 6 and one length byte, then the characters. The length
// is cast to a byte, so it holds only for texts under 256 characters.
Bytes Str(const std::string& text) {
  Bytes out;
  out.push_back(6);
  out.push_back(static_cast<uint8_t>(text.size()));
  for (char c : text) out.push_back(static_cast<uint8_t>(c));
  return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Writes into a fresh stream. An EzeException from WriteToStream's validity check reaches the
// caller, which is how the block-size test reads the error code.
Bytes Written(TzeDataDictionary& dict) {
  rtl::TMemoryStream stream;
  dict.WriteToStream(stream);
  return Contents(stream);
}

// The rewind to 0 is needed because WriteBuffer leaves the position at the end, where the read
// would find no data.
void ReadFrom(TzeDataDictionary& dict, const Bytes& bytes) {
  rtl::TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream.SetPosition(0);
  dict.ReadFromStream(stream);
}

// The state every failed read must leave: no files or fields, only index 0 with its fixed name, a
// record length of 0, a BLOB file number of 0 and the stream flag false.
void ExpectCleared(const TzeDataDictionary& dict) {
  EXPECT_EQ(dict.FileCount(), 0);
  EXPECT_EQ(dict.FieldCount(), 0);
  EXPECT_EQ(dict.IndexCount(), 1);
  EXPECT_EQ(dict.RecordLength(), 0);
  EXPECT_EQ(dict.BLOBFileNumber(), 0);
  EXPECT_FALSE(dict.StreamFlag());
  EXPECT_EQ(dict.GetIndexName(0), "Seq. Access Index");
}

// Gives the dictionary contents that differ from a fresh one, so a test can see that a read or
// Assign replaced or cleared them rather than finding an empty dictionary by chance.
void Prefill(TzeDataDictionary& dict) {
  dict.SetStreamFlag(true);
  dict.AddFile("blobs", "BLB", 4096, kFileTypeBlob);
  dict.AddField("OLD", "", 8, 0, 0, false);
  dict.AddUserIndex("OLDIDX", "", 0, 8, false, true, false);
}

// A stream form written value by value, each value with a label so a test can change one.
class Form {
 public:
  // kRaw values are written as bare bytes with no filer tag, the way validity values sit in the
  // stream.
  enum Kind { kInt, kBool, kStr, kRaw };
  struct Value {
    Kind kind;
    // Holds the value of an kInt, or of a kBool, where any nonzero number encodes true.
    int32_t number;
    std::string bytes;
    // An empty label means the value cannot be looked up.
    std::string label;
  };

  Form& Int(int32_t v, std::string label = "") { return Add({kInt, v, "", std::move(label)}); }
  Form& Bool(bool v, std::string label = "") { return Add({kBool, v, "", std::move(label)}); }
  Form& Str(std::string s, std::string label = "") {
    return Add({kStr, 0, std::move(s), std::move(label)});
  }
  Form& Raw(std::string s, std::string label = "") {
    return Add({kRaw, 0, std::move(s), std::move(label)});
  }

  // Returns the first value with this label, so a label should be used once. For an unknown label
  // it records a test failure and hands back the first value, so the caller's change lands
  // somewhere harmless and the test goes on.
  Value& operator[](const std::string& label) {
    for (auto& v : values_) {
      if (v.label == label) return v;
    }
    ADD_FAILURE() << "no value labelled " << label;
    return values_.front();
  }

  // All values go through one writer in order. FlushBuffer must come before Contents, or bytes the
  // writer still holds would be missing from the copy.
  Bytes Encode() const {
    rtl::TMemoryStream stream;
    FilerWriter writer(stream);
    for (const auto& v : values_) {
      switch (v.kind) {
        case kInt:
          writer.WriteInteger(v.number);
          break;
        case kBool:
          writer.WriteBoolean(v.number != 0);
          break;
        case kStr:
          writer.WriteString(v.bytes);
          break;
        case kRaw:
          writer.Write(v.bytes.data(), v.bytes.size());
          break;
      }
    }
    writer.FlushBuffer();
    return Contents(stream);
  }

 private:
  Form& Add(Value v) {
    values_.push_back(std::move(v));
    return *this;
  }
  std::vector<Value> values_;
};

// Four raw bytes in StoreI32's order, used as the 4-byte low and high values of field ID.
std::string I32(int32_t v) {
  uint8_t b[4];
  StoreI32(b, v);
  return std::string(reinterpret_cast<char*>(b), 4);
}

// A dictionary with a BLOB file, validity records (low and high; default only; none), a composite
// index, a user-defined index and a composite index of nine key fields, in canonical form.
Form SampleForm() {
  // The 21-byte default value of field NAME, whose length is 21: a length byte 4, then "Anon",
  // then zeros up to the field length.
  std::string anon(21, '\0');
  anon.replace(0, 5, std::string("\x04") + "Anon");
  Form f;
  f.Bool(true, "flag");
  f.Int(2, "files.count");
  f.Str("Data/DataDict File").Str("ZED").Int(4096, "files.blockSize0").Int(0);
  f.Str("Blobs").Str("BLB").Int(4096).Int(2, "files.type1");
  f.Int(3, "fields.count");
  // Field ID: units 10, decimals 0, offset 0, length 4, type 8, required.
  f.Str("ID", "f0.name").Str("Key").Int(10).Int(0).Int(0).Int(4).Int(8, "f0.type").Bool(true);
  // A picture with low 1 and high 9999 and no default, so two 4-byte raw values follow.
  f.Bool(true).Str("####").Bool(true).Bool(true).Bool(false).Raw(I32(1)).Raw(I32(9999));
  // NAME sits at offset 4 with length 21, so it ends at 25, where NOTES begins. 25 + 4 = 29 is the
  // record length given below.
  f.Str("NAME").Str("").Int(20, "f1.units").Int(0).Int(4).Int(21, "f1.length").Int(46).Bool(false);
  f.Bool(true).Str("").Bool(false).Bool(false).Bool(true).Raw(anon);
  f.Str("NOTES").Str("").Int(7).Int(0).Int(25, "f2.offset").Int(4, "f2.length").Int(19);
  f.Bool(false).Bool(false);
  f.Int(29, "recordLength");
  // Four counts index 0, which is not written, so three index records follow.
  f.Int(4, "indexes.count");
  // BYNAME keys on fields 1 and 0. A key length of 26 is accepted, while the read-error test shows
  // that 25 is too short for those fields.
  f.Str("BYNAME").Str("by name").Int(0).Int(26, "idx1.keyLength").Int(2);
  f.Int(1, "idx1.field0").Int(0).Bool(true).Bool(true).Bool(true);
  // A field count of -1 marks a user-defined key, so no field numbers follow and only the key
  // length of 12 sizes it.
  f.Str("CUSTOM").Str("").Int(0).Int(12, "idx2.keyLength").Int(-1).Bool(false).Bool(false);
  f.Bool(false);
  // Nine key fields cycling through 0, 1 and 2, so each field appears three times in the key.
  f.Str("WIDE").Str("").Int(0).Int(3 * 29 + 2).Int(9, "idx3.count");
  for (int32_t i = 0; i < 9; ++i) f.Int(i % 3);
  f.Bool(false).Bool(true).Bool(false);
  return f;
}

// The dictionary gets a default data file without any AddFile call. Tag 2 precedes a one-byte
// integer and tag 3 a two-byte one, low byte first (0x00, 0x10 is 4096). Tag 8 is False.
TEST(DictionaryStreamTest, TheOneFieldExampleHasTheseBytes) {
  TzeDataDictionary dict;
  dict.AddField("CODE", "", 8, 10, 0, false);
  // clang-format off
  const Bytes expected = Cat({
      {8},                         // stream flag False
      {2, 1},                      // one file
      Str("Data/DataDict File"),   // its description,
      Str("ZED"),                  // extension,
      {3, 0x00, 0x10},             // block size 4096,
      {2, 0},                      // type data
      {2, 1},                      // one field
      Str("CODE"), Str(""),        // name, description
      {2, 10, 2, 0, 2, 0, 2, 4},   // units, decimals, offset, length
      {2, 8},                      // type
      {8, 8},                      // not required, no validity
      {2, 4},                      // record length
      {2, 1},                      // index 0 only, and it is not written
  });
  // clang-format on
  EXPECT_EQ(Written(dict), expected);
}

// The check runs before any byte is written, so a dictionary with no fields fails without touching
// the stream.
TEST(DictionaryStreamTest, AnInvalidDictionaryWritesNothing) {
  TzeDataDictionary dict;
  rtl::TMemoryStream stream;
  EXPECT_THROW(dict.WriteToStream(stream), EzeException);
  EXPECT_EQ(stream.Size(), 0);
}

TEST(DictionaryStreamTest, ReadingTheSampleGivesWhatItDescribes) {
  TzeDataDictionary dict;
  Prefill(dict);
  ReadFrom(dict, SampleForm().Encode());

  EXPECT_TRUE(dict.StreamFlag());
  ASSERT_EQ(dict.FileCount(), 2);
  EXPECT_EQ(dict.BLOBFileNumber(), 1);
  ASSERT_EQ(dict.FieldCount(), 3);
  EXPECT_EQ(dict.RecordLength(), 29);
  ASSERT_EQ(dict.IndexCount(), 4);

  const TzeValidityDescriptor* v0 = dict.GetFieldValidity(0);
  ASSERT_NE(v0, nullptr);
  EXPECT_EQ(v0->picture, "####");
  EXPECT_TRUE(v0->hasLowValue && v0->hasHighValue && !v0->hasDefaultValue);
  EXPECT_EQ(LoadI32(v0->lowValue.data()), 1);
  EXPECT_EQ(LoadI32(v0->highValue.data()), 9999);
  // Bytes past the field's 4-byte length stay zero.
  EXPECT_EQ(v0->lowValue[4], 0);

  const TzeValidityDescriptor* v1 = dict.GetFieldValidity(1);
  ASSERT_NE(v1, nullptr);
  EXPECT_TRUE(!v1->hasLowValue && !v1->hasHighValue && v1->hasDefaultValue);
  EXPECT_EQ(std::memcmp(v1->defaultValue.data(),
                        "\x04"
                        "Anon",
                        5),
            0);
  // A value that the stream does not carry is left zero.
  EXPECT_EQ(v1->lowValue[0], 0);
  EXPECT_EQ(dict.GetFieldValidity(2), nullptr);

  // Values stand as the stream has them: type 19 keeps its 7 units.
  EXPECT_EQ(dict.GetFieldDescriptor(2).units, 7);
  EXPECT_EQ(dict.GetFieldDescriptor(2).number, 2);
  EXPECT_TRUE(dict.IsFieldRequired(0));

  const TzeIndexDescriptor& byName = dict.GetIndexDescriptor(1);
  EXPECT_EQ(byName.name, "BYNAME");
  EXPECT_EQ(byName.description, "by name");
  EXPECT_EQ(byName.keyLength, 26);
  EXPECT_EQ(byName.fieldNumbers[0], 1);
  EXPECT_TRUE(byName.duplicates && byName.ascending && byName.caseInsensitive);
  EXPECT_TRUE(dict.IsUserDefinedIndex(2));
  EXPECT_EQ(dict.GetIndexDescriptor(3).number, 3);
  EXPECT_EQ(dict.GetIndexDescriptor(3).fieldNumbers[8], 2);
}

// Byte identity holds only because SampleForm encodes each value exactly as the writer would.
TEST(DictionaryStreamTest, RoundTripsAreByteIdentical) {
  const Bytes sample = SampleForm().Encode();
  TzeDataDictionary read;
  ReadFrom(read, sample);
  EXPECT_EQ(Written(read), sample);

  // Built through the add operations, written, read back and written again.
  TzeDataDictionary built;
  built.AddFile("blobs", "BLB", 4096, kFileTypeBlob);
  built.AddFile("index", "IDX", 8192, kFileTypeIndex);
  built.AddField("ID", "", 8, -40000, 0, true);
  built.AddField("TEXT", std::string(300, 'd'), 46, 200, 0, false);
  built.AddField("PRICE", "", 14, 12, 4, false);
  const int32_t fields[] = {1, 0};
  built.AddIndex("BYTEXT", "text, id", 0, 2, fields, false, true, true);
  built.AddUserIndex("CUSTOM", "", 0, 300, true, false, false);
  const Bytes first = Written(built);
  TzeDataDictionary again;
  ReadFrom(again, first);
  EXPECT_EQ(Written(again), first);
  TzeDataDictionary copy;
  // Assign must give the same form as the dictionary it copies.
  copy.Assign(again);
  EXPECT_EQ(Written(copy), first);
}

// The reader must take no byte past the dictionary, or the index id that follows would be lost.
TEST(DictionaryStreamTest, TheReaderStopsRightAfterTheDictionary) {
  // As in a cursor's open reply: a cursor id, the dictionary, an index id.
  const Bytes dictionary = SampleForm().Encode();
  Bytes reply = Cat({{0x11, 0x22, 0x33, 0x44}, dictionary, {5, 0, 0, 0}});
  rtl::TMemoryStream stream;
  stream.WriteBuffer(reply.data(), static_cast<int64_t>(reply.size()));
  stream.SetPosition(0);
  uint8_t word[4];
  stream.ReadBuffer(word, 4);
  TzeDataDictionary dict;
  dict.ReadFromStream(stream);
  EXPECT_EQ(stream.Position(), static_cast<int64_t>(4 + dictionary.size()));
  stream.ReadBuffer(word, 4);
  // The trailing word is read with LoadI32 as 5.
  EXPECT_EQ(LoadI32(word), 5);
}

TEST(DictionaryStreamTest, AStreamCutAnywhereIsAReadErrorAndLeavesTheDictionaryEmpty) {
  const Bytes sample = SampleForm().Encode();
  // Every proper prefix of the sample, from the empty stream up to one byte short, must fail.
  for (size_t cut = 0; cut < sample.size(); ++cut) {
    SCOPED_TRACE(cut);
    TzeDataDictionary dict;
    Prefill(dict);
    EXPECT_THROW(ReadFrom(dict, Bytes(sample.begin(), sample.begin() + cut)), rtl::EReadError);
    ExpectCleared(dict);
    // Still a working dictionary.
    dict.AddFile("data", "DAT", 4096, kFileTypeData);
    dict.AddField("A", "", 8, 0, 0, false);
    // After a failed read, the dictionary must still take new files and fields and pass
    // CheckValid.
    dict.CheckValid();
  }
}

TEST(DictionaryStreamTest, FormsThatCannotDescribeATableAreReadErrors) {
  using Change = std::function<void(Form&)>;
  // A long-string tag (12) whose four-byte length is far larger than the bytes that follow.
  const std::string longStringPastEnd = "\x0C\x40\x42\x0F\x00";
  struct Case {
    const char* label;
    Change change;
  } cases[] = {
      {"validity value longer than its slot", [](Form& f) { f["f1.length"].number = 300; }},
      {"17 key fields", [](Form& f) { f["idx3.count"].number = 17; }},
      {"key field count -2", [](Form& f) { f["idx3.count"].number = -2; }},
      {"negative file count", [](Form& f) { f["files.count"].number = -1; }},
      {"negative field count", [](Form& f) { f["fields.count"].number = -3; }},
      {"negative index count", [](Form& f) { f["indexes.count"].number = -1; }},
      {"no index 0", [](Form& f) { f["indexes.count"].number = 0; }},
      {"negative length", [](Form& f) { f["f2.length"].number = -4; }},
      {"negative offset", [](Form& f) { f["f2.offset"].number = -1; }},
      {"field past the record", [](Form& f) { f["f2.offset"].number = 26; }},
      {"record shorter than its fields", [](Form& f) { f["recordLength"].number = 28; }},
      {"negative record length", [](Form& f) { f["recordLength"].number = -1; }},
      {"key field that does not exist", [](Form& f) { f["idx1.field0"].number = 3; }},
      {"negative key field", [](Form& f) { f["idx1.field0"].number = -1; }},
      {"key shorter than its fields", [](Form& f) { f["idx1.keyLength"].number = 25; }},
      {"negative key length", [](Form& f) { f["idx2.keyLength"].number = -1; }},
      {"file type past a byte", [](Form& f) { f["files.type1"].number = 256; }},
      {"field type past a byte", [](Form& f) { f["f0.type"].number = 300; }},
      // Types 46 to 50 store a length that follows their units: a reader that sized a copy by the
      // units would run past the field.
      {"string units that are not its length", [](Form& f) { f["f1.units"].number = 300; }},
      {"long string past the end",
       [&](Form& f) {
         f["f0.name"] = {Form::kRaw, 0, longStringPastEnd, "f0.name"};
       }},
      {"string where a count is due",
       [](Form& f) {
         f["files.count"] = {Form::kStr, 0, "2", "files.count"};
       }},
  };
  // Each case starts from a fresh SampleForm, so changes never pile up from one case to the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Form form = SampleForm();
    c.change(form);
    TzeDataDictionary dict;
    Prefill(dict);
    // Reads into a prefilled dictionary, so ExpectCleared shows that a rejected form cleared what
    // was already there.
    EXPECT_THROW(ReadFrom(dict, form.Encode()), rtl::EReadError);
    ExpectCleared(dict);
  }
}

// A form of one field, NOMCUS, of the type, units and stored length given; the record is that
// field alone.
Bytes OneFieldForm(int32_t type, int32_t units, int32_t length) {
  // A default data file with block size 16384, then one field with no validity. The record length
  // equals the field length and the index count is 1, so index 0 is the only index.
  Form f;
  f.Bool(false).Int(1).Str("Data/DataDict File").Str("ZED").Int(16384).Int(0);
  f.Int(1).Str("NOMCUS").Str("").Int(units).Int(0).Int(0).Int(length).Int(type);
  f.Bool(false).Bool(false);
  f.Int(length).Int(1);
  return f.Encode();
}

// Checks each type's stored length against its units. Type 46 with 10 units needs 11 bytes and
// rejects 10. For type 50 the accepted cases fit 2 × units + 2 (4 gives 10, 300 gives 602). Type
// 49 rejects a length equal to its units of 5.
TEST(DictionaryStreamTest, AFieldIsReadOnlyWithTheLengthItsTypeStores) {
  struct Case {
    int32_t type;
    int32_t units;
    int32_t length;
    bool read;
  } cases[] = {
      {0, 0, 1, true},     {0, 0, 2, false},    {1, 1, 1, true},      {2, 1, 2, true},
      {2, 1, 1, false},    {3, 3, 1, true},     {4, 5, 2, true},      {5, 10, 4, true},
      {6, 3, 1, true},     {7, 5, 2, true},     {8, 10, 4, true},     {8, 10, 8, false},
      {9, 10, 4, true},    {9, 10, 41, false},  {9, 10, 0, false},    {10, 0, 4, true},
      {11, 0, 8, true},    {12, 0, 10, true},   {12, 0, 8, false},    {13, 0, 8, true},
      {14, 0, 8, true},    {14, 0, 4, false},   {15, 0, 4, true},     {16, 0, 4, true},
      {17, 0, 8, true},    {18, 0, 4, true},    {18, 0, 12, false},   {19, 7, 4, true},
      {24, 0, 4, true},    {24, 0, 3, false},   {45, 6, 6, true},     {45, 6, 7, false},
      {46, 10, 11, true},  {46, 10, 10, false}, {47, 0, 1, true},     {48, 5, 6, true},
      {49, 5, 5, false},   {50, 4, 10, true},   {50, 4, 9, false},    {50, 300, 602, true},
      // Readers of values look at the type's low seven bits only.
      {0x80 | 9, 10, 4, true}, {0x80 | 18, 0, 12, false},
      // No type of the table, so no length fits.
      {25, 0, 4, false},   {44, 4, 4, false},   {51, 4, 10, false},   {127, 0, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type << ", units " << c.units
                                      << ", length " << c.length);
    TzeDataDictionary dict;
    const Bytes form = OneFieldForm(c.type, c.units, c.length);
    if (c.read) {
      ReadFrom(dict, form);
      EXPECT_EQ(dict.GetFieldDescriptor(0).length, c.length);
      // Calling it after a successful read must not throw.
      dict.CheckFieldLengths();
    } else {
      try {
        ReadFrom(dict, form);
        ADD_FAILURE() << "read";
      } catch (const rtl::EReadError& e) {
        // A rejection must name the field in its message.
        EXPECT_NE(std::string(e.what()).find("NOMCUS"), std::string::npos) << e.what();
      }
      ExpectCleared(dict);
    }
  }
}

TEST(DictionaryStreamTest, LongTextsAreCutToTheirRoom) {
  Form form = SampleForm();
  // 300 characters force the long-string tag. The test expects the name cut to 31 characters.
  form["f0.name"].bytes = std::string(300, 'N');  // a long string, tag 12
  TzeDataDictionary dict;
  ReadFrom(dict, form.Encode());
  EXPECT_EQ(dict.GetFieldDescriptor(0).name, std::string(31, 'N'));
}

TEST(DictionaryStreamTest, AssignRebuildsFieldsAndCopiesTheirValidityRecords) {
  TzeDataDictionary read;
  ReadFrom(read, SampleForm().Encode());
  TzeDataDictionary copy;
  copy.Assign(read);
  ASSERT_EQ(copy.FieldCount(), 3);
  ASSERT_EQ(copy.IndexCount(), 4);
  EXPECT_TRUE(copy.StreamFlag());
  EXPECT_EQ(copy.BLOBFileNumber(), 1);
  for (int32_t i = 0; i < 2; ++i) {
    ASSERT_NE(copy.GetFieldValidity(i), nullptr);
    EXPECT_EQ(*copy.GetFieldValidity(i), *read.GetFieldValidity(i));
  }
  EXPECT_EQ(copy.GetFieldValidity(2), nullptr);
  // Assign rebuilds units from the type, so NOTES's 7 units, kept by the read, become 0 in the
  // copy.
  EXPECT_EQ(copy.GetFieldDescriptor(2).units, 0);  // rebuilt by its type
  EXPECT_EQ(copy.GetIndexDescriptor(3).keyLength, 3 * 29 + 2);
}

TEST(DictionaryStreamTest, AnAssignThatFailsLeavesTheCopyCleared) {
  using Change = std::function<void(Form&)>;
  struct Case {
    const char* label;
    Change change;
    int32_t error;
  } cases[] = {
      // A user-defined key of no bytes is read, but cannot be added.
      {"user key of length 0", [](Form& f) { f["idx2.keyLength"].number = 0; }, 116},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Form form = SampleForm();
    c.change(form);
    TzeDataDictionary read;
    ReadFrom(read, form.Encode());
    TzeDataDictionary copy;
    // Prefill lets the test show that the failed Assign clears the copy instead of leaving the old
    // contents.
    Prefill(copy);
    int32_t error = 0;
    try {
      copy.Assign(read);
    } catch (const EzeException& e) {
      error = e.ErrorCode();
    }
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(copy.FileCount(), 0);
    EXPECT_EQ(copy.FieldCount(), 0);
    EXPECT_EQ(copy.IndexCount(), 1);
  }
}

TEST(DictionaryStreamTest, ReadValuesAreJudgedByCheckValidWhenWritten) {
  struct Case {
    int32_t blockSize;
    int32_t error;
  } cases[] = {{INT32_MIN, 102}, {65, 102}, {66, 0}, {INT32_MAX, 0}};  // record: 30 bytes
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blockSize);
    Form form = SampleForm();
    form["files.blockSize0"].number = c.blockSize;
    TzeDataDictionary dict;
    ReadFrom(dict, form.Encode());
    EXPECT_EQ(dict.GetBlockSize(), c.blockSize);
    int32_t error = 0;
    try {
      Written(dict);
    } catch (const EzeException& e) {
      error = e.ErrorCode();
    }
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace ze
