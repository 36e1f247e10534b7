/*
 * Tests TzeCommsEngine on the components fixture. They cover the "[automatic]" engine and session
 * that start-up makes, how the default role passes between engines, and how each engine keeps one
 * default session. They also cover name uniqueness, settings that change only while closed, server
 * search, opening through a failing transport, the cached registry protocol and the order of
 * teardown. The TEST_F cases run with the components started by ComponentsTest; the last case runs
 * without them and checks that the lookups then find nothing.
 */
#include "zeclient/components/comms_engine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dataset/dataset.h"
#include "zeclient/components/component_lookups.h"
#include "zeclient/components/components_fixture_testing.h"
#include "zeclient/components/database_error.h"
#include "zeclient/components/session.h"

namespace ze {
namespace {

using testing::ComponentsTest;
using testing::ErrorOf;

// Collects every engine marked default, so a comparison with a one-element vector proves there is
// exactly one default.
std::vector<std::string> DefaultEngines() {
  std::vector<std::string> names;
  TzeCommsEngineList* engines = CommsEngineList();
  for (int32_t i = 0; engines != nullptr && i < engines->Count(); ++i) {
    if (engines->Engines(i)->IsDefault()) names.push_back(engines->Engines(i)->CommsEngineName());
  }
  return names;
}

const std::vector<std::string> kAutomaticOnly = {"[automatic]"};

class CommsEngineTest : public ComponentsTest {};

TEST_F(CommsEngineTest, AfterStartTheDefaultEngineAndSessionAreAutomatic) {
  ASSERT_TRUE(ZedbStarted());
  TzeCommsEngine* engine = FindDefaultCommsEngine();
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->CommsEngineName(), "[automatic]");
  EXPECT_EQ(engine->Protocol(), TzeProtocolType::ptRegistry);
  TzeSession* session = FindDefaultSession();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->SessionName(), "[automatic]");
  EXPECT_EQ(session->CommsEngineName(), "[automatic]");
  EXPECT_TRUE(session->IsDefault());
  // Session lookup ignores case.
  EXPECT_EQ(FindSession("[AUTOMATIC]"), session);
  EXPECT_EQ(&DefaultSession(), session);
  EXPECT_EQ(DefaultEngines(), kAutomaticOnly);
}

TEST_F(CommsEngineTest, AnotherDefaultTakesTheRoleAloneAndGivesItBackWhenFreedOrCleared) {
  auto mine = std::make_unique<TzeCommsEngine>();
  mine->SetCommsEngineName("MINE");
  mine->SetIsDefault(true);
  EXPECT_EQ(DefaultEngines(), std::vector<std::string>{"MINE"});
  // A default engine without sessions makes FindDefaultSession return null.
  EXPECT_EQ(FindDefaultSession(), nullptr);  // it has no sessions

  auto other = std::make_unique<TzeCommsEngine>();
  other->SetCommsEngineName("OTHER");
  other->SetIsDefault(true);
  EXPECT_EQ(DefaultEngines(), std::vector<std::string>{"OTHER"});

  other.reset();
  // The freed OTHER hands the role to "[automatic]", not back to MINE.
  EXPECT_EQ(DefaultEngines(), kAutomaticOnly);

  mine->SetIsDefault(true);
  mine->SetIsDefault(false);
  EXPECT_EQ(DefaultEngines(), kAutomaticOnly);

  // Clearing the role on "[automatic]" itself leaves it there.
  FindAutomaticCommsEngine()->SetIsDefault(false);
  EXPECT_EQ(DefaultEngines(), kAutomaticOnly);
}

TEST_F(CommsEngineTest, NamesAreUniqueWhateverTheirCaseAndTheSameNameIsRefusedToo) {
  auto mine = std::make_unique<TzeCommsEngine>();
  mine->SetCommsEngineName("Mine");
  auto second = std::make_unique<TzeCommsEngine>();
  EXPECT_EQ(ErrorOf([&] { second->SetCommsEngineName("MINE"); }),
            "ZovadEzare: Comms Engine name [MINE] already exists [no error code]");
  // A refused name leaves the engine unnamed.
  EXPECT_EQ(second->CommsEngineName(), "");
  // Renaming an engine to the name it already has is refused too.
  EXPECT_THROW(mine->SetCommsEngineName("Mine"), EzeDatabaseError);
  EXPECT_EQ(FindCommsEngine("mINE"), mine.get());
}

