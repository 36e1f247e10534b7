#include "dos_converter/conversion_rules.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "dbf/dbase_table.h"
#include "dbf/test_tables.h"
#include "platform/dataset/db_errors.h"
#include "platform/dataset/memory_dataset.h"
#include "platform/forms/headless_message_boxes.h"
#include "platform/testing/test_support.h"

namespace gralen {
namespace {

using db::Variant;

std::string Describe(const Variant& v) {
  if (v.IsNull()) return "Null";
  return std::string(Variant::TypeName(v.VarType())) + " " + v.AsString();
}

// Same type and same value: a rule that gives the integer 3 where the text "3" is due is wrong.
::testing::AssertionResult Same(const Variant& actual, const Variant& expected) {
  if (actual.VarType() == expected.VarType() && actual == expected)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "got " << Describe(actual) << ", want " << Describe(expected);
}

Variant Apply(const char* rule, const Variant& value, double number = 0) {
  static const TAccountLevels kNoLevels;
  return ApplyConversionRule(rule, value, Variant(""), number, kNoLevels);
}

struct Case {
  const char* rule;
  Variant value;
  Variant expected;
};

void Check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_TRUE(Same(Apply(c.rule, c.value), c.expected)) << c.rule << " of " << Describe(c.value);
  }
}

TEST(ConversionRulesTest, ZeroPaddedCodes) {
  Check({
      {"99", "7", "07"},
      {"99", "123", "123"},      // a longer number is not cut
      {"99", "abc", "00"},       // not a number: 0
      {"99", db::Null(), "00"},  // Null reads as an empty text
      {"99", "", "00"},
      {"999", "-7", "-007"},  // the sign stays in front of the zeros
      {"999", "-1234", "-1234"},
      {"999", "12345678901", "12345678901"},  // beyond 32 bits, still whole
      {"999", " 12 ", "012"},                 // blanks around a number do not hide it
      {"999", "1 2", "000"},
      {"999", "0x1F", "000"},
      {"999", "7.5", "000"},
      {"999", int32_t{5}, "005"},
      {"999", 42.0, "042"},  // a dBASE numeric field delivers a float
      {"9999", "5", "0005"},
      {"99999", "7", "00007"},
      {"999999", "42", "000042"},
      {"INC3", "7", "007"},
      {"INC5", "-7", "-00007"},
      {"INC6", "1234567", "1234567"},
  });
}

TEST(ConversionRulesTest, ConstantsAndNumbers) {
  Check({
      {"INCREMENT", "42", int32_t{42}},
      {"INCREMENT", db::Null(), int32_t{0}},
      {"INCREMENT", "x", int32_t{0}},
      {"INCREMENT", "9999999999", int64_t{9999999999}},
      {"Zero", "123", int32_t{0}},
      {"CCBEM", "012", "001"},
      {"TIPOCONTA", "A", int32_t{3}},
      {"TIPOCONTA", db::Null(), int32_t{3}},
  });
}

TEST(ConversionRulesTest, LetterCodesAreComparedExactly) {
  Check({
      {"LUCRO", "M", "02"},
      {"LUCRO", "P", "03"},
      {"LUCRO", "E", "07"},
      {"LUCRO", "R", "06"},
      {"LUCRO", "m", "m"},    // lower case is kept
      {"LUCRO", "M ", "M "},  // no trimming
      {"LUCRO", "X", "X"},
      {"LUCRO", db::Null(), db::Null()},
      {"LUCRO", int32_t{2}, int32_t{2}},
      {"MICRO", "S", "01"},
      {"MICRO", "N", "03"},
      {"MICRO", "s", "03"},
      {"MICRO", db::Null(), "03"},
      {"PROCE", "MATRIZ", true},
      {"PROCE", "matriz", false},
      {"PROCE", "FILIAL", false},
      {"PROCE", db::Null(), false},
      {"BOOLEAN", "S", true},
      {"BOOLEAN", "N", false},
      {"BOOLEAN", "s", false},
      {"BOOLEAN", true, false},
  });
}

TEST(ConversionRulesTest, DatexWidensTheYearsAround2000) {
  Check({
      {"DATEX", "0397", "031997"},
      {"DATEX", "1296", "121996"},
      {"DATEX", "0199", "011999"},
      {"DATEX", "0100", "012000"},
      {"DATEX", "0602", "062002"},
      {"DATEX", "0303", "0303"},  // 03 and later are kept
      {"DATEX", "1295", "1295"},  // as are 95 and earlier
      {"DATEX", "7", "7"},
      {"DATEX", "039", "039"},
      {"DATEX", "", ""},
      {"DATEX", "039799", "031997"},  // only the first four characters count
  });
  // A company without a date keeps having none; its blank date does not stop the run.
  EXPECT_TRUE(Apply("DATEX", db::Null()).IsNull());
}

TEST(ConversionRulesTest, ParDepreFindsTheShareInTheName) {
  struct ParCase {
    const char* name;
    double depreciation;
    int32_t expected;
  } cases[] = {
      {"MAQUINAS C", 0.0, 0},  // no depreciation: 0 whatever the name
      {"MAQUINAS C", -3.0, 0},
      {"MAQUINAS C", 12.5, 1},  // the appended blank completes " C "
      {"PREDIO I ADM", 12.5, 2},
      {"VEICULOS s", 10.0, 3},
      {"MOVEIS i E s", 10.0, 3},  // a later match wins
      {"MOVEIS S E C", 10.0, 3},
      {"CASA", 10.0, 0},  // "C" only as a word
      {"C", 10.0, 0},
      {"", 10.0, 0},
  };
  for (const ParCase& c : cases) {
    EXPECT_TRUE(Same(Apply("PARDEPRE", c.name, c.depreciation), Variant(c.expected))) << c.name;
  }
  EXPECT_TRUE(Same(Apply("PARDEPRE", db::Null(), 10.0), Variant(int32_t{0})));
}

