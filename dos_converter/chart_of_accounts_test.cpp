/*
 * Pins TabAuxDictionary to a fixed layout: a block size of 4096, the fifteen fields in order with
 * their type codes and units, no decimals, none required or described, and a unique, ascending,
 * case-sensitive index on field 0.
 */
#include "dos_converter/chart_of_accounts.h"

#include <gtest/gtest.h>

namespace gralen {
namespace {

TEST(ChartOfAccountsTest, TheWorkTablesDictionary) {
  const auto dictionary = TabAuxDictionary();
  EXPECT_EQ(dictionary->GetBlockSize(), 4096);
  struct Field {
    const char* name;
    int type;
    int units;
  };
  const Field fields[] = {{"ORDEM", 46, 65},  {"NOME1", 46, 10},  {"NOME2", 46, 33},
                          {"NOME3", 46, 33},  {"NOME4", 46, 33},  {"NOME5", 46, 33},
                          {"CODORD", 46, 10}, {"GR", 46, 1},      {"CODSEQ", 46, 6},
                          {"GRP", 46, 2},     {"GRPORD", 46, 4},  {"DEVCR", 46, 1},
                          {"CORRE", 46, 1},   {"DEPRE", 14, 6},   {"VICCUS", 46, 1}};
  // ASSERT stops the test here when the count differs, so the loop never indexes past either list.
  ASSERT_EQ(dictionary->FieldCount(), 15);
  for (int i = 0; i < 15; ++i) {
    const auto& field = dictionary->GetFieldDescriptor(i);
    EXPECT_EQ(field.name, fields[i].name);
    EXPECT_EQ(field.type, fields[i].type) << field.name;
    EXPECT_EQ(field.units, fields[i].units) << field.name;
    EXPECT_EQ(field.decimals, 0);
    EXPECT_FALSE(field.required);
    EXPECT_TRUE(field.description.empty());
  }
  const int32_t index = dictionary->GetIndexFromName("ZE$PRIMARY");
  // A number below 1 stops the test before that descriptor is read.
  ASSERT_GE(index, 1);
  const auto& key = dictionary->GetIndexDescriptor(index);
  EXPECT_EQ(key.file, 0);
  EXPECT_EQ(key.fieldCount, 1);
  EXPECT_EQ(key.fieldNumbers[0], 0);
  EXPECT_FALSE(key.duplicates);
  EXPECT_TRUE(key.ascending);
  EXPECT_FALSE(key.caseInsensitive);
  EXPECT_TRUE(key.description.empty());
}

}  // namespace
}  // namespace gralen