TEST_F(CommsEngineTest, ConnectionSettingsChangeOnlyWhileClosedAndNamesAreCut) {
  auto engine = std::make_unique<TzeCommsEngine>();
  engine->SetName("Comms1");
  engine->SetCommsEngineName("E");
  engine->SetServerName(std::string(70, 'S'));
  engine->SetUserName(std::string(40, 'U'));
  // 70 characters cut to 63, and 40 cut to 31.
  EXPECT_EQ(engine->ServerName(), std::string(63, 'S'));
  EXPECT_EQ(engine->UserName(), std::string(31, 'U'));

  engine->SetProtocol(TzeProtocolType::ptTCPIP);
  engine->Open();
  ASSERT_NE(engine->ClientCommsEngine(), nullptr);
  EXPECT_EQ(Stub().startups, 1);
  const std::string closedOnly =
      "ZovadEzare: Comms1: The Comms Engine must be inactive before performing this operation "
      "[no error code]";
  EXPECT_EQ(ErrorOf([&] { engine->SetProtocol(TzeProtocolType::ptNetBIOS); }), closedOnly);
  EXPECT_EQ(ErrorOf([&] { engine->SetServerName("X"); }), closedOnly);
  EXPECT_EQ(ErrorOf([&] { engine->SetUserName("X"); }), closedOnly);
  EXPECT_EQ(engine->Protocol(), TzeProtocolType::ptTCPIP);
  EXPECT_EQ(engine->ServerName(), std::string(63, 'S'));

  // A new name closes the engine, and with it its client comms engine.
  engine->SetCommsEngineName("F");
  // The engine is no longer active after the rename.
  EXPECT_FALSE(engine->Active());
  EXPECT_EQ(engine->ClientCommsEngine(), nullptr);
}

TEST_F(CommsEngineTest, ServerNamesNeedAnOpenEngine) {
  auto engine = std::make_unique<TzeCommsEngine>();
  engine->SetName("Comms1");
  engine->SetCommsEngineName("E");
  engine->SetProtocol(TzeProtocolType::ptTCPIP);
  forms::TStrings list;
  EXPECT_EQ(ErrorOf([&] { engine->GetServerNames(list); }),
            "ZovadEzare: Comms1: The Comms Engine must be active before performing this operation "
            "[no error code]");
  engine->Open();
  Stub().servers = {"ALFA@127.0.0.9", "BETA"};
  engine->GetServerNames(list);
  EXPECT_EQ(list.Items(), (std::vector<std::string>{"ALFA@127.0.0.9", "BETA"}));
  // GetServerNames passed the search wait to the client comms engine.
  EXPECT_EQ(Stub().lastWait, kServerSearchWaitMs);
}

TEST_F(CommsEngineTest, AFailingTransportLeavesTheEngineClosed) {
  // The maker throws, so DoOpen fails on every open until the maker is replaced.
  SetClientCommsEngineMaker([](const std::string&, TzeProtocolClass) -> std::unique_ptr<TzeClientCommsEngine> {
    throw std::runtime_error("no transport");
  });
  auto engine = std::make_unique<TzeCommsEngine>();
  engine->SetCommsEngineName("E");
  // The maker's own exception propagates unchanged, not wrapped as a database error.
  EXPECT_THROW(engine->Open(), std::runtime_error);
  EXPECT_FALSE(engine->Active());
  EXPECT_EQ(engine->ClientCommsEngine(), nullptr);

  // While designing, the error goes to the application and the engine opens without a transport.
  std::vector<std::string> shown;
  db::SetApplicationExceptionHandler([&](const std::exception& e) { shown.push_back(e.what()); });
  engine->SetDesigning(true);
  engine->Open();
  // The handler is cleared so that later cases use the ordinary one.
  db::SetApplicationExceptionHandler(nullptr);
  EXPECT_TRUE(engine->Active());
  EXPECT_EQ(shown, std::vector<std::string>{"no transport"});
}

TEST_F(CommsEngineTest, TheConfiguredProtocolIsReadOnceForTheEnginesLife) {
  auto configure = [&](const std::string& protocol) {
    // Writes the registry.ini that the configured protocol is read from, in the fixture's config
    // directory.
    std::ofstream(config_.path() / "registry.ini")
        << "[Software\\RivozEdedi\\ZovadEzare\\Client Configuration]\nProtocol=" << protocol
        << "\n";
  };
  configure("TCP/IP");
  TzeCommsEngine* automatic = FindAutomaticCommsEngine();
  // "[automatic]" uses ptRegistry, so it reads TCP/IP here and keeps it.
  EXPECT_EQ(automatic->GetProtocolClass(), ProtocolClassOf(TzeProtocolType::ptTCPIP));
  configure("NetBIOS");
  // The rewritten file is not seen, because the class was cached on the first read.
  EXPECT_EQ(automatic->GetProtocolClass(), ProtocolClassOf(TzeProtocolType::ptTCPIP));
  auto fresh = std::make_unique<TzeCommsEngine>();
  fresh->SetProtocol(TzeProtocolType::ptRegistry);
  // A new engine reads the file for the first time and sees NetBIOS.
  EXPECT_EQ(fresh->GetProtocolClass(), ProtocolClassOf(TzeProtocolType::ptNetBIOS));
}

