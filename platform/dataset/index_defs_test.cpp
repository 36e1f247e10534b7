#include "platform/dataset/index_defs.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/dataset/db_errors.h"
#include "platform/dataset/memory_dataset.h"
#include "platform/dataset/test_tables.h"

namespace db {
namespace {

// A dataset that publishes its index definitions and counts how often they were asked for.
class IndexedTable : public TMemoryDataSet {
 public:
  IndexedTable() : TMemoryDataSet("Indexed") {}
  TIndexDefs indexDefs{this};
  int updates = 0;
  void UpdateIndexDefs() override {
    ++updates;
    if (indexDefs.Updated()) return;
    indexDefs.Clear();
    indexDefs.Add("ZE$PRIMARY", "CODE", ixPrimary | ixUnique);
    indexDefs.Add("BYNAME", "NAME;CODE", ixCaseInsensitive);
    indexDefs.Add("BYDATE", "BORN", ixDescending);
    indexDefs.Add("EXPR", "", ixExpression);
    indexDefs.SetUpdated(true);
  }
};

TEST(IndexDefsTest, FindsIndexesByNameAndByFields) {
  IndexedTable table;
  EXPECT_EQ(table.indexDefs.GetIndexForFields("code", false)->Name(), "ZE$PRIMARY");
  EXPECT_EQ(table.updates, 1);
  EXPECT_EQ(table.indexDefs.Find("byname").Fields(), "NAME;CODE");
  struct Case {
    const char* fields;
    bool caseInsensitive;
    const char* index;  // nullptr: none fits
  } cases[] = {
      {"NAME", false, "BYNAME"},      // leading field of the index
      {"NAME;CODE", true, "BYNAME"},  // all of it, case-insensitive wanted and offered
      {"CODE", true, nullptr},        // the primary index is case-sensitive
      {"NAM", false, nullptr},        // a prefix of a name is not a field
      {"BORN", false, nullptr},       // descending indexes do not serve
      {"CODE;NAME", false, nullptr},  // order matters
  };
  for (const Case& c : cases) {
    const TIndexDef* def = table.indexDefs.GetIndexForFields(c.fields, c.caseInsensitive);
    if (c.index == nullptr)
      EXPECT_EQ(def, nullptr) << c.fields;
    else
      EXPECT_TRUE(def != nullptr && def->Name() == c.index) << c.fields;
  }
  try {
    table.indexDefs.FindIndexForFields("BORN");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Indexed: No index for fields 'BORN'");
  }
  EXPECT_THROW(table.indexDefs.Find("nope"), EDatabaseError);
  EXPECT_THROW(table.indexDefs.Add("byName", "X", 0), EDatabaseError);
}

// A dataset that re-sizes its record buffers while open, as one whose bookmark size follows the
// index does.
class ResizingTable : public TMemoryDataSet {
 public:
  int extra = 0;
  void GrowBuffers(int bytes) {
    UpdateCursorPos();
    SetBufListSize(0);
    extra = bytes;
    SetBufListSize(BufferCount() + 1);
    Resync(0);
  }

 protected:
  std::unique_ptr<uint8_t[]> AllocRecordBuffer() override {
    auto base = TMemoryDataSet::AllocRecordBuffer();
    size_t size = 5 + static_cast<size_t>(GetRecordSize() + CalcFieldsSize() + extra);
    auto grown = std::make_unique<uint8_t[]>(size);
    std::memcpy(grown.get(), base.get(), size - static_cast<size_t>(extra));
    return grown;
  }
};

TEST(RecordBufferTest, BuffersCanBeReallocatedWhileOpen) {
  ResizingTable table;
  table.FieldDefs().Add("ID", ftInteger);
  table.Open();
  for (int id = 1; id <= 3; ++id) table.AppendRecord({Variant(id)});
  table.First();
  table.Next();
  table.GrowBuffers(64);
  EXPECT_EQ(table.FieldByName("ID")->AsInteger(), 2);
  table.Next();
  EXPECT_EQ(table.FieldByName("ID")->AsInteger(), 3);
  EXPECT_EQ(testing::Ids(table), (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace db
