#include "examples/target_tables/target_tables.h"

#include <gtest/gtest.h>

#include <string>

#include "dos_converter/conversion_rules.h"
#include "dos_converter/job_tables.h"
#include "dos_converter/names.h"
#include "platform/dataset/memory_dataset.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/text.h"

namespace target_tables {
namespace {

using gralen::TJobTables;

// The jobs of both systems, every one ticked.
struct TSystemJobs {
  const char* code;
  TJobTables tables;
  int jobs;
};

std::vector<TSystemJobs> BothSystems() {
  std::vector<TSystemJobs> systems(2);
  systems[0].code = "ZWN";
  gralen::FillAccountingJobs(systems[0].tables, {true, true, true, true, true}, "S");
  systems[0].jobs = gralen::kAccountingJobCount;
  systems[1].code = "ZRB";
  gralen::FillFiscalJobs(systems[1].tables, {true, true, true, true});
  systems[1].jobs = gralen::kFiscalJobCount;
  return systems;
}

bool Contains(const std::string& text, const char* part) {
  return rtl::UpperCase(text).find(part) != std::string::npos;
}

TEST(TargetTablesTest, EveryDictionaryIsValid) {
  std::vector<std::string> names;
  for (const TTargetTable& table : TargetTables()) {
    SCOPED_TRACE(std::string(table.name));
    names.emplace_back(table.name);
    auto dictionary = BuildTargetDictionary(table);
    EXPECT_EQ(dictionary->FieldCount(), static_cast<int32_t>(table.fields.size()));
    EXPECT_EQ(dictionary->IndexCount(), static_cast<int32_t>(table.indexes.size()) + 1);
    EXPECT_EQ(dictionary->GetBlockSize(), 4096);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"CGEMP", "CGCC", "CGPL", "CGVL", "CGIM", "LFEMP",
                                             "LFPEM", "LFCLI", "LFFOR"}));
  EXPECT_NE(BuildTargetDictionary("cgpl"), nullptr);
  EXPECT_THROW(BuildTargetDictionary("TABAUX"), rtl::Exception);
}

TEST(TargetTablesTest, CompanyTablesHoldCodeAndName) {
  for (const char* code : {"ZWN", "ZRB"}) {
    auto dictionary = BuildTargetDictionary(gralen::FindProduct(code)->companyTable);
    for (const char* field : {"EM_CODIGO", "EM_NOME"}) {
      const int32_t number = dictionary->GetFieldFromName(field);
      ASSERT_GE(number, 0) << code << " " << field;
      EXPECT_EQ(dictionary->GetFieldDescriptor(number).type, kText);
    }
    EXPECT_EQ(dictionary->GetFieldDescriptor(dictionary->GetFieldFromName("EM_CODIGO")).units, 3);
  }
}

// The fields of an index, by name, in key order.
std::vector<std::string> IndexFields(const ze::TzeDataDictionary& dictionary,
                                     std::string_view indexName) {
  const int32_t index = dictionary.GetIndexFromName(indexName);
  if (index < 1) return {};
  const ze::TzeIndexDescriptor& descriptor = dictionary.GetIndexDescriptor(index);
  std::vector<std::string> fields;
  for (int32_t i = 0; i < descriptor.fieldCount; ++i) {
    fields.push_back(dictionary.GetFieldDescriptor(descriptor.fieldNumbers[i]).name);
  }
  return fields;
}

// The target field that the job's field map fills from a source field (the first entry wins).
std::string TargetOf(const TJobTables& tables, int job, const std::string& source) {
  for (int i = 0; i < tables.FieldCount(job); ++i) {
    if (tables.fieldMap[job][i].source == source) return tables.fieldMap[job][i].target;
  }
  return "";
}

bool FilledByMap(const TJobTables& tables, int job, const std::string& target) {
  for (int i = 0; i < tables.FieldCount(job); ++i) {
    if (rtl::SameText(tables.fieldMap[job][i].target, target)) return true;
  }
  return false;
}

