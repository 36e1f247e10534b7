/*
 * Tests for TzeDBListItem and TzeDBList built on TestItem, an item that registers in a shared
 * World, finds its owner among the items one level up, and logs each DoOpen, CloseChildren and
 * DeferredOpen, so tests compare World::log with the order expected. TestEngine, TestSession and
 * TestDatabase fix the level at 1, 2 and 3, and Make creates one with a DB name and, when given,
 * an owner name. Loads run either through a TComponentLoading scope on the form ended by Finish,
 * or through SetLoading and Loaded. After each test the fixture checks that the process-wide
 * deferred list is empty.
 */
#include "zeclient/components/db_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dataset/dataset.h"
#include "platform/kernel/text.h"
#include "zeclient/components/database_error.h"

namespace ze {
namespace {

// A world of items of the four levels: each finds its owner by name among the items one level
// up (an empty name: the first of them), and logs what it does.
struct World {
  // In creation order; FindOwnerItem returns the first match, so with an empty name the first
  // engine made wins.
  std::vector<TzeDBListItem*> items;
  std::vector<std::string> log;
  std::string failOpen;  // the item whose open raises
};

class TestItem : public TzeDBListItem {
 public:
  TestItem(classes::TComponent* owner, int32_t level, World& world)
      : TzeDBListItem(owner), world_(world) {
    SetLevel(level);
    SetTopLevel(level == 1);
    world_.items.push_back(this);
  }
  // ForceClose here, in the derived destructor, so the logging CloseChildren override still runs.
  ~TestItem() override {
    ForceClose();
    world_.items.erase(std::find(world_.items.begin(), world_.items.end(), this));
  }

 protected:
  // An engine looks at level 0, where there are no items, so engines never find an owner; matching
  // ignores case.
  TzeDBListItem* FindOwnerItem(const std::string& name) override {
    for (TzeDBListItem* item : world_.items) {
      if (item->Level() == Level() - 1 && (name.empty() || rtl::SameText(item->DBName(), name))) {
        return item;
      }
    }
    return nullptr;
  }
  // Throws before logging, so a failed open leaves no "open" entry.
  void DoOpen() override {
    if (world_.failOpen == DBName()) throw std::runtime_error("cannot open " + DBName());
    world_.log.push_back("open " + DBName());
  }
  // Logs before closing the children, so a cascade reads parent first: close E, close S, close D.
  void CloseChildren() override {
    world_.log.push_back("close " + DBName());
    TzeDBListItem::CloseChildren();
  }
  void DeferredOpen() override {
    world_.log.push_back("deferred " + DBName());
    TzeDBListItem::DeferredOpen();
  }

 private:
  World& world_;
};

class TestEngine : public TestItem {
 public:
  TestEngine(classes::TComponent* owner, World& world) : TestItem(owner, 1, world) {}
};
class TestSession : public TestItem {
 public:
  TestSession(classes::TComponent* owner, World& world) : TestItem(owner, 2, world) {}
};
class TestDatabase : public TestItem {
 public:
  TestDatabase(classes::TComponent* owner, World& world) : TestItem(owner, 3, world) {}
};

// The owner name is set only when given, so an item made without one keeps an empty stored name.
template <class T>
T* Make(classes::TComponent* owner, World& world, const std::string& name,
        const std::string& ownerName = "") {
  auto* item = new T(owner, world);
  item->SetDBName(name);
  if (!ownerName.empty()) item->SetOwnerName(ownerName);
  return item;
}

// Empty when no EzeDatabaseError is thrown; other exceptions pass through.
std::string MessageOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const EzeDatabaseError& e) {
    return e.Message();
  }
  return "";
}

class DBListTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(TzeDBListItem::DeferredCount(), 0u); }

  World world_;
  classes::TComponent form_;
};

// Two opens log one "open E" and leave count 2; three opens reach 3, and ForceClose brings the
// count to 0 with one "close E".
TEST_F(DBListTest, EveryOpenCountsAndForceCloseClosesAtOnce) {
  auto* engine = Make<TestEngine>(&form_, world_, "E");
  engine->Open();
  engine->Open();
  engine->Close();
  EXPECT_TRUE(engine->Active());
  engine->Close();
  EXPECT_FALSE(engine->Active());
  for (int i = 0; i < 3; ++i) engine->Open();
  EXPECT_EQ(engine->OpenCount(), 3);
  engine->ForceClose();
  EXPECT_FALSE(engine->Active());
  EXPECT_EQ(engine->OpenCount(), 0);
  EXPECT_EQ(world_.log, (std::vector<std::string>{"open E", "close E", "open E", "close E"}));
}

