/*
 * Tests the ownership and locking rules of TttCollection. Items register as they are built. Clear
 * and the collection's destructor free whatever is still held, last first. Remove hands an item
 * back to its caller, and several threads may add and free items at once. LoggedItem logs, from
 * inside its own destructor, its index and the collection's count, which shows that each item is
 * still listed while it is freed and has left the list before the next one goes.
 */
#include "zeclient/engine/collection.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ze {
namespace {

class LoggedItem : public TttCollectionItem {
 public:
  LoggedItem(TttCollection* collection, std::string tag, std::vector<std::string>* log)
      : TttCollectionItem(nullptr, collection), tag_(std::move(tag)), log_(log) {}
  ~LoggedItem() override {
    // An entry reads tag@index/count, so "c@2/3" means c was freed at index 2 while all three
    // items were still held.
    if (log_ != nullptr) {
      // Still registered while its own destructor runs: the collection's lock lets it in again.
      log_->push_back(tag_ + "@" + std::to_string(Index()) + "/" +
                      std::to_string(Collection() ? Collection()->Count() : -1));
    }
  }

 private:
  std::string tag_;
  std::vector<std::string>* log_;
};

TEST(CollectionTest, ClearFreesTheItemsLastFirstWhileTheyTakeThemselvesOut) {
  std::vector<std::string> log;
  TttCollection collection;
  new LoggedItem(&collection, "a", &log);
  auto* b = new LoggedItem(&collection, "b", &log);
  new LoggedItem(&collection, "c", &log);
  EXPECT_EQ(collection.Count(), 3);
  EXPECT_EQ(b->Index(), 1);
  EXPECT_EQ(collection.Items(1), b);
  EXPECT_EQ(collection.Items(3), nullptr);
  collection.Clear();
  // Each item leaves the list before the next is freed, so the count drops by one per entry: 3, 2,
  // 1.
  EXPECT_EQ(log, (std::vector<std::string>{"c@2/3", "b@1/2", "a@0/1"}));
  EXPECT_EQ(collection.Count(), 0);
}

TEST(CollectionTest, TheCollectionFreesWhatItStillHoldsWhenItGoes) {
  std::vector<std::string> log;
  {
    TttCollection collection;
    new LoggedItem(&collection, "a", &log);
    auto* b = new LoggedItem(&collection, "b", &log);
    delete b;  // freed early: out of the list at once
    EXPECT_EQ(collection.Count(), 1);
  }
  // b's entry comes from the explicit delete while a was still held; a is freed later by the
  // collection's destructor, when it is alone.
  EXPECT_EQ(log, (std::vector<std::string>{"b@1/2", "a@0/1"}));
}

TEST(CollectionTest, AnItemWithoutCollectionOrTakenOutStandsAlone) {
  TttCollection collection;
  LoggedItem loose(nullptr, "loose", nullptr);
  EXPECT_EQ(loose.Index(), 0);
  auto* kept = new LoggedItem(&collection, "kept", nullptr);
  auto removed = std::make_unique<LoggedItem>(&collection, "removed", nullptr);
  // Remove clears the item's collection pointer, so the unique_ptr is now its only owner.
  collection.Remove(removed.get());
  EXPECT_EQ(removed->Collection(), nullptr);
  removed.reset();  // freeing it leaves the collection as it was
  EXPECT_EQ(collection.Count(), 1);
  EXPECT_EQ(collection.Items(0), kept);
  EXPECT_EQ(collection.IndexOf(kept), 0);
  EXPECT_EQ(collection.IndexOf(&loose), -1);
}

TEST(CollectionTest, ThreadsRegisterAndFreeItemsSafely) {
  TttCollection collection;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      std::vector<LoggedItem*> mine;
      // Four threads add and free 200 items each at the same time, so Add and Unregister work on
      // the same vector together, each under the list's lock.
      for (int i = 0; i < 200; ++i) mine.push_back(new LoggedItem(&collection, "x", nullptr));
      for (LoggedItem* item : mine) delete item;
    });
  }
  // Each thread frees only what it created, so once all threads have joined nothing is left.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(collection.Count(), 0);
}

}  // namespace
}  // namespace ze