// Every key search of a run, on the index the job sets, finds the fields it searches in front:
//   company record ("EMP"): the destination code in the company table;
//   company parameters ("PEM"): the destination code in the company table, then the parameters
//     record's own company code in the parameters table;
//   any other target: the job's keys, each "999X" or "X" on the field the map fills from X and
//     an empty one on a field the map leaves alone; the chart of accounts searches the same way,
//     with the code without the fifth level in the place of CODORD.
// The searched values are texts, so the fields are texts.
TEST(TargetTablesTest, EveryKeySearchHasAnIndexWithItsFieldsInOrder) {
  for (const TSystemJobs& system : BothSystems()) {
    const TJobTables& tables = system.tables;
    for (int job = 0; job < system.jobs; ++job) {
      const std::string target = tables.jobTable[job][gralen::jcTarget];
      const std::string indexName = tables.jobTable[job][gralen::jcIndex];
      SCOPED_TRACE(target + " " + indexName);
      auto dictionary = BuildTargetDictionary(target);
      const std::vector<std::string> indexFields = IndexFields(*dictionary, indexName);
      ASSERT_FALSE(indexFields.empty()) << "no index of that name";

      std::vector<std::string> searched;
      if (Contains(target, "EMP")) {
        searched = {"EM_CODIGO"};
      } else if (Contains(target, "PEM")) {
        auto company = BuildTargetDictionary(gralen::FindProduct(system.code)->companyTable);
        EXPECT_EQ(IndexFields(*company, "ZE$PRIMARY").at(0), "EM_CODIGO");
        searched = {"EM_COD"};
      } else {
        for (int k = 0; k < tables.KeyCount(job); ++k) {
          std::string keyDef = tables.keyTable[job][k];
          if (keyDef.starts_with("999")) keyDef.erase(0, 3);
          if (keyDef.empty()) {
            ASSERT_LT(static_cast<size_t>(k), indexFields.size());
            EXPECT_FALSE(FilledByMap(tables, job, indexFields[k])) << indexFields[k];
            searched.push_back(indexFields[k]);
          } else {
            searched.push_back(TargetOf(tables, job, keyDef));
          }
        }
      }
      ASSERT_LE(searched.size(), indexFields.size());
      for (size_t i = 0; i < searched.size(); ++i) {
        EXPECT_EQ(indexFields[i], searched[i]) << "key field " << i;
        const int32_t field = dictionary->GetFieldFromName(searched[i]);
        ASSERT_GE(field, 0);
        EXPECT_EQ(dictionary->GetFieldDescriptor(field).type, kText) << searched[i];
      }
    }
  }
}

// A dataset with the fields of a dictionary as the client hands them out.
std::unique_ptr<db::TMemoryDataSet> DataSetOf(const ze::TzeDataDictionary& dictionary) {
  auto dataSet = std::make_unique<db::TMemoryDataSet>("Target");
  for (int32_t i = 0; i < dictionary.FieldCount(); ++i) {
    const ze::TzeFieldDescriptor& field = dictionary.GetFieldDescriptor(i);
    switch (field.type) {
      case kText:
        dataSet->FieldDefs().Add(field.name, db::ftString, field.length - 1);
        break;
      case kBoolean:
        dataSet->FieldDefs().Add(field.name, db::ftBoolean);
        break;
      case kInteger:
        dataSet->FieldDefs().Add(field.name, db::ftInteger);
        break;
      case kCurrency:
        dataSet->FieldDefs().Add(field.name, db::ftCurrency);
        break;
      default:
        ADD_FAILURE() << "type " << int(field.type) << " of " << field.name;
    }
  }
  return dataSet;
}

// Every field a map fills is in its target and keeps what the rule makes of telling values: a
// code with a sign, codes built across five levels, a widened year.
TEST(TargetTablesTest, EveryMappedFieldTakesWhatItsRuleMakes) {
  gralen::TAccountLevels levels;
  for (int level = 1; level <= 5; ++level) levels.BumpAccountLevel(level);
  const db::Variant samples[] = {"-99", "0397", "M", "S", "MATRIZ", "5", int32_t{5}};

  for (const TSystemJobs& system : BothSystems()) {
    const TJobTables& tables = system.tables;
    for (int job = 0; job < system.jobs; ++job) {
      const std::string target = tables.jobTable[job][gralen::jcTarget];
      auto dataSet = DataSetOf(*BuildTargetDictionary(target));
      dataSet->Open();
      for (int i = 0; i < tables.FieldCount(job); ++i) {
        const gralen::TFieldMapEntry& entry = tables.fieldMap[job][i];
        SCOPED_TRACE(target + "." + entry.target + " " + entry.rule);
        ASSERT_NE(dataSet->FindField(entry.target), nullptr);
        if (entry.rule.empty()) continue;
        for (const db::Variant& sample : samples) {
          const db::Variant made =
              gralen::ApplyConversionRule(entry.rule, sample, db::Variant(""), 10.0, levels);
          dataSet->Append();
          dataSet->FieldByName(entry.target)->SetAsVariant(made);
          dataSet->Post();
          const db::Variant kept = dataSet->FieldByName(entry.target)->AsVariant();
          EXPECT_TRUE(kept == made) << "from " << sample.AsString() << ": " << made.AsString()
                                    << " kept as " << kept.AsString();
        }
      }
      // The runner's own numbering: the six-digit counter past its digits, in text.
      for (int i = 0; i < tables.FieldCount(job); ++i) {
        const gralen::TFieldMapEntry& entry = tables.fieldMap[job][i];
        if (!entry.rule.starts_with("INC")) continue;
        const db::Variant made = gralen::ApplyConversionRule(entry.rule, "1000000", "", 0, levels);
        dataSet->Append();
        dataSet->FieldByName(entry.target)->SetAsVariant(made);
        dataSet->Post();
        EXPECT_EQ(dataSet->FieldByName(entry.target)->AsString(), made.AsString());
      }
    }
  }
}

TEST(TargetTablesTest, TheDefaultCostCentreFits) {
  auto dataSet = DataSetOf(*BuildTargetDictionary("CGCC"));
  dataSet->Open();
  const std::string padrao = win::Utf8ToAnsi("PADRÃO");
  dataSet->AppendRecord({"000", padrao});
  EXPECT_EQ(dataSet->FieldByName("NOMCUS")->AsString(), "PADR\xC3O");
}

}  // namespace
}  // namespace target_tables