TEST_F(CommsEngineTest, EachEngineKeepsOneDefaultSession) {
  auto engine = std::make_unique<TzeCommsEngine>();
  engine->SetCommsEngineName("E");
  engine->SetIsDefault(true);
  auto first = std::make_unique<TzeSession>();
  first->SetSessionName("FIRST");
  auto second = std::make_unique<TzeSession>();
  second->SetSessionName("SECOND");
  // A session with no engine name takes the default engine's name on first use.
  EXPECT_EQ(first->CommsEngineName(), "E");
  // Linked on first use; the first session linked is marked.
  EXPECT_TRUE(first->IsDefault());
  EXPECT_FALSE(second->IsDefault());
  EXPECT_EQ(engine->SessionCount(), 2);

  second->SetIsDefault(true);
  EXPECT_FALSE(first->DefaultMark());
  EXPECT_EQ(FindDefaultSession(), second.get());

  // Cleared, the mark passes to the first other session.
  second->SetIsDefault(false);
  EXPECT_TRUE(first->DefaultMark());

  // The only session of an engine stays its default.
  second.reset();
  first->SetIsDefault(false);
  // It stays default because it is its engine's only session.
  EXPECT_TRUE(first->IsDefault());

  // Freed, the default engine's only session hands the engine's role back to "[automatic]".
  first.reset();
  EXPECT_EQ(DefaultEngines(), kAutomaticOnly);
}

TEST_F(CommsEngineTest, FreeingTheMarkedSessionPassesTheMark) {
  auto engine = std::make_unique<TzeCommsEngine>();
  engine->SetCommsEngineName("E");
  auto a = std::make_unique<TzeSession>();
  a->SetCommsEngineName("E");
  a->SetSessionName("A");
  auto b = std::make_unique<TzeSession>();
  b->SetCommsEngineName("E");
  b->SetSessionName("B");
  // Linked in this order, so A is the first session and is marked.
  a->GetCommsEngine();
  b->GetCommsEngine();
  ASSERT_TRUE(a->DefaultMark());
  a.reset();
  EXPECT_TRUE(b->DefaultMark());
  EXPECT_EQ(engine->GetDefaultSession(), b.get());
}

TEST_F(CommsEngineTest, FreeingAnOpenEngineClosesItsSessionsBeforeItsTransport) {
  UseOwnEngine();
  std::vector<uint32_t> requests;
  prepare_ = [&](testing::TableServerStub& stub) {
    stub.intercept = [&](const testing::FakeCommsEngine::Sent& sent, std::vector<uint8_t>&) {
      requests.push_back(sent.id);
      // An empty result leaves each request to the stub; the intercept only records ids.
      return std::optional<TzeResult>();
    };
  };
  session_->Open();
  ASSERT_TRUE(engine_->Active());
  ASSERT_NE(session_->ClientSessionIfOpen(), nullptr);
  // A session without an owner component belongs to its engine's list, which frees it.
  session_.release();
  engine_.reset();
  // The session's end went out through the transport before the transport went.
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back(), 0x201u);
}

TEST(CommsEngineUnit, WithoutTheComponentsStartedThereIsNoDefault) {
  forms::TScopedHeadlessMessageBoxes boxes;
  ASSERT_FALSE(ZedbStarted());
  EXPECT_EQ(FindDefaultCommsEngine(), nullptr);
  EXPECT_EQ(FindSession("[automatic]"), nullptr);
  // Without a default engine, building a session raises the text of 54539.
  EXPECT_EQ(ErrorOf([] { TzeSession session; }),
            "ZovadEzare: There is no default comms engine [no error code]");
  {
    // The unit starts the components for its scope and shuts them down when it ends.
    TzeZedbUnit unit;
    EXPECT_TRUE(ZedbStarted());
  }
  EXPECT_FALSE(ZedbStarted());
  EXPECT_EQ(FindDefaultCommsEngine(), nullptr);
}

}  // namespace
}  // namespace ze
