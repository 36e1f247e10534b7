/*
 * Tests a master/detail link between two in-memory datasets and the events a data source passes
 * on. The fixture fills a master with codes 001 to 003 and a detail ordered by COMPANY;ID, then
 * links the detail to the master through MasterFields and MasterSource. The fixture tests check
 * that the detail's visible records follow the master's current record, its uncommitted key edits
 * and its closing, and that circular links are refused. The last test records the state and data
 * changes a TDataSource reports, with controls enabled and disabled.
 */
#include <gtest/gtest.h>

#include "platform/dataset/data_link.h"
#include "platform/dataset/memory_dataset.h"
#include "platform/dataset/test_tables.h"

namespace db {
namespace {

class MasterDetailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master_.FieldDefs().Add("CODE", ftString, 3);
    master_.FieldDefs().Add("NAME", ftString, 20);
    master_.Open();
    for (const char* code : {"001", "002", "003"}) {
      master_.Append();
      master_.FieldByName("CODE")->SetAsString(code);
      master_.Post();
    }
    source_.SetDataSet(&master_);

    detail_.FieldDefs().Add("COMPANY", ftString, 3);
    detail_.FieldDefs().Add("ID", ftInteger);
    // MasterFields CODE is matched against COMPANY, the leading field of this index.
    detail_.SetIndexFieldNames("COMPANY;ID");
    detail_.Open();
    // The rows are appended out of key order. The index sorts them, so company 002 lists IDs 1
    // then 2.
    for (auto [company, id] : {std::pair{"002", 2}, {"001", 1}, {"002", 1}, {"003", 7}}) {
      detail_.Append();
      detail_.FieldByName("COMPANY")->SetAsString(company);
      detail_.FieldByName("ID")->SetAsInteger(id);
      detail_.Post();
    }
    detail_.SetMasterFields("CODE");
    detail_.SetMasterSource(&source_);
    master_.First();
  }

  TMemoryDataSet master_{"Master"};
  TDataSource source_{"MasterSource"};
  TMemoryDataSet detail_{"Detail"};
};

TEST_F(MasterDetailTest, TheDetailFollowsTheMastersRecord) {
  // The fixture ends on master 001, which has a single detail, ID 1.
  EXPECT_EQ(testing::Ids(detail_), (std::vector<int>{1}));
  master_.Next();
  EXPECT_EQ(testing::Ids(detail_), (std::vector<int>{1, 2}));
  EXPECT_EQ(detail_.RecordCount(), 2);
  master_.Last();
  EXPECT_EQ(testing::Ids(detail_), (std::vector<int>{7}));
}

TEST_F(MasterDetailTest, AKeyChangeOfTheMasterMovesTheRange) {
  master_.First();
  master_.Edit();
  master_.FieldByName("CODE")->SetAsString("002");
  // The range follows the edited key before Post, and Cancel brings back the range of the old key.
  EXPECT_EQ(testing::Ids(detail_), (std::vector<int>{1, 2}));
  master_.Cancel();
  EXPECT_EQ(testing::Ids(detail_), (std::vector<int>{1}));
}

TEST_F(MasterDetailTest, ANewDetailRecordGetsTheMastersKey) {
  master_.Next();
  std::string seen;
  detail_.OnNewRecord = [&](TDataSet& ds) { seen = ds.FieldByName("COMPANY")->AsString(); };
  // The COMPANY value is already filled from master 002 when OnNewRecord runs.
  detail_.Append();
  EXPECT_EQ(seen, "002");
  detail_.FieldByName("ID")->SetAsInteger(3);
  detail_.Post();
  EXPECT_EQ(testing::Ids(detail_), (std::vector<int>{1, 2, 3}));
}

TEST_F(MasterDetailTest, ClosingTheMasterLiftsTheRangeAndCircularLinksAreRefused) {
  master_.Close();
  // With the master closed the range is lifted, and all four detail records show.
  EXPECT_EQ(detail_.RecordCount(), 5 - 1);
  TDataSource detailSource("DetailSource");
  detailSource.SetDataSet(&detail_);
  // Master to detailSource to detail to MasterSource to master would be a loop, and so would the
  // detail linked to its own source. The refused call leaves the master without a source.
  EXPECT_THROW(master_.SetMasterSource(&detailSource), EDatabaseError);
  EXPECT_THROW(detail_.SetMasterSource(&detailSource), EDatabaseError);
  EXPECT_EQ(master_.MasterSource(), nullptr);
}

TEST(DataSourceTest, LinksHearStateAndDataChanges) {
  auto table = testing::PeopleTable();
  TDataSource source;
  source.SetDataSet(table.get());
  std::vector<TDataSetState> states;
  int changes = 0;
  source.OnStateChange = [&](TDataSource& s) { states.push_back(s.State()); };
  source.OnDataChange = [&](TDataSource&, TField*) { ++changes; };
  table->Open();
  testing::AddPerson(*table, 1, "Ana", 1, true);
  table->Close();
  // Open gives browse, AddPerson passes through insert back to browse, and Close gives inactive.
  EXPECT_EQ(states, (std::vector<TDataSetState>{dsBrowse, dsInsert, dsBrowse, dsInactive}));
  EXPECT_GT(changes, 0);
  // Controls disabled: no data events reach the source until they are enabled again.
  table->Open();
  int before = changes;
  table->DisableControls();
  table->First();
  table->Last();
  EXPECT_EQ(changes, before);
  table->EnableControls();
  // Re-enabling controls reports one data change for all the scrolling done while they were
  // disabled.
  EXPECT_EQ(changes, before + 1);
}

}  // namespace
}  // namespace db
