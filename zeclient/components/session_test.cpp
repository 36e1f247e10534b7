/*
 * Tests of TzeSession against the fixture's stub server: the order of opening and whom it connects
 * to, a refused login, the alias list and lookups with their failure paths, logging in again after
 * the connection went, the request body of an added alias, name uniqueness, and the default
 * session. SetUp gives each test its own engine and two aliases, one upper-case and one
 * lower-case, so the lookups can show that letter case is ignored. A test changes what the stub
 * answers by replacing prepare_ before its first open, or by changing Stub() afterwards.
 */
#include "zeclient/components/session.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zeclient/components/comms_engine.h"
#include "zeclient/components/component_lookups.h"
#include "zeclient/components/components_fixture_testing.h"
#include "zeclient/components/database.h"
#include "zeclient/components/database_error.h"
#include "zeclient/engine/client_engine.h"

namespace ze {
namespace {

using testing::ComponentsTest;
using testing::ErrorOf;

// Zero while no client engine exists, so a test can take its count before any session has started
// the engine.
int32_t ClientSessionCount() {
  return ClientEngine() != nullptr ? ClientEngine()->Sessions().Count() : 0;
}

class SessionTest : public ComponentsTest {
 protected:
  // The component name "Session1" is what AddAlias's "must be open" message below shows.
  void SetUp() override {
    UseOwnEngine();
    session_->SetName("Session1");
    prepare_ = [](testing::TableServerStub& stub) {
      stub.aliases = {{"GERAIS", "C:\\DADOS\\GERAIS"}, {"zwn_0001", "C:\\DADOS\\0001"}};
    };
  }
};

// DoOpen runs the startup hook before it starts the client engine, so the hook sees no engine: the
// log holds exactly "startup none".
TEST_F(SessionTest, OpeningStartsUpFirstAndTalksToTheEnginesServerWithoutSearching) {
  std::vector<std::string> log;
  session_->OnStartup = [&](TzeSession& s) {
    log.push_back("startup " + std::string(ClientEngineStarted() ? "engine" : "none"));
  };
  const int32_t before = ClientSessionCount();
  session_->Open();
  EXPECT_EQ(log, std::vector<std::string>{"startup none"});
  TzeClientSession* client = session_->ClientSessionIfOpen();
  ASSERT_NE(client, nullptr);
  // The client session goes out on the engine's client comms engine and to the engine's server
  // name, so no server search is made.
  EXPECT_EQ(client->CommsEngine(), engine_->ClientCommsEngine());
  EXPECT_EQ(Stub().searches, 0);
  ASSERT_EQ(Stub().connects.size(), 1u);
  EXPECT_EQ(Stub().connects[0].server, "STUB@stub");
  EXPECT_EQ(ClientSessionCount(), before + 1);

  session_->Close();
  EXPECT_EQ(session_->ClientSessionIfOpen(), nullptr);
  EXPECT_EQ(ClientSessionCount(), before);
  // Closing the session frees its client session but leaves the comms engine it opened active.
  EXPECT_TRUE(engine_->Active());  // opened for the session, closed only by its own count
}

// The refused connect raises its own code; the half-made client session is freed by
// ConnectClientSession's unique_ptr, so the engine's session count is back where it was.
TEST_F(SessionTest, ARefusedLoginRaisesItsCodeAndLeavesTheSessionClosed) {
  prepare_ = [](testing::TableServerStub& stub) { stub.connectResults = {kResultInvalidUserPassword}; };
  session_->OnLogin = [](TzeClientSession&, std::string&, std::string&, bool& accepted) {
    accepted = false;
  };
  const int32_t before = ClientEngineStarted() ? ClientSessionCount() : 0;
  int32_t code = 0;
  const std::string message = ErrorOf([&] { session_->Open(); }, &code);
  EXPECT_EQ(code, kResultInvalidUserPassword);
  // Only the presence of this marker in the message is checked.
  EXPECT_NE(message.find("[$2734/10036]"), std::string::npos) << message;
  EXPECT_FALSE(session_->Active());
  EXPECT_EQ(session_->ClientSessionIfOpen(), nullptr);
  EXPECT_EQ(ClientSessionCount(), before);
}

// The list starts with "GERAIS", so the server's "GERAIS" is not added again and only "zwn_0001"
// is appended: two items in all.
TEST_F(SessionTest, AliasNamesLeaveAClosedSessionAndEngineClosedAndAddNoNameTwice) {
  forms::TStrings list;
  list.Add("GERAIS");
  session_->GetAliasNames(list);
  EXPECT_EQ(list.Items(), (std::vector<std::string>{"GERAIS", "zwn_0001"}));
  // closeAgain closes only what this call opened, so a closed session and engine end closed again.
  EXPECT_FALSE(session_->Active());
  EXPECT_FALSE(engine_->Active());

  session_->Open();
  list.Clear();
  session_->GetAliasNames(list);
  EXPECT_EQ(list.Count(), 2);
  // When the session was already open, both it and its engine stay open.
  EXPECT_TRUE(session_->Active());
  EXPECT_TRUE(engine_->Active());

  EXPECT_TRUE(session_->IsAlias("ZWN_0001"));
  EXPECT_FALSE(session_->IsAlias("ZWN_0002"));
  // Lookups ignore case: "gerais" finds "GERAIS", and a name that is no alias gives an empty path.
  EXPECT_EQ(session_->GetAliasPath("gerais"), "C:\\DADOS\\GERAIS");
  EXPECT_EQ(session_->GetAliasPath("NONE"), "");
}

// Request 0x102, which each of these lookups sends, answers 0x3C09; each must raise that code and
// still close what it opened.
TEST_F(SessionTest, AnAliasListThatCannotBeReadIsAnErrorAndClosesWhatItOpened) {
  prepare_ = [](testing::TableServerStub& stub) {
    stub.intercept = [](const testing::FakeCommsEngine::Sent& sent, std::vector<uint8_t>&) {
      return sent.id == 0x102 ? std::optional<TzeResult>(0x3C09) : std::nullopt;
    };
  };
  forms::TStrings list;
  const std::vector<std::pair<const char*, std::function<void()>>> lookUps = {
      {"GetAliasNames", [&] { session_->GetAliasNames(list); }},
      // A question the server could not answer has no answer, "no" included.
      {"IsAlias", [&] { session_->IsAlias("GERAIS"); }},
      {"GetAliasPath", [&] { session_->GetAliasPath("GERAIS"); }},
      {"FindDatabase", [&] { FindDatabase(session_.get(), "GERAIS", true); }},
  };
  for (const auto& [name, lookUp] : lookUps) {
    SCOPED_TRACE(name);
    int32_t code = 0;
    ErrorOf(lookUp, &code);
    EXPECT_EQ(code, 0x3C09);
    EXPECT_FALSE(session_->Active());
    EXPECT_FALSE(engine_->Active());
  }
}

// The first 0x102 answers normally, so IsAlias inside GetAliasPath succeeds; every later 0x102
// answers 0x3C09, so the failure comes while reading the description.
TEST_F(SessionTest, ADescriptionThatCannotBeReadIsAnErrorNotAnEmptyPath) {
  // The list answers once (the alias is known), then no more.
  int lists = 0;
  prepare_ = [&](testing::TableServerStub& stub) {
    stub.aliases = {{"GERAIS", "C:\\DADOS\\GERAIS"}};
    stub.intercept = [&](const testing::FakeCommsEngine::Sent& sent, std::vector<uint8_t>&) {
      return sent.id == 0x102 && ++lists > 1 ? std::optional<TzeResult>(0x3C09) : std::nullopt;
    };
  };
  session_->Open();
  int32_t code = 0;
  // ErrorOf returns "(nothing raised)" when the call did not throw, so this checks that something
  // was raised.
  EXPECT_NE(ErrorOf([&] { session_->GetAliasPath("GERAIS"); }, &code), "(nothing raised)");
  EXPECT_EQ(code, 0x3C09);
}

// While connects fail, each lookup tries RenewConnection and raises kResultServerNotFound, and the
// old client session is kept, so ConnectionLost stays true and the session stays active.
TEST_F(SessionTest, ASessionWhoseConnectionWentLogsInAgainAtItsNextUse) {
  auto database = std::make_unique<TzeDatabase>();
  database->SetDatabaseName("CONTABIL");
  database->SetAliasName("GERAIS");
  database->Open();
  ASSERT_EQ(Stub().connects.size(), 1u);
  // The server goes away: the connection is gone, and so far nobody answers a call.
  Stub().connected = false;
  Stub().connectResults = {kResultServerNotFound};
  EXPECT_TRUE(session_->ConnectionLost());
  for (const char* alias : {"GERAIS", "NONE"}) {
    SCOPED_TRACE(alias);
    int32_t code = 0;
    ErrorOf([&] { session_->IsAlias(alias); }, &code);
    EXPECT_EQ(code, kResultServerNotFound);
    ErrorOf([&] { session_->GetAliasPath(alias); }, &code);
    EXPECT_EQ(code, kResultServerNotFound);
  }
  EXPECT_GT(Stub().connects.size(), 1u);
  EXPECT_TRUE(session_->Active());
  EXPECT_TRUE(session_->ConnectionLost());
  // The database stays open; while no server answers it cannot be had.
  EXPECT_TRUE(database->Connected());
  int32_t code = 0;
  ErrorOf([&] { database->GetDatabaseHandle(); }, &code);
  EXPECT_EQ(code, kResultServerNotFound);
  // Taking the count here lets the later checks prove that exactly one new connect is made after
  // the server is back.
  const size_t tries = Stub().connects.size();

  // The server is back: the database's next use logs in once and opens it again on the new
  // connection; the old database's close does not go out there.
  Stub().connectResults = {kResultOk};
  Stub().sent.clear();
  ASSERT_NE(database->GetDatabaseHandle(), nullptr);
  EXPECT_EQ(Stub().connects.size(), tries + 1);
  // Only the database's open goes out on the new connection; nothing of the old database, its
  // close included.
  EXPECT_EQ(RequestIds(), (std::vector<uint32_t>{0x102, 0x105}));
  EXPECT_FALSE(session_->ConnectionLost());
  EXPECT_TRUE(session_->IsAlias("GERAIS"));
  EXPECT_FALSE(session_->IsAlias("NONE"));
  EXPECT_EQ(session_->GetAliasPath("NONE"), "");
  EXPECT_EQ(session_->GetAliasPath("GERAIS"), "C:\\DADOS\\GERAIS");
  EXPECT_EQ(Stub().connects.size(), tries + 1);
  EXPECT_TRUE(database->Connected());
}

// Before Open, CheckActive raises with the component name and no code.
TEST_F(SessionTest, AddAliasSendsTheNamesCutToTheirFields) {
  EXPECT_EQ(ErrorOf([&] { session_->AddAlias("A", "C:\\A"); }),
            "ZovadEzare: Session1: The session must be open before performing this operation "
            "[no error code]");
  session_->Open();
  const std::string alias = "ZWN_" + std::string(36, 'X');  // 40 characters
  std::string path = "C:\\";
  while (path.size() < 300) path += "PASTA\\";
  path.resize(300);
  session_->AddAlias(alias, path);
  const auto sent = Stub().SentWith(0x104);
  ASSERT_EQ(sent.size(), 1u);
  // Each field is a length byte followed by its characters: byte 0 holds 31 and bytes 1 to 31 the
  // alias; byte 32 holds 219 and bytes 33 to 251 the path, 1+31+1+219 = 252 bytes.
  std::vector<uint8_t> expected(252, 0);
  expected[0] = 31;
  std::copy(alias.begin(), alias.begin() + 31, expected.begin() + 1);
  expected[32] = 219;
  std::copy(path.begin(), path.begin() + 219, expected.begin() + 33);
  EXPECT_EQ(sent[0].body, expected);

  // A refused add raises the server's code.
  Stub().intercept = [](const testing::FakeCommsEngine::Sent& s, std::vector<uint8_t>&) {
    return s.id == 0x104 ? std::optional<TzeResult>(0x3C20) : std::nullopt;
  };
  int32_t code = 0;
  ErrorOf([&] { session_->AddAlias("GERAIS", "C:\\G"); }, &code);
  EXPECT_EQ(code, 0x3C20);
}

// dynamic_cast gives null both for a plain list item and for a null pointer, so each returns
// kResultInvalidHandle before anything is sent.
TEST_F(SessionTest, AddingAnAliasThroughSomethingOtherThanAClientSessionSendsNothing) {
  session_->Open();
  const size_t before = Stub().sent.size();
  TttBapiListItem other(nullptr, nullptr);
  EXPECT_EQ(ClientSessionAddAlias(&other, "A", "C:\\A"), kResultInvalidHandle);
  EXPECT_EQ(ClientSessionAddAlias(nullptr, "A", "C:\\A"), kResultInvalidHandle);
  EXPECT_EQ(Stub().sent.size(), before);
}

// Session names clash across engines and regardless of case, so "s" and "S" are both taken;
// "[Automatic]" is refused as well.
TEST_F(SessionTest, NamesAreUniqueAcrossEngines) {
  auto other = std::make_unique<TzeSession>();
  other->SetName("Other");
  EXPECT_EQ(ErrorOf([&] { other->SetSessionName("s"); }),
            "ZovadEzare: Other: Session name [s] already exists [no error code]");
  EXPECT_THROW(session_->SetSessionName("S"), EzeDatabaseError);
  EXPECT_THROW(other->SetSessionName("[Automatic]"), EzeDatabaseError);
}

// The fixture's session starts as the default; once an engine with no sessions becomes the
// default, both DefaultSession and GetDefaultSessionChecked raise.
TEST_F(SessionTest, TheDefaultSessionOfAnEngineWithoutSessions) {
  EXPECT_EQ(&DefaultSession(), session_.get());
  auto empty = std::make_unique<TzeCommsEngine>();
  empty->SetCommsEngineName("EMPTY");
  empty->SetIsDefault(true);
  EXPECT_EQ(ErrorOf([] { DefaultSession(); }),
            "ZovadEzare: The default comms engine has no sessions [no error code]");
  EXPECT_THROW(GetDefaultSessionChecked(), EzeDatabaseError);
}

}  // namespace
}  // namespace ze
