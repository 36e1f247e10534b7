/*
 * Exercises TzeList through its public calls, watching item lifetimes with CountedItem, whose
 * constructor and destructor move a caller-owned counter. The tests cover sorted placement and
 * duplicate refusal, unsorted appends, the sorted switch, shared ownership across lists, items
 * leaving by identity, handover errors, Assign, items destroying one another during Empty,
 * self-list ids, and concurrent inserts and deletes.
 */
#include "zeclient/base/ze_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace ze {
namespace {

// Counts live instances so a test sees exactly when the lists destroy an item.
class CountedItem : public TzeIntListItem {
 public:
  // The counter is the caller's, so live equals the number of CountedItems built and not yet
  // destroyed.
  CountedItem(int32_t key, int* live) : TzeIntListItem(key), live_(live) { ++*live_; }
  ~CountedItem() override { --*live_; }

 private:
  int* live_;
};

std::vector<int32_t> Keys(const TzeList& list) {
  std::vector<int32_t> keys;
  for (int32_t i = 0; i < list.Count(); ++i) {
    keys.push_back(static_cast<const TzeIntListItem*>(list.Items(i))->KeyAsInt());
  }
  return keys;
}

TEST(TzeListTest, SortedInsertKeepsOrderAndRefusesDuplicates) {
  int live = 0;
  TzeList list;
  EXPECT_TRUE(list.Sorted());
  // Inserted out of order; bisection places them 1, 3, 5, 7, 9.
  for (int32_t k : {5, 1, 9, 3, 7}) {
    auto item = std::make_unique<CountedItem>(k, &live);
    EXPECT_NE(list.InsertPrim(item), -1);
    EXPECT_EQ(item, nullptr);  // taken over
  }
  EXPECT_EQ(Keys(list), (std::vector<int32_t>{1, 3, 5, 7, 9}));

  auto dup = std::make_unique<CountedItem>(7, &live);
  // 7 already sits at index 3, so the sorted list refuses it.
  EXPECT_EQ(list.InsertPrim(dup), -1);
  ASSERT_NE(dup, nullptr);  // refused: still the caller's
  EXPECT_EQ(list.Count(), 5);
  EXPECT_EQ(dup->ListCount(), 0);
  // Destroying the refused item drops live from 6 back to 5, showing no list took it.
  dup.reset();
  EXPECT_EQ(live, 5);

  int32_t key = 7;
  EXPECT_EQ(list.Index(&key), 3);
  key = 4;
  // 4 lies between 3 and 5 but is absent, so bisection ends without a match.
  EXPECT_EQ(list.Index(&key), -1);
  EXPECT_EQ(list.Items(5), nullptr);
  EXPECT_EQ(list.Items(-1), nullptr);
}

TEST(TzeListTest, UnsortedListAppendsDuplicatesAndFindsTheFirst) {
  int live = 0;
  TzeList list;
  list.SetSorted(false);
  for (int32_t k : {4, 2, 4}) {
    auto item = std::make_unique<CountedItem>(k, &live);
    ASSERT_TRUE(list.Insert(item));
  }
  EXPECT_EQ(Keys(list), (std::vector<int32_t>{4, 2, 4}));
  int32_t key = 4;
  EXPECT_EQ(list.Index(&key), 0);
  // Only the first 4, at index 0, is let go and destroyed; the later 4 stays.
  list.Delete(&key);
  EXPECT_EQ(Keys(list), (std::vector<int32_t>{2, 4}));
  EXPECT_EQ(live, 2);
}

TEST(TzeListTest, SortedCanOnlyBeSwitchedOnWhileEmpty) {
  int live = 0;
  TzeList list;
  list.SetSorted(false);
  EXPECT_FALSE(list.Sorted());
  list.SetSorted(true);  // empty: works
  EXPECT_TRUE(list.Sorted());

  auto item = std::make_unique<CountedItem>(1, &live);
  list.Insert(item);
  list.SetSorted(false);  // always works
  EXPECT_FALSE(list.Sorted());
  // With one item held, switching on is ignored and sorting stays off.
  list.SetSorted(true);  // not empty: stays off
  EXPECT_FALSE(list.Sorted());
  list.Empty();
  list.SetSorted(true);
  EXPECT_TRUE(list.Sorted());
}

TEST(TzeListTest, SharedItemDiesWithItsLastList) {
  int live = 0;
  auto first = std::make_unique<TzeList>();
  TzeList second;
  auto owned = std::make_unique<CountedItem>(42, &live);
  TzeListItem* item = owned.get();
  ASSERT_TRUE(first->Insert(owned));
  // second is empty, so the shared item lands at index 0.
  EXPECT_EQ(second.InsertShared(item), 0);
  EXPECT_EQ(item->ListCount(), 2);

  int32_t key = 42;
  // first lets go, but the item survives because second still records it.
  first->Delete(&key);
  EXPECT_EQ(live, 1);  // still held by the second list
  EXPECT_EQ(item->ListCount(), 1);
  second.Delete(&key);
  EXPECT_EQ(live, 0);

  // The same through list destruction.
  auto again = std::make_unique<CountedItem>(1, &live);
  item = again.get();
  first->Insert(again);
  second.InsertShared(item);
  // Destroying first empties it; the item still has second and lives on.
  first.reset();
  EXPECT_EQ(live, 1);
  EXPECT_EQ(second.Count(), 1);
  second.Empty();
  EXPECT_EQ(live, 0);
}

TEST(TzeListTest, DestroyedItemLeavesEveryListByIdentity) {
  int live = 0;
  TzeList a;
  TzeList b;
  b.SetSorted(false);
  // b holds two items with the same key; only the one destroyed may leave.
  auto twinOwner = std::make_unique<CountedItem>(8, &live);
  TzeListItem* twin = twinOwner.get();
  ASSERT_TRUE(b.Insert(twinOwner));
  auto victimOwner = std::make_unique<CountedItem>(8, &live);
  TzeListItem* victim = victimOwner.get();
  ASSERT_TRUE(a.Insert(victimOwner));
  // victim is now held by a and b, and b holds two items keyed 8.
  ASSERT_NE(b.InsertShared(victim), -1);
  ASSERT_EQ(b.Count(), 2);

  TzeListItem::Free(victim);
  EXPECT_EQ(live, 1);
  EXPECT_EQ(a.Count(), 0);
  ASSERT_EQ(b.Count(), 1);
  // Free left b by pointer, so twin, with the same key, keeps its slot.
  EXPECT_EQ(b.Items(0), twin);
}

TEST(TzeListTest, ItemDestroyedByItsOwnerLeavesTheLists) {
  // An item still in a unique_ptr when it dies (a derived destructor path) also takes itself out.
  int live = 0;
  TzeList a;
  TzeList b;
  auto owner = std::make_unique<CountedItem>(3, &live);
  TzeListItem* raw = owner.get();
  ASSERT_TRUE(a.Insert(owner));
  b.InsertShared(raw);
  // A second owner of raw, whose reset runs the destructor while a and b still hold the item.
  std::unique_ptr<TzeListItem> reclaimed(raw);  // someone insists on destroying it directly
  reclaimed.reset();
  EXPECT_EQ(live, 0);
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_TRUE(b.IsEmpty());
}

TEST(TzeListTest, AListHoldsAnItemOnce) {
  int live = 0;
  TzeList list;
  list.SetSorted(false);
  auto owner = std::make_unique<CountedItem>(1, &live);
  TzeListItem* item = owner.get();
  ASSERT_TRUE(list.Insert(owner));
  // The list already holds item, so sharing it again is refused without a second slot.
  EXPECT_EQ(list.InsertShared(item), -1);
  EXPECT_EQ(list.Count(), 1);
  list.DeleteAt(0);
  EXPECT_EQ(live, 0);
  EXPECT_TRUE(list.IsEmpty());
}

TEST(TzeListTest, HandoverRulesAreEnforced) {
  int live = 0;
  TzeList a;
  TzeList b;
  auto fresh = std::make_unique<CountedItem>(1, &live);
  // Held by no list yet, so sharing throws and the list stays empty.
  EXPECT_THROW(a.InsertShared(fresh.get()), std::logic_error);  // nobody owns it yet
  EXPECT_EQ(a.Count(), 0);
  TzeListItem* item = fresh.get();
  ASSERT_TRUE(a.Insert(fresh));
  // Wraps the item a already holds so Insert can be tried a second time; the release below stops
  // it destroying that item.
  std::unique_ptr<CountedItem> second(static_cast<CountedItem*>(item));
  EXPECT_THROW(b.Insert(second), std::logic_error);  // already owned by a list
  second.release();
  std::unique_ptr<CountedItem> none;
  EXPECT_EQ(a.InsertPrim(none), -1);
  EXPECT_EQ(a.InsertShared(nullptr), -1);
}

TEST(TzeListTest, OutOfRangeAndMissingDeletesDoNothing) {
  int live = 0;
  TzeList list;
  auto item = std::make_unique<CountedItem>(1, &live);
  list.Insert(item);
  // Indexes -1 and 1 are both out of range for a one-item list.
  list.DeleteAt(-1);
  list.DeleteAt(1);
  int32_t key = 99;
  list.Delete(&key);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(live, 1);
}

TEST(TzeListTest, AssignSharesTheSourceItemsInOrder) {
  int live = 0;
  TzeList source;
  source.SetSorted(false);
  for (int32_t k : {3, 1, 2}) {
    auto item = std::make_unique<CountedItem>(k, &live);
    source.Insert(item);
  }
  TzeList target;
  target.SetSorted(false);
  auto old = std::make_unique<CountedItem>(50, &live);
  target.Insert(old);

  // Assign empties target first, destroying item 50; the three source items are then shared, not
  // copied.
  target.Assign(source);
  EXPECT_EQ(Keys(target), (std::vector<int32_t>{3, 1, 2}));
  EXPECT_EQ(live, 3);  // the old item had no other list
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(target.Items(i), source.Items(i));

  // Emptying source leaves the items alive, since target still holds them; target's Empty then
  // destroys all three.
  source.Empty();
  EXPECT_EQ(live, 3);
  target.Empty();
  EXPECT_EQ(live, 0);
}

TEST(TzeListTest, AssignToItselfKeepsEverything) {
  int live = 0;
  TzeList list;
  for (int32_t k : {1, 2}) {
    auto item = std::make_unique<CountedItem>(k, &live);
    list.Insert(item);
  }
  // Self-assignment returns before Empty, which would otherwise destroy both items.
  list.Assign(list);
  EXPECT_EQ(Keys(list), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(live, 2);
}

// An item whose destruction destroys another item of the same list, as a parent taking its child
// with it: emptying must not trip over the slot of the item that went away.
class ParentItem : public TzeIntListItem {
 public:
  ParentItem(int32_t key, TzeListItem* child) : TzeIntListItem(key), child_(child) {}
  // Free takes the child out of every list before destroying it.
  ~ParentItem() override { TzeListItem::Free(child_); }

 private:
  TzeListItem* child_;
};

TEST(TzeListTest, EmptySurvivesItemsDestroyingEachOther) {
  int live = 0;
  TzeList list;
  auto child = std::make_unique<CountedItem>(1, &live);
  TzeListItem* childRaw = child.get();
  list.Insert(child);
  auto parent = std::make_unique<ParentItem>(2, childRaw);
  list.Insert(parent);  // last, so emptied first
  // Empty pops parent, whose destruction frees child and drops child's slot; the loop then finds
  // the list empty instead of reaching a destroyed child.
  list.Empty();
  EXPECT_EQ(live, 0);
  EXPECT_TRUE(list.IsEmpty());
}

TEST(TzeSelfListItemTest, IdsAreUniqueNonZeroAndFindTheItem) {
  TzeList list;
  std::vector<TzeSelfListItem*> items;
  std::set<uint32_t> ids;
  for (int i = 0; i < 100; ++i) {
    auto item = std::make_unique<TzeSelfListItem>();
    EXPECT_NE(item->Id(), 0u);
    ids.insert(item->Id());
    items.push_back(item.get());
    ASSERT_TRUE(list.Insert(item));
  }
  EXPECT_EQ(ids.size(), 100u);
  // At least 100, since the count covers every self-list item alive in the process.
  EXPECT_GE(LiveSelfListItemIds(), 100);
  for (TzeSelfListItem* item : items) {
    const int32_t key = item->KeyAsInt();
    // Each item's id is its key, so Index resolves to that very item.
    ASSERT_EQ(list.Items(list.Index(&key)), item);
  }
  const int32_t before = LiveSelfListItemIds();
  list.Empty();
  // Emptying destroys the 100 items, and each destructor gives its id back.
  EXPECT_EQ(LiveSelfListItemIds(), before - 100);
}

TEST(TzeListTest, ThreadsSharingAListKeepItWhole) {
  TzeList list;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&list] {
      for (int i = 0; i < 500; ++i) {
        auto item = std::make_unique<TzeSelfListItem>();
        const int32_t key = item->KeyAsInt();
        ASSERT_TRUE(list.Insert(item));
        // Every even i deletes its own item again, leaving 250 per thread.
        if (i % 2 == 0) list.Delete(&key);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(list.Count(), 4 * 250);
  // Strictly rising keys show the list stayed sorted and held no duplicates under concurrent use.
  for (int32_t i = 1; i < list.Count(); ++i) {
    const auto* prev = static_cast<const TzeIntListItem*>(list.Items(i - 1));
    const auto* next = static_cast<const TzeIntListItem*>(list.Items(i));
    ASSERT_LT(prev->KeyAsInt(), next->KeyAsInt());
  }
}

}  // namespace
}  // namespace ze