TEST_F(DBListTest, OpeningOpensTheLevelsAboveFirstAndClosingClosesTheOnesBelow) {
  auto* engine = Make<TestEngine>(&form_, world_, "E");
  auto* session = Make<TestSession>(&form_, world_, "S", "e");
  auto* database = Make<TestDatabase>(&form_, world_, "D", "S");
  // The database finds S, which is closed and opens first; S finds "E" through the name "e" and
  // opens it first: hence E, S, D.
  database->Open();
  EXPECT_EQ(world_.log, (std::vector<std::string>{"open E", "open S", "open D"}));
  EXPECT_EQ(database->GetOwner(), session);
  EXPECT_EQ(database->GetOwnerName(), "S");
  EXPECT_EQ(session->GetOwnerName(), "E");  // the owner's own spelling
  EXPECT_EQ(engine->Children().IndexOf(session), 0);
  world_.log.clear();
  // The close runs down through each level's child list.
  engine->ForceClose();
  EXPECT_FALSE(session->Active());
  EXPECT_FALSE(database->Active());
  EXPECT_EQ(world_.log, (std::vector<std::string>{"close E", "close S", "close D"}));
}

TEST_F(DBListTest, OpeningFailuresLeaveTheItemClosed) {
  auto* session = Make<TestSession>(&form_, world_, "S1", "NOWHERE");
  // No engine named NOWHERE exists, so FindOwner raises before DoOpen and the count stays 0.
  EXPECT_EQ(MessageOf([&] { session->Open(); }),
            "ZovadEzare: <unnamed TestSession instance>: The TestSession object [S1] has no owner "
            "in the database heirarchy or it cannot be found [no error code]");
  EXPECT_EQ(session->OpenCount(), 0);
  auto* nameless = Make<TestSession>(&form_, world_, "");
  nameless->SetName("Session2");
  EXPECT_EQ(MessageOf([&] { nameless->Open(); }),
            "ZovadEzare: Session2: Cannot open DB object without specifying a DB name [no error "
            "code]");
  auto* noOwner = Make<TestSession>(&form_, world_, "S3");
  // No engine exists yet, so the empty owner name finds nothing and stays empty.
  EXPECT_EQ(MessageOf([&] { noOwner->Open(); }),
            "ZovadEzare: <unnamed TestSession instance>: Cannot open DB object without specifying "
            "an owner name [no error code]");
  Make<TestEngine>(&form_, world_, "E");
  auto* failing = Make<TestSession>(&form_, world_, "BAD", "E");
  world_.failOpen = "BAD";
  // E opens (count 1), then BAD's DoOpen throws; BAD stays at count 0.
  EXPECT_THROW(failing->Open(), std::runtime_error);
  EXPECT_EQ(failing->OpenCount(), 0);
  EXPECT_FALSE(failing->Active());
}

TEST_F(DBListTest, RenamingOrMovingAnOpenItemClosesItFirst) {
  Make<TestEngine>(&form_, world_, "E1");
  Make<TestEngine>(&form_, world_, "E2");
  auto* session = Make<TestSession>(&form_, world_, "S", "E1");
  session->Open();
  session->SetOwnerName("e1");  // the same name in another case: nothing changes
  EXPECT_TRUE(session->Active());
  // A different name: the open session is closed before it moves.
  session->SetOwnerName("E2");
  EXPECT_FALSE(session->Active());
  EXPECT_EQ(session->GetOwnerName(), "E2");
  session->Open();
  session->SetDBName("S2");
  EXPECT_FALSE(session->Active());
  EXPECT_EQ(session->DBName(), "S2");
  session->Open();
  EXPECT_THROW(session->CheckInactive(false), EzeDatabaseError);
}

TEST_F(DBListTest, ActivationWhileLoadingWaitsAndRunsLevelByLevel) {
  // The form made the database first and the engine last.
  auto* database = Make<TestDatabase>(&form_, world_, "D");
  auto* session = Make<TestSession>(&form_, world_, "S");
  auto* engine = Make<TestEngine>(&form_, world_, "E");
  {
    classes::TComponentLoading loading(form_);
    database->SetOwnerName("S");
    database->SetActive(true);
    session->SetOwnerName("E");
    session->SetActive(true);
    engine->SetActive(true);
    EXPECT_TRUE(world_.log.empty());
    EXPECT_FALSE(engine->Active());
    // Three entries although the database and session each deferred twice (owner name, then
    // activation): Defer skips duplicates.
    EXPECT_EQ(TzeDBListItem::DeferredCount(), 3u);
    loading.Finish();
  }
  // Level order: the engine, made last, opens first.
  EXPECT_EQ(world_.log, (std::vector<std::string>{"deferred E", "open E", "deferred S", "open S",
                                                  "deferred D", "open D"}));
  EXPECT_TRUE(database->Active());
  EXPECT_FALSE(database->Pending());
  // One count: the database was opened once, by its own deferred open.
  EXPECT_EQ(database->OpenCount(), 1);
}

