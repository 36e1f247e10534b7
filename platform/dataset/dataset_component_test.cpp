// The dataset as a component: owned by a form, freed with it, loaded with it.
#include <gtest/gtest.h>

#include "platform/classes/component.h"
#include "platform/dataset/test_tables.h"

namespace db {
namespace {

using testing::PeopleTable;

// The table is released to the form, so the form's destruction at the end of the inner block is
// what frees it. FindComponent is given "orders" but returns the table named "Orders", so lookup
// ignores case.
TEST(DataSetComponentTest, AnOwnedDatasetIsFoundByNameAndClosedAndFreedWithItsOwner) {
  bool closed = false;
  {
    classes::TComponent form;
    TMemoryDataSet* table = PeopleTable("Orders").release();
    form.InsertComponent(table);
    table->AfterClose = [&](TDataSet&) { closed = true; };
    table->Open();
    auto* found = dynamic_cast<TDataSet*>(form.FindComponent("orders"));
    ASSERT_EQ(found, table);
    EXPECT_EQ(found->ClassName(), "TMemoryDataSet");
  }
  // Freed as it is destroyed, a dataset closes without its close events.
  EXPECT_FALSE(closed);
}

TEST(DataSetComponentTest, ADatasetFreedBeforeItsOwnerLeavesIt) {
  classes::TComponent form;
  auto table = PeopleTable("Orders");
  form.InsertComponent(table.get());
  table->Open();
  // Removing the table from the form before resetting the pointer takes it off the form's list,
  // which the count check confirms.
  form.RemoveComponent(table.get());
  table.reset();
  EXPECT_EQ(form.ComponentCount(), 0);
}

TEST(DataSetComponentTest, ADatasetLoadedActiveOpensWhenTheFormIsLoaded) {
  classes::TComponent form;
  TMemoryDataSet* table = PeopleTable("Orders").release();
  form.InsertComponent(table);
  {
    classes::TComponentLoading loading(form);
    // While the form is loading, SetActive(true) only records the request. Finish ends the
    // loading, and the table opens then.
    table->SetActive(true);  // as the stream sets it
    EXPECT_FALSE(table->Active());
    loading.Finish();
  }
  EXPECT_TRUE(table->Active());
}

TEST(DataSetComponentTest, OneDatasetLoadedAloneOpensAtItsLoaded) {
  auto table = PeopleTable();
  table->BeginLoading();
  table->Open();
  EXPECT_FALSE(table->Active());
  // Without an owner, BeginLoading and Loaded frame the same deferral. After Loaded, neither
  // loading flag remains set.
  table->Loaded();
  EXPECT_TRUE(table->Active());
  EXPECT_EQ(table->ComponentState() & (csLoading | csReading), 0);
}

TEST(DataSetComponentTest, NamesFollowTheComponentRules) {
  classes::TComponent form;
  TMemoryDataSet* a = PeopleTable("Orders").release();
  form.InsertComponent(a);
  TMemoryDataSet* b = PeopleTable("Items").release();
  form.InsertComponent(b);
  // Names clash without regard to case, so "ORDERS" collides with "Orders". A name with a space is
  // refused in the constructor.
  EXPECT_THROW(b->SetName("ORDERS"), classes::EComponentError);
  EXPECT_THROW(TMemoryDataSet("Two words"), classes::EComponentError);
}

}  // namespace
}  // namespace db
