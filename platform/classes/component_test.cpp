/*
 * Tests the component model through Probe, a component that logs its frees, the notifications it
 * hears and its Loaded calls into a shared vector of strings. Each test compares that log with an
 * exact sequence. Because C++ reaches no override during construction or destruction, a Probe logs
 * notifications only while it is whole, and the expected logs depend on that. Plain TComponents
 * are used where only names, ownership or state matter.
 */
#include "platform/classes/component.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace classes {
namespace {

// Writes what it hears into a shared log.
class Probe : public TComponent {
 public:
  // SetName runs after the base constructor has already inserted this component into the owner. So
  // the owner's opInsert notifications show an empty name, and the name check goes through the
  // owner.
  Probe(TComponent* owner, std::string tag, std::vector<std::string>& log)
      : TComponent(owner), tag_(std::move(tag)), log_(log) {
    SetName(tag_);
  }
  ~Probe() override {
    log_.push_back("free " + tag_);
    DestroyComponents();  // so that this class still hears its components go
  }
  void Loaded() override {
    // othersReading is true when this is not the owner's first component and that first one still
    // has csReading. csLoading is still set here because the base Loaded runs afterwards.
    const bool othersReading = Owner() != nullptr && Owner()->Components(0) != this &&
                               (Owner()->Components(0)->ComponentState() & csReading) != 0;
    log_.push_back("loaded " + tag_ + ((ComponentState() & csLoading) ? " loading" : "") +
                   (othersReading ? " others-reading" : ""));
    TComponent::Loaded();
  }
  const std::string& Tag() const { return tag_; }

 protected:
  void Notification(TComponent* component, TOperation operation) override {
    // A component is told of others only while it is a whole Probe: C++ reaches no override
    // during construction or destruction.
    log_.push_back(tag_ + (operation == opInsert ? " +" : " -") + component->Name());
    TComponent::Notification(component, operation);
  }