TEST_F(DBListTest, TheLoadingFlagDefersLikeAForm) {
  auto* engine = Make<TestEngine>(&form_, world_, "E");
  engine->SetLoading(true);
  engine->Open();
  EXPECT_FALSE(engine->Active());
  EXPECT_TRUE(engine->Pending());
  // Loaded runs ActivateDeferredItems even with no form loading.
  engine->Loaded();
  EXPECT_TRUE(engine->Active());
  EXPECT_FALSE(engine->Loading());
}

TEST_F(DBListTest, AFailedDeferredOpenGoesToTheApplicationWhileDesigning) {
  std::vector<std::string> shown;
  db::SetApplicationExceptionHandler([&](const std::exception& e) { shown.push_back(e.what()); });
  auto* engine = Make<TestEngine>(&form_, world_, "E");
  world_.failOpen = "E";
  form_.SetDesigning(true);
  {
    classes::TComponentLoading loading(form_);
    engine->SetActive(true);
    loading.Finish();  // the load goes on
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"cannot open E"}));
  EXPECT_FALSE(engine->Active());
  form_.SetDesigning(false);
  {
    classes::TComponentLoading loading(form_);
    engine->SetActive(true);
    // Outside design, DoOpen's error leaves Finish; the item still comes off the deferred list,
    // which TearDown checks.
    EXPECT_THROW(loading.Finish(), std::runtime_error);
  }
  db::SetApplicationExceptionHandler(nullptr);
}

TEST_F(DBListTest, AnItemFreedWhileDeferredLeavesTheDeferredList) {
  auto* engine = Make<TestEngine>(&form_, world_, "E");
  engine->SetLoading(true);
  engine->Open();
  EXPECT_EQ(TzeDBListItem::DeferredCount(), 1u);
  // The destructor's Undefer takes it off the list.
  delete engine;
  EXPECT_EQ(TzeDBListItem::DeferredCount(), 0u);
}

TEST_F(DBListTest, FreeingAnOwnerFreesItsLooseChildrenAndLetsGoOfThoseOnAForm) {
  auto engine = std::make_unique<TestEngine>(nullptr, world_);
  engine->SetDBName("E");
  auto* onForm = Make<TestSession>(&form_, world_, "ONFORM", "E");
  auto* loose = Make<TestSession>(nullptr, world_, "LOOSE", "E");
  onForm->Open();
  loose->Open();
  EXPECT_EQ(engine->Children().Count(), 2);
  // The engine's ForceClose closes both sessions before its child list goes.
  engine.reset();
  // The loose session went with the engine; the one on the form stays, closed and unowned.
  EXPECT_EQ(world_.items.size(), 1u);
  EXPECT_EQ(world_.items[0], onForm);
  EXPECT_FALSE(onForm->Active());
  // Empty: cleared as the engine's list went, and no engine is left for the empty name to find.
  EXPECT_EQ(onForm->GetOwnerName(), "");
}

TEST_F(DBListTest, ALoadingChildOfAFreedOwnerForgetsIt) {
  auto engine = std::make_unique<TestEngine>(nullptr, world_);
  engine->SetDBName("E");
  auto* session = Make<TestSession>(&form_, world_, "S", "E");
  EXPECT_EQ(session->GetOwner(), engine.get());
  session->SetLoading(true);
  // The session is loading, so clearing its owner name only stores it; the link is still cut
  // because the engine's child list reads null while being deleted.
  engine.reset();
  EXPECT_EQ(session->GetOwner(), nullptr);  // no engine left to find
  // Nothing pending: Loaded only takes the session off the deferred list.
  session->Loaded();
}

TEST_F(DBListTest, ListLookups) {
  auto* a = Make<TestEngine>(&form_, world_, "Main");
  auto* b = Make<TestEngine>(&form_, world_, "MAIN");
  TzeDBList list;
  // Shared, so each call below runs under the lock until sharing is turned off.
  list.SetShared(true);
  list.Add(a);
  list.Add(b);
  TzeDBListItem* found = nullptr;
  ASSERT_TRUE(list.FindByName("main", found));
  EXPECT_EQ(found, b);  // from the last to the first
  EXPECT_FALSE(list.FindByName("other", found));
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(list.GetItem(0), a);
  EXPECT_EQ(MessageOf([&] { list.GetItem(2); }),
            "ZovadEzare: TzeDBList.GetItem could not find item requested [no error code]");
  list.SetShared(false);
  list.Remove(a);
  // A second Remove of an absent item does nothing.
  list.Remove(a);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.IndexOf(b), 0);
  // 15600 × 0.0001 printed with four decimals.
  EXPECT_EQ(a->GetVersion(), "1.5600");
  // Both are on the form: the list lets go of them without freeing them.
  list.Add(a);
}

}  // namespace
}  // namespace ze
