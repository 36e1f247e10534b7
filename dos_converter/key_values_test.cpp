/*
 * Drives GetKeyValue and IsNewKey with an in-memory source. TRecordingSearch records each value
 * list it is asked about, so the tests can tell when the target was searched and with what. A last
 * test searches a really indexed memory table so that duplicates are actually caught.
 */
#include "dos_converter/key_values.h"

#include <gtest/gtest.h>

#include "platform/dataset/db_errors.h"
#include "platform/dataset/memory_dataset.h"

namespace gralen {
namespace {

using db::Variant;

// Remembers every search and answers as told.
class TRecordingSearch : public TKeySearch {
 public:
  bool FindKey(const std::vector<Variant>& values) override {
    searches.push_back(values);
    return found;
  }
  std::vector<std::vector<Variant>> searches;
  bool found = false;
};

// An MS-DOS-like source with one record per row; "" in a row stands for Null.
std::unique_ptr<db::TMemoryDataSet> Source(const std::vector<std::vector<std::string>>& rows) {
  // The integer field's name is exactly 20 characters, to test how "999" names are cut.
  auto source = std::make_unique<db::TMemoryDataSet>("Source");
  for (const char* name : {"CODFO", "CODCUS", "CODSEQ", "DESCRICAO", "NOME5"})
    source->FieldDefs().Add(name, db::ftString, 30);
  source->FieldDefs().Add("A_FIELD_NAME_OF_20CH", db::ftInteger);
  source->Open();
  for (const auto& row : rows) {
    source->Append();
    for (size_t i = 0; i < row.size(); ++i) {
      // Cells are set by field position, and empty or missing cells stay Null. A one-cell row sets
      // only CODFO.
      if (!row[i].empty()) (*source->Fields()[i]).SetAsString(row[i]);
    }
    source->Post();
  }
  source->First();
  return source;
}

// Only entry 0's source matters, since the single-key guard reads nothing else.
TJobFieldMap MapFrom(const char* firstSource) {
  TJobFieldMap map;
  map[0].source = firstSource;
  return map;
}

TJobKeys Keys(std::initializer_list<const char*> keyDefs) {
  TJobKeys keys;
  size_t i = 0;
  for (const char* keyDef : keyDefs) keys[i++] = keyDef;
  return keys;
}

TEST(KeyValuesTest, KeyDefinitions) {
  auto source = Source({{"7", "-12", "000042", "CADEIRA", "", "5"}, {"", "", "", "", "", ""}});
  struct Case {
    const char* keyDef;
    Variant first;   // on the first record
    Variant second;  // on the second, whose fields are all Null
  } cases[] = {
      {"", "", ""},
      {"999CODCUS", "-012", ""},
      {"999A_FIELD_NAME_OF_20CHARS", "005", ""},  // the name after "999" is cut at 20
      {"CODFO", "00007", ""},
      {"CODSEQ", "000042", ""},
      {"DESCRICAO", "CADEIRA", ""},
      {"A_FIELD_NAME_OF_20CH", int32_t{5}, ""},
  };
  // Each case is read on record 1 and then on the all-Null record 2. A plain field name returns
  // the field's own type (int32 5), while padded definitions return text.
  for (const Case& c : cases) {
    source->First();
    EXPECT_EQ(GetKeyValue(c.keyDef, *source), c.first) << c.keyDef;
    source->Next();
    const Variant onNull = GetKeyValue(c.keyDef, *source);
    EXPECT_EQ(onNull.VarType(), db::varString) << c.keyDef;
    EXPECT_EQ(onNull, c.second) << c.keyDef;
  }
  // An unknown field throws, with or without the "999" prefix.
  EXPECT_THROW(GetKeyValue("NOSUCH", *source), db::EDatabaseError);
  EXPECT_THROW(GetKeyValue("999NOSUCH", *source), db::EDatabaseError);
}

TEST(KeyValuesTest, WithoutKeysEveryRecordIsNew) {
  auto source = Source({{"7"}});
  TRecordingSearch target;
  target.found = true;
  // Out-of-range counts return true even with found set, and never reach the target.
  for (int count : {0, 11, -1}) {
    EXPECT_TRUE(IsNewKey(count, Keys({"CODFO"}), MapFrom("CODFO"), *source, target)) << count;
  }
  EXPECT_TRUE(target.searches.empty());
}

TEST(KeyValuesTest, OneKeyGuardsAgainstAnEmptyFirstSourceField) {
  // Supplier code empty or Null: not converted, and the target is not asked.
  auto source = Source({{""}, {"7"}});
  // Adds an explicit empty text after the Null record, so the guard is tested for both.
  source->Append();
  source->FieldByName("CODFO")->SetAsString("");
  source->Post();
  TRecordingSearch target;
  source->First();
  EXPECT_FALSE(IsNewKey(1, Keys({"CODFO"}), MapFrom("CODFO"), *source, target));
  source->Last();
  EXPECT_FALSE(IsNewKey(1, Keys({"CODFO"}), MapFrom("CODFO"), *source, target));
  EXPECT_TRUE(target.searches.empty());

  // Code 7: searched as 00007.
  source->First();
  source->Next();
  EXPECT_TRUE(IsNewKey(1, Keys({"CODFO"}), MapFrom("CODFO"), *source, target));
  ASSERT_EQ(target.searches.size(), 1u);
  EXPECT_EQ(target.searches[0], (std::vector<Variant>{"00007"}));
  target.found = true;
  // Once the target reports the key, the same record is no longer new.
  EXPECT_FALSE(IsNewKey(1, Keys({"CODFO"}), MapFrom("CODFO"), *source, target));
}

TEST(KeyValuesTest, SeveralKeysAreSearchedTogetherInOrder) {
  auto source = Source({{"", "3", "000042", "", "MAQUINAS C"}});
  TRecordingSearch target;
  // The empty definition gives "" in the middle; "3" padded to three digits gives "003".
  EXPECT_TRUE(IsNewKey(3, Keys({"CODSEQ", "", "NOME5"}), MapFrom("CODSEQ"), *source, target));
  EXPECT_TRUE(IsNewKey(2, Keys({"CODSEQ", "999CODCUS"}), MapFrom("CODSEQ"), *source, target));
  ASSERT_EQ(target.searches.size(), 2u);
  EXPECT_EQ(target.searches[0], (std::vector<Variant>{"000042", "", "MAQUINAS C"}));
  EXPECT_EQ(target.searches[1], (std::vector<Variant>{"000042", "003"}));
  // Several keys have no empty-field guard: a record with an empty first field is searched too.
  auto blank = Source({{"", "", "", "", ""}});
  // With two keys the empty CODSEQ is still searched, as two empty texts.
  EXPECT_TRUE(IsNewKey(2, Keys({"CODSEQ", "999CODCUS"}), MapFrom("CODSEQ"), *blank, target));
  EXPECT_EQ(target.searches.back(), (std::vector<Variant>{"", ""}));
}

// Against a table that really searches its index: a key posted once is found the second time.
TEST(KeyValuesTest, ARepeatedKeyIsFoundInTheTargetOnceAppended) {
  auto source = Source({{"", "5", "000001"}, {"", "5", "000001"}, {"", "5", "000002"}});
  db::TMemoryDataSet target("CGVL001");
  target.FieldDefs().Add("CODSEQ", db::ftString, 6);
  target.FieldDefs().Add("CODCUS", db::ftString, 6);
  // The index on both fields lets FindKey match CODSEQ and the padded CODCUS together.
  target.SetIndexFieldNames("CODSEQ;CODCUS");
  target.Open();
  TKeySearchOf<db::TMemoryDataSet> search(target);
  const TJobKeys keys = Keys({"CODSEQ", "999CODCUS"});

  std::vector<bool> appended;
  for (source->First(); !source->Eof(); source->Next()) {
    const bool isNew = IsNewKey(2, keys, MapFrom("CODSEQ"), *source, search);
    appended.push_back(isNew);
    if (isNew) {
      target.AppendRecord({GetKeyValue("CODSEQ", *source), GetKeyValue("999CODCUS", *source)});
    }
  }
  // Record 2 repeats record 1's "000001" and "005", which were appended just before, so it is
  // found and skipped.
  EXPECT_EQ(appended, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(target.RecordCount(), 2);
}

}  // namespace
}  // namespace gralen