 private:
  std::string tag_;
  std::vector<std::string>& log_;
};

// An empty subclass, used only to show that ClassName names the dynamic type.
class TSomeNamedClass : public TComponent {};

TEST(ComponentTest, OwnedComponentsAreKeptInCreationOrderAndFreedLastFirst) {
  std::vector<std::string> log;
  {
    auto form = std::make_unique<Probe>(nullptr, "form", log);
    auto* a = new Probe(form.get(), "a", log);
    auto* b = new Probe(form.get(), "b", log);
    new Probe(form.get(), "c", log);
    ASSERT_EQ(form->ComponentCount(), 3);
    EXPECT_EQ(form->Components(0), a);
    EXPECT_EQ(form->Components(1), b);
    EXPECT_EQ(b->ComponentIndex(), 1);
    EXPECT_EQ(form->ComponentIndex(), -1);
    EXPECT_THROW(form->Components(3), EComponentError);
    // Cleared so the log below holds only the frees caused by leaving the block.
    log.clear();
  }
  // The form's own destructor runs first; its components are taken out of the list one by one
  // and freed, the last created first.
  EXPECT_EQ(log, (std::vector<std::string>{"free form", "free c", "free b", "free a"}));
}

TEST(ComponentTest, AComponentFreedEarlyLeavesItsOwnerAndItsSiblingsHearOfIt) {
  std::vector<std::string> log;
  Probe form(nullptr, "form", log);
  auto* a = new Probe(&form, "a", log);
  auto* b = new Probe(&form, "b", log);
  auto* c = new TComponent;
  c->SetName("c");
  form.InsertComponent(c);
  // a's insert logs "form +" with no name, since a is still a bare TComponent. b's insert logs
  // "form +" and "a +". c is named before insertion and, as a plain TComponent, logs nothing
  // itself.
  EXPECT_EQ(log, (std::vector<std::string>{"form +", "form +", "a +", "form +c", "a +c", "b +c"}));
  log.clear();
  delete a;
  EXPECT_EQ(form.ComponentCount(), 2);
  EXPECT_EQ(form.Components(0), b);
  // The Probe destructor logs first. The base destructor then leaves form, whose notification
  // reaches form, a only through the base, and b.
  EXPECT_EQ(log, (std::vector<std::string>{"free a", "form -a", "b -a"}));
}

TEST(ComponentTest, RemoveComponentHandsItBackAndInsertComponentMovesIt) {
  std::vector<std::string> log;
  Probe form1(nullptr, "form1", log);
  Probe form2(nullptr, "form2", log);
  auto* a = new Probe(&form1, "a", log);
  form2.InsertComponent(a);  // leaves form1 first
  EXPECT_EQ(form1.ComponentCount(), 0);
  EXPECT_EQ(a->Owner(), &form2);
  form2.RemoveComponent(a);
  EXPECT_EQ(a->Owner(), nullptr);
  EXPECT_EQ(form2.ComponentCount(), 0);
  std::unique_ptr<Probe> mine(a);  // the caller's now
}

TEST(ComponentTest, FreeNotificationLinksTwoComponentsOfDifferentOwners) {
  std::vector<std::string> log;
  Probe form1(nullptr, "form1", log);
  Probe form2(nullptr, "form2", log);
  auto* source = new Probe(&form1, "source", log);
  auto* table = new Probe(&form2, "table", log);
  // The link is made from the table's side, but it is symmetric.
  table->FreeNotification(source);
  log.clear();
  delete source;
  // The table hears of it through the link; form1's components hear of it through their owner.
  EXPECT_EQ(log, (std::vector<std::string>{"free source", "table -source", "form1 -source"}));
  log.clear();
  delete table;  // the link went with the source: form1 hears nothing
  EXPECT_EQ(log, (std::vector<std::string>{"free table", "form2 -table"}));
}

TEST(ComponentTest, RemoveFreeNotificationUndoesTheLinkBothWays) {
  std::vector<std::string> log;
  auto a = std::make_unique<Probe>(nullptr, "a", log);
  auto b = std::make_unique<Probe>(nullptr, "b", log);
  // Linked from a and undone from b, the call removes both entries, so freeing a never reaches b.
  a->FreeNotification(b.get());
  b->RemoveFreeNotification(a.get());
  log.clear();
  a.reset();
  EXPECT_EQ(log, (std::vector<std::string>{"free a"}));
}

TEST(ComponentTest, NamesAreIdentifiersUniqueAmongTheOwnersComponents) {
  TComponent form;
  auto* a = new TComponent(&form);
  auto* b = new TComponent(&form);
  a->SetName("Table1");
  // The case-insensitive duplicate is refused, and b keeps its empty name.
  EXPECT_THROW(b->SetName("TABLE1"), EComponentError);
  EXPECT_EQ(b->Name(), "");
  a->SetName("table1");  // its own name in another case
  EXPECT_EQ(form.FindComponent("TABLE1"), a);
  EXPECT_EQ(form.FindComponent(""), nullptr);
  // A leading digit, a space, a hyphen and a byte above ASCII are each refused.
  for (const char* bad : {"1Table", "My Table", "A-B", "Tab\xE9la"}) {
    EXPECT_THROW(b->SetName(bad), EComponentError) << bad;
  }
  b->SetName("_Proxy");
  a->SetName("");
  b->SetName("Table1");  // free again
  // The same name under another owner, or with no owner, is fine.
  TComponent other;
  (new TComponent(&other))->SetName("Table1");
  // A component whose name is taken in its new owner is refused there.
  auto loose = std::make_unique<TComponent>();
  // Named before insertion, so InsertComponent's own check refuses it before any move.
  loose->SetName("Table1");
  EXPECT_THROW(form.InsertComponent(loose.get()), EComponentError);
  EXPECT_EQ(loose->Owner(), nullptr);
}

TEST(ComponentTest, ClassNameIsTheClassesOwnName) {
  TSomeNamedClass c;
  EXPECT_EQ(c.ClassName(), "TSomeNamedClass");
  TComponent* base = &c;
  // Through a base pointer, the dynamic type's name comes back.
  EXPECT_EQ(base->ClassName(), "TSomeNamedClass");
  EXPECT_EQ(TComponent().ClassName(), "TComponent");
}

TEST(ComponentTest, DesignStateReachesOwnedComponents) {
  TComponent form;
  auto* a = new TComponent(&form);
  form.SetDesigning(true);
  // SetDesigning reaches a by recursing over owned components.
  EXPECT_NE(a->ComponentState() & csDesigning, 0);
  form.SetDesigning(false);
  EXPECT_EQ(a->ComponentState() & csDesigning, 0);
}

TEST(ComponentTest, ALoadEndsReadingForAllBeforeAnyLoaded) {
  std::vector<std::string> log;
  Probe form(nullptr, "form", log);
  auto* a = new Probe(&form, "a", log);
  auto* b = new Probe(&form, "b", log);
  log.clear();
  {
    TComponentLoading loading(form);
    for (TComponent* c : {static_cast<TComponent*>(&form), static_cast<TComponent*>(a),
                          static_cast<TComponent*>(b)}) {
      // Constructing TComponentLoading marks the root and both components as loading and reading.
      EXPECT_EQ(c->ComponentState() & (csLoading | csReading), csLoading | csReading);
    }
    loading.Finish();
  }
  // Each Loaded runs while its own csLoading is still set, and none logs others-reading because
  // Finish cleared reading for all first.
  EXPECT_EQ(log, (std::vector<std::string>{"loaded form loading", "loaded a loading",
                                           "loaded b loading"}));
  for (TComponent* c : {static_cast<TComponent*>(&form), static_cast<TComponent*>(a),
                        static_cast<TComponent*>(b)}) {
    EXPECT_EQ(c->ComponentState() & (csLoading | csReading), 0);
  }
}

TEST(ComponentTest, ALoadGivenUpEndsLoadingWithoutLoaded) {
  std::vector<std::string> log;
  Probe form(nullptr, "form", log);
  auto* a = new Probe(&form, "a", log);
  log.clear();
  { TComponentLoading loading(form); }
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(a->ComponentState() & (csLoading | csReading), 0);
  EXPECT_EQ(form.ComponentState() & (csLoading | csReading), 0);
}

}  // namespace
}  // namespace classes
