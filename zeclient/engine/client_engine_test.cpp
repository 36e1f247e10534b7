// The client engine: starting once, handle checks, results kept per thread, the calls that do a
// little more than pass on, and the default session.
#include "zeclient/engine/client_engine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/test_support.h"
#include "zeclient/engine/client_session.h"
#include "zeclient/engine/client_table_testing.h"

namespace ze {
namespace {

using testing::ClientTableRig;
using testing::Concat;
using testing::FakeCommsEngine;
using testing::U32Bytes;

// A session that notes the database names it is asked for.
class NameNotingSession : public TttBaseSession {
 public:
  // Passes nulls for the engine, directory and session collection, so only its name is set.
  NameNotingSession() : TttBaseSession(nullptr, nullptr, "NOTING", nullptr) {}
  TzeResult GetDatabaseDesc(const char* name, std::span<uint8_t>) override {
    // The name is stored as received, after the engine's stripping, which is what the server-part
    // test checks.
    names.push_back(name);
    return Answer(kResultOk);
  }
  std::vector<std::string> names;
};

class ClientEngineTest : public ::testing::Test {
 protected:
  // Stops the process-wide engine and clears the comms engine maker. Neither the started engine
  // nor a maker whose lambda captures this test's locals by reference may outlive the test.
  void TearDown() override {
    StopClientEngine();
    SetCommsEngineMaker(nullptr);
  }
  // Before the engine: the sessions it frees still speak through it.
  FakeCommsEngine comms_;
  TzeClientEngine engine_;
};

TEST(ClientEngineProcess, StartsOnceAndStopsWithItsSessions) {
  ASSERT_FALSE(ClientEngineStarted());
  EXPECT_EQ(StartClientEngine(), kResultOk);
  EXPECT_TRUE(ClientEngineStarted());
  TzeClientEngine* first = ClientEngine();
  // A second start answers kResultEngineReinitialized and keeps the engine already running, as the
  // following pointer check shows.
  EXPECT_EQ(StartClientEngine(), kResultEngineReinitialized);
  EXPECT_EQ(ClientEngine(), first);
  TzeClientSession* session = nullptr;
  // Declared after the engine starts but before StopClientEngine, so it is still alive when
  // stopping frees the session that talks through it.
  FakeCommsEngine comms;
  EXPECT_EQ(first->NewSession(nullptr, session, &comms), kResultOk);
  EXPECT_EQ(first->Sessions().Count(), 1);
  EXPECT_EQ(StopClientEngine(), kResultOk);
  EXPECT_FALSE(ClientEngineStarted());
  EXPECT_EQ(ClientEngine(), nullptr);
}

TEST_F(ClientEngineTest, AMissingHandleIs9990AndNothingIsCalled) {
  TttBaseTable* none = nullptr;
  EXPECT_EQ(engine_.CloseCursor(none), 9990);
  EXPECT_EQ(engine_.SetToBegin(nullptr), 9990);
  TttBaseTable* cursor = nullptr;
  EXPECT_EQ(engine_.OpenTable(nullptr, "T", nullptr, nullptr, nullptr, 0, 0, 0, 0, false, nullptr,
                              cursor),
            9990);
  // The rejected handle leaves its result as the thread's: LastError, Succeeded and
  // ThreadLastResult all agree on it.
  EXPECT_EQ(engine_.LastError(), 9990);
  EXPECT_FALSE(engine_.Succeeded());
  EXPECT_EQ(ThreadLastResult(), 9990);
}

TEST_F(ClientEngineTest, ClosingOverALostConnectionSucceedsAndFreesTheCursor) {
  ClientTableRig rig;
  TttBaseTable* cursor = &rig.OpenAccounts();
  rig.comms.connected = false;  // every request now answers 11278
  EXPECT_EQ(engine_.CloseCursor(cursor), kResultOk);
  EXPECT_EQ(cursor, nullptr);
  EXPECT_EQ(rig.database->Cursors().Count(), 0);

  rig.comms.connected = true;
  cursor = &rig.OpenAccounts();
  // A refusal other than a lost connection is returned to the caller, yet the next lines show the
  // cursor freed and its pointer cleared all the same.
  rig.Reply(kMsgCloseCursor, 0x3C0A);
  EXPECT_EQ(engine_.CloseCursor(cursor), 0x3C0A);
  EXPECT_EQ(cursor, nullptr);
  EXPECT_EQ(rig.database->Cursors().Count(), 0);
}

TEST_F(ClientEngineTest, ABlankFlagIsAWordWrittenOnlyOnSuccess) {
  ClientTableRig rig;
  TZEClientTable& table = rig.OpenAccounts();
  std::vector<uint8_t> record = rig.NewRecord(table);
  int32_t blank = 5;
  // A freshly made record has field 1 blank, so the flag goes from the preset 5 to -1.
  EXPECT_EQ(engine_.GetField(&table, 1, record.data(), nullptr, blank), kResultOk);
  EXPECT_EQ(blank, -1);
  table.PutField(1, record.data(), reinterpret_cast<const uint8_t*>("ABCDEFGH"));
  EXPECT_EQ(engine_.GetField(&table, 1, record.data(), nullptr, blank), kResultOk);
  EXPECT_EQ(blank, 0);
  blank = 5;
  EXPECT_EQ(engine_.GetField(&table, 99, record.data(), nullptr, blank), kResultOutOfRange);
  EXPECT_EQ(blank, 5);
}

TEST_F(ClientEngineTest, SetToCursorMovesTheFirstCursorToTheSecond) {
  ClientTableRig rig;
  TZEClientTable& table = rig.OpenAccounts();
  // The reply gives the clone the server id 0x42, which is what shows up first in the
  // set-to-cursor body below.
  rig.Reply(kMsgCloneCursor, kResultOk, U32Bytes(0x42));
  TttBaseTable* clone = nullptr;
  ASSERT_EQ(engine_.CloneCursor(&table, true, false, clone), kResultOk);
  // Clears what was sent so far, so only requests made by SetToCursor remain.
  rig.comms.sent.clear();
  ASSERT_EQ(engine_.SetToCursor(&table, clone), kResultOk);
  // The server moves the cursor named second to where the one named first stands.
  EXPECT_EQ(rig.comms.SentWith(kMsgSetToCursor).back().body,
            Concat({U32Bytes(0x42), U32Bytes(testing::kAccountsCursorId)}));
  // A null handle on either side answers 9990.
  EXPECT_EQ(engine_.SetToCursor(&table, nullptr), 9990);
  EXPECT_EQ(engine_.SetToCursor(nullptr, clone), 9990);
}

TEST_F(ClientEngineTest, ServerPartsAreStrippedFromDatabaseNames) {
  struct Case {
    const char* name;
    std::string stripped;
  };
  // "A[B]" shows that text from a '[' on is dropped even with no ':' after it, while "A[B" without
  // a closing bracket is kept whole.
  for (const Case& c : {Case{"[SRV]:ALIAS", "ALIAS"}, Case{"ALIAS", "ALIAS"}, Case{"A[B]", "A"},
                        Case{"A[B", "A[B"}, Case{nullptr, ""}}) {
    EXPECT_EQ(TzeClientEngine::StripServerPart(c.name), c.stripped);
  }
  NameNotingSession session;
  std::vector<uint8_t> desc(kDbDescSize);
  // Through the engine, the session receives only the part after the server prefix.
  EXPECT_EQ(engine_.GetDatabaseDesc(&session, "[ZESERVER]:ZWN_GERAIS", desc), kResultOk);
  EXPECT_EQ(session.names, std::vector<std::string>{"ZWN_GERAIS"});
}

TEST_F(ClientEngineTest, TheEnginePropertyKeepsItsValue) {
  EXPECT_EQ(engine_.SetProp(kEnginePropertyId, 7), kResultOk);
  uint8_t value[4] = {};
  uint16_t length = 0;
  EXPECT_EQ(engine_.GetProp(kEnginePropertyId, value, sizeof value, length), kResultOk);
  EXPECT_EQ(LoadU32(value), 7u);
  EXPECT_EQ(length, 4);
  // An unknown id is refused by GetProp with kResultNotSupported but accepted by SetProp.
  EXPECT_EQ(engine_.GetProp(0x12345678, value, sizeof value, length), kResultNotSupported);
  EXPECT_EQ(engine_.SetProp(0x12345678, 3), kResultOk);
}

TEST_F(ClientEngineTest, EachThreadSeesItsOwnLastResult) {
  ClientTableRig rig;
  TZEClientTable& table = rig.OpenAccounts();
  std::vector<uint8_t> desc(kIdxDescSize);
  // Both threads call through the one engine at once; each keeps what its own calls answered.
  TzeResult failing = 0;
  TzeResult succeeding = 1;
  std::thread one([&] {
    // 2000 rounds on each side keep both threads inside the engine at the same time, so a shared
    // rather than per-thread result would show up in one of the checks.
    for (int i = 0; i < 2000; ++i) engine_.SetToBegin(nullptr);
    failing = engine_.LastError();
  });
  std::thread two([&] {
    std::vector<uint8_t> own(kIdxDescSize);
    for (int i = 0; i < 2000; ++i) engine_.GetIndexDesc(&table, 1, own);
    succeeding = engine_.LastError();
  });
  one.join();
  two.join();
  EXPECT_EQ(failing, 9990);
  EXPECT_EQ(succeeding, kResultOk);
  EXPECT_EQ(engine_.LastError(), kResultOk);  // this thread called nothing
}

TEST_F(ClientEngineTest, ASessionCallWithoutASessionAnswersWhyTheDefaultOneCouldNotStart) {
  testing_support::ScopedConfigDir config;
  // An empty registry names no server, so opening the default session falls back to searching, and
  // the fake engine finds nothing.
  std::ofstream(config.path() / "registry.ini") << "";  // no server named
  int made = 0;
  SetCommsEngineMaker([&](const std::string&, TzeProtocolClass) {
    ++made;
    return std::make_unique<FakeCommsEngine>();  // finds no server
  });
  // Leaving a different result behind lets the checks below prove that the failed default
  // session's reason replaces it.
  engine_.SetToBegin(nullptr);  // leaves 9990 behind
  TttBaseTable* list = nullptr;
  EXPECT_EQ(engine_.OpenDatabaseList(nullptr, list), kResultServerNotFound);
  EXPECT_EQ(engine_.LastError(), kResultServerNotFound);
  EXPECT_EQ(engine_.DefaultSessionResult(), kResultServerNotFound);
  EXPECT_EQ(list, nullptr);
  // The failed default session is not kept in the engine's collection.
  EXPECT_EQ(engine_.Sessions().Count(), 0);
  // The next call tries again.
  EXPECT_EQ(engine_.OpenDatabaseList(nullptr, list), kResultServerNotFound);
  // Each attempt builds a fresh comms engine through the maker; the failure is not cached.
  EXPECT_EQ(made, 2);
}

TEST_F(ClientEngineTest, NewAndStartedSessionsBecomeTheDefault) {
  FakeCommsEngine& comms = comms_;
  comms.connected = true;  // a connected engine begins a server session at once
  comms.answer = [](const FakeCommsEngine::Sent& sent, std::vector<uint8_t>& reply) {
    if (sent.id == kMsgBeginSession) reply = U32Bytes(0x51);
    return kResultOk;
  };
  TzeClientSession* started = nullptr;
  // Starting a session with the connected fake begins a server session and takes the id 0x51 from
  // the reply.
  ASSERT_EQ(engine_.StartSession(nullptr, started, &comms, "S1"), kResultOk);
  EXPECT_EQ(engine_.DefaultSession(), started);
  EXPECT_EQ(started->ServerSessionId(), 0x51u);
  TzeClientSession* fresh = nullptr;
  EXPECT_EQ(engine_.NewSession(nullptr, fresh, &comms), kResultOk);
  EXPECT_EQ(engine_.DefaultSession(), fresh);
  // A null default is refused with 10011.
  EXPECT_EQ(engine_.SetDefaultSession(nullptr), 10011);
  EXPECT_EQ(engine_.SetDefaultSession(started), kResultOk);
  // A default session freed with its collection is not used afterwards.
  delete started;
  comms.answer = [](const FakeCommsEngine::Sent& sent, std::vector<uint8_t>& reply) {
    if (sent.id == kMsgBeginSession) reply = U32Bytes(0x52);
    return kResultOk;
  };
  SetCommsEngineMaker([&](const std::string&, TzeProtocolClass) {
    auto made = std::make_unique<FakeCommsEngine>();
    made->connected = true;
    made->answer = comms.answer;
    return made;
  });
  TzeClientSession* replacement = engine_.DefaultSession();
  ASSERT_NE(replacement, nullptr);
  EXPECT_EQ(replacement->ServerSessionId(), 0x52u);
}

}  // namespace
}  // namespace ze
