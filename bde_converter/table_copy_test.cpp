// The record copy from Paradox tables into a dataset: which fields go across, a damaged value,
// and a refused record.
#include "bde_converter/table_copy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/bde/bde_test_support.h"
#include "platform/dataset/fields.h"
#include "platform/dataset/memory_dataset.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/datetime.h"

namespace pradel {
namespace {

using ::testing::HasSubstr;
using bde::testing::ParadoxFixtures;
using bde::testing::TableOf;

class TableCopyTest : public ::testing::Test {
 protected:
  std::vector<db::Variant> Column(db::TDataSet& table, const char* field) {
    std::vector<db::Variant> values;
    for (table.First(); !table.Eof(); table.Next()) {
      values.push_back(table.FieldByName(field)->Value());
    }
    return values;
  }
  void Copy(bde::TTable& source, db::TDataSet& target) {
    source.First();
    CopyRecords(source, source.TableName(), target, [this] { ++steps_; }, unread_);
  }

  testing_support::ScopedConfigDir config_;
  std::vector<std::string> unread_;
  int steps_ = 0;
};

TEST_F(TableCopyTest, FieldsMeetByNameAutoIncrementIsNeverCopiedNullsStayNull) {
  auto source = TableOf(ParadoxFixtures() / "fields", "long.db");  // Id auto-increment, LONG
  source->Open();
  db::TMemoryDataSet target;
  target.FieldDefs().Add("id", db::ftInteger);
  target.FieldDefs().Add("long", db::ftInteger);
  target.FieldDefs().Add("EXTRA", db::ftString, 10);
  target.Open();
  Copy(*source, target);
  EXPECT_EQ(steps_, 3);
  EXPECT_TRUE(unread_.empty());
  EXPECT_EQ(target.RecordCount(), 3);
  EXPECT_EQ(Column(target, "long"), (std::vector<db::Variant>{1, 2, db::Null()}));
  EXPECT_EQ(Column(target, "id"), (std::vector<db::Variant>{db::Null(), db::Null(), db::Null()}));
  EXPECT_EQ(Column(target, "EXTRA"),
            (std::vector<db::Variant>{db::Null(), db::Null(), db::Null()}));
}

TEST_F(TableCopyTest, ADamagedValueIsReportedAndTheCopyGoesOn) {
  testing_support::TempDir dir;
  bde::testing::CopyFixture("fields", "date4", dir.path());
  bde::testing::Poke(dir / "date4.db", 0x806, {0xFF, 0xFF, 0xFF, 0xFF});  // record 1's DATE
  auto source = TableOf(dir.path(), "date4.db");
  source->Open();
  db::TMemoryDataSet target;
  target.FieldDefs().Add("DATE", db::ftDate);
  target.Open();
  Copy(*source, target);
  ASSERT_EQ(unread_.size(), 1u);
  EXPECT_THAT(unread_[0], HasSubstr("date4.db"));
  EXPECT_THAT(unread_[0], HasSubstr("field 'DATE' of record 1"));
  EXPECT_EQ(Column(target, "DATE"),
            (std::vector<db::Variant>{db::Null(),
                                      db::Variant::FromDateTime(rtl::EncodeDate(2018, 2, 1)),
                                      db::Variant::FromDateTime(rtl::EncodeDate(2018, 1, 2))}));
}

TEST_F(TableCopyTest, ARefusedRecordEndsTheCopyNamingTheTable) {
  auto source = TableOf(ParadoxFixtures() / "fields", "long.db");
  source->Open();
  db::TMemoryDataSet target;
  target.FieldDefs().Add("LONG", db::ftInteger, 0, true);  // record 3 has none
  target.Open();
  try {
    Copy(*source, target);
    ADD_FAILURE() << "a record without its required value was posted";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message().rfind(win::Utf8ToAnsi("Não foi possível converter tabela [long.db] !\r"), 0),
              0u)
        << e.Message();
    EXPECT_THAT(e.Message(), HasSubstr("LONG"));
  }
  target.Cancel();
  EXPECT_EQ(Column(target, "LONG"), (std::vector<db::Variant>{1, 2}));
}

}  // namespace
}  // namespace pradel