TEST(ConversionRulesTest, UnknownAndEmptyRulesGiveTheValueBack) {
  Check({
      {"", "abc", "abc"},
      {"", db::Null(), db::Null()},
      {"XYZ", int32_t{7}, int32_t{7}},
      {"codord", "1", "1"},  // names are matched with their case
      {"inc3", "7", "7"},
      {"999 ", "7", "7"},
  });
}

TEST(ConversionRulesTest, AccountCodeRulesBuildFromTheLevels) {
  forms::TScopedHeadlessMessageBoxes boxes;
  TAccountLevels levels;
  for (int level : {1, 2, 3, 4, 5}) levels.BumpAccountLevel(level);
  const Variant none("");
  EXPECT_TRUE(Same(ApplyConversionRule("CODORDA", int32_t{5}, none, 0, levels), "1020304"));
  EXPECT_TRUE(Same(ApplyConversionRule("CODORD", int32_t{5}, none, 0, levels), "102030400005"));
  EXPECT_TRUE(Same(ApplyConversionRule("CODORD", "3", none, 0, levels), "10203"));
  // A second value of 1, 2 or 3 keeps only the first character of the code.
  EXPECT_TRUE(Same(ApplyConversionRule("CODORD", int32_t{5}, "2", 0, levels), "1"));
  EXPECT_TRUE(Same(ApplyConversionRule("CODORDA", int32_t{4}, "3", 0, levels), "1"));
  EXPECT_TRUE(Same(ApplyConversionRule("CODORD", int32_t{5}, "4", 0, levels), "102030400005"));
  EXPECT_TRUE(Same(ApplyConversionRule("CODORD", int32_t{5}, "102", 0, levels), "102030400005"));
  // A level the counters do not know gives the text as read.
  EXPECT_TRUE(Same(ApplyConversionRule("CODORD", "7", none, 0, levels), "7"));
  EXPECT_TRUE(boxes.Boxes().empty());

  EXPECT_THROW(ApplyConversionRule("CODORD", db::Null(), none, 0, levels), db::EVariantError);
  EXPECT_THROW(ApplyConversionRule("CODORDA", "", none, 0, levels), EAccountCodeError);
  EXPECT_EQ(boxes.Boxes().size(), 1u);
}

// The rules work on values as the MS-DOS dataset delivers them and the target's fields take them.
TEST(ConversionRulesTest, ValuesFromADbaseTableIntoTargetFields) {
  using dbf::testing::FieldSpec;
  using dbf::testing::Record;
  testing_support::TempDir dir;
  const std::vector<FieldSpec> fields = {{"CODCUS", 'N', 3},
                                         {"DATEX", 'C', 4},
                                         {"LUCRO", 'C', 1},
                                         {"DEPRE", 'N', 6, 2},
                                         {"NOME5", 'C', 20}};
  dbf::testing::WriteBytes(
      dir / "CGIM1.DBF",
      dbf::testing::BuildTable({0x03,
                                fields,
                                {Record(fields, {"  7", "0397", "M", " 12.50", "MAQUINAS C"}),
                                 Record(fields, {" -5", "1295", "m", "  0.00", "PREDIO I"}),
                                 Record(fields, {"   ", "0100", " ", "  5.00", "VEICULOS"})}}));
  dbf::TDbaseTable source("Source");
  source.SetTableName((dir / "CGIM1.DBF").string());
  source.SetReadOnly(true);
  source.Open();

  db::TMemoryDataSet target("Target");
  // Room for a sign: a field of three would keep "-00" of "-005".
  target.FieldDefs().Add("CODCUS", db::ftString, 6);
  target.FieldDefs().Add("EM_DATEX", db::ftString, 8);
  target.FieldDefs().Add("RE_CODIGO", db::ftString, 2);
  target.FieldDefs().Add("PARDEPRE", db::ftInteger);
  target.Open();

  for (source.First(); !source.Eof(); source.Next()) {
    target.Append();
    auto from = [&](const char* name) { return source.FieldByName(name)->AsVariant(); };
    target.FieldByName("CODCUS")->SetAsVariant(Apply("999", from("CODCUS")));
    target.FieldByName("EM_DATEX")->SetAsVariant(Apply("DATEX", from("DATEX")));
    target.FieldByName("RE_CODIGO")->SetAsVariant(Apply("LUCRO", from("LUCRO")));
    target.FieldByName("PARDEPRE")
        ->SetAsVariant(Apply("PARDEPRE", from("NOME5"), source.FieldByName("DEPRE")->AsFloat()));
    target.Post();
  }

  std::vector<std::string> rows;
  for (target.First(); !target.Eof(); target.Next()) {
    rows.push_back(target.FieldByName("CODCUS")->AsString() + "|" +
                   target.FieldByName("EM_DATEX")->AsString() + "|" +
                   target.FieldByName("RE_CODIGO")->AsString() + "|" +
                   target.FieldByName("PARDEPRE")->AsString());
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"007|031997|02|1", "-005|1295|m|0", "000|012000||0"}));
}

}  // namespace
}  // namespace gralen
