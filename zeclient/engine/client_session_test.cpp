// The client session over a comms engine without a server: server choice, the login loop, the
// server session, and the bytes of the session-level requests.
#include "zeclient/engine/client_session.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/forms/headless_message_boxes.h"
#include "platform/kernel/user.h"
#include "platform/testing/test_support.h"
#include "zeclient/base/le_bytes.h"
#include "zeclient/engine/base_table.h"
#include "zeclient/engine/client_database.h"
#include "zeclient/engine/database_list_table.h"
#include "zeclient/engine/session_testing.h"

namespace ze {
namespace {

using testing::Concat;
using testing::FakeCommsEngine;
using testing::ShortField;
using testing::U32Bytes;

// The alias list as the server sends it: 252-byte rows.
std::vector<uint8_t> AliasRows(const std::vector<std::pair<std::string, std::string>>& aliases) {
  // Each row is a 32-byte alias field (length byte plus 31 characters) followed by a 220-byte path
  // field, 252 bytes in all, and rows follow one another with no count or separator. Two aliases
  // therefore make a 504-byte reply, and the reader can find row boundaries only by this fixed
  // size.
  std::vector<uint8_t> rows;
  for (const auto& [name, path] : aliases) {
    // ShortField pads or cuts to the given width, so every row has the same size whatever the
    // lengths of the name and path.
    const auto row = Concat({ShortField(name, 32), ShortField(path, 220)});
    rows.insert(rows.end(), row.begin(), row.end());
  }
  return rows;
}

// Each test gets its own configuration directory, headless message boxes that record beeps, a fake
// comms engine and a session collection. The settings that persist across the process are put back
// in TearDown.
class ClientSessionTest : public ::testing::Test {
 protected:
  // With an empty file the open finds no configured server and falls to discovery. ConfigureServer
  // overwrites the file for the tests that need a named server.
  void SetUp() override {
    // No server in the configuration unless a test writes one.
    std::ofstream(config_.path() / "registry.ini") << "";
  }
  // These settings are process-wide and outlive each test, so a preset login, notification, engine
  // maker or alias cache left on would change the login and open paths of later tests. The retry
  // count is not reset here; the one test that changes it sets it back itself.
  void TearDown() override {
    SetLoginPreset("", "");
    SetSessionOpenNotification(nullptr);
    SetCommsEngineMaker(nullptr);
    SetAliasListCacheOn(false);
  }

  // Passing the fixture's engine means the session neither makes nor owns an engine, and every
  // request it sends lands in engine_.sent.
  std::unique_ptr<TzeClientSession> NewSession() {
    return std::make_unique<TzeClientSession>(nullptr, &engine_, "C:\\NET", "S1", &sessions_);
  }
  // The open reads ServerName from this section and connects to it directly, with no discovery and
  // no choose-server step.
  void ConfigureServer(const std::string& name) {
    std::ofstream(config_.path() / "registry.ini")
        << "[Software\\RivozEdedi\\ZovadEzare\\Client Configuration]\nServerName=" << name
        << "\n";
  }
  // Aliases answered to 0x102, database ids to 0x105.
  void ServeAliases(const std::vector<std::pair<std::string, std::string>>& aliases) {
    // Every other request, 0x200 included, is answered Ok with an empty reply.
    engine_.answer = [aliases](const FakeCommsEngine::Sent& r, std::vector<uint8_t>& reply) {
      if (r.id == kMsgAliasList) reply = AliasRows(aliases);
      if (r.id == kMsgOpenDatabase) reply = U32Bytes(41);
      return kResultOk;
    };
  }

  testing_support::ScopedConfigDir config_;
  forms::TScopedHeadlessMessageBoxes boxes_;
  FakeCommsEngine engine_;
  TttCollection sessions_;
};

// ----- Login

TEST_F(ClientSessionTest, RefusedLoginsAreRetriedThreeTimesThroughTheLoginEvent) {
  ConfigureServer("SRV@10.0.0.9");
  // A single queued result answers all four connects here, as the connect count below shows.
  engine_.connectResults = {kResultInvalidUserPassword};
  auto session = NewSession();
  int asked = 0;
  session->OnLogin = [&](TzeClientSession&, std::string& user, std::string& password,
                         bool& accepted) {
    ++asked;
    user = "MARIA" + std::to_string(asked);
    password = "pw";
    accepted = true;
  };
  // The first connect is made with the stored empty names, and each of the three retries follows a
  // dialog, giving 3 dialogs and 4 connects. The refusal of the last try is what the open returns.
  EXPECT_EQ(session->ClientSessionOpen(), kResultInvalidUserPassword);
  EXPECT_EQ(asked, 3);
  ASSERT_EQ(engine_.connects.size(), 4u);
  EXPECT_EQ(engine_.connects[0].server, "SRV@10.0.0.9");
  EXPECT_EQ(engine_.connects[0].userName, "");  // the first try is made with empty names
  EXPECT_EQ(engine_.connects[0].password, "");
  EXPECT_EQ(engine_.connects[3].userName, "MARIA3");
  EXPECT_EQ(boxes_.Beeps().size(), 6u);  // before each dialog and after each refused retry
  EXPECT_EQ(session->LastError(), kResultInvalidUserPassword);
}

// Only an invalid user or password reopens the dialog. Any other failure ends the loop at once,
// and a cancelled dialog ends it with the refusal it answered.
TEST_F(ClientSessionTest, LoginLoopOutcomes) {
  struct Case {
    const char* name;
    std::deque<TzeResult> results;
    bool acceptDialog;
    TzeResult expected;
    size_t connects;
    int dialogs;
  };
  // Example from the last case: the refusal opens one dialog, the retry meets a version failure,
  // and that failure is returned after 2 connects.
  const Case cases[] = {
      {"first try accepted", {kResultOk}, true, kResultOk, 1, 0},
      {"second try accepted", {kResultInvalidUserPassword, kResultOk}, true, kResultOk, 2, 1},
      {"dialog cancelled", {kResultInvalidUserPassword}, false, kResultInvalidUserPassword, 1, 1},
      {"other failure ends at once", {kResultServerNotFound}, true, kResultServerNotFound, 1, 0},
      {"retry meets another failure",
       {kResultInvalidUserPassword, kResultServerVersion},
       true,
       kResultServerVersion,
       2,
       1},
  };
  ConfigureServer("SRV");
  for (const Case& c : cases) {
    FakeCommsEngine engine;
    engine.connectResults = c.results;
    // A session built with no network directory, name or collection is still enough to run the
    // open.
    TzeClientSession session(nullptr, &engine, nullptr, nullptr, nullptr);
    int dialogs = 0;
    session.OnLogin = [&](TzeClientSession&, std::string&, std::string&, bool& accepted) {
      ++dialogs;
      accepted = c.acceptDialog;
    };
    EXPECT_EQ(session.ClientSessionOpen(), c.expected) << c.name;
    EXPECT_EQ(engine.connects.size(), c.connects) << c.name;
    EXPECT_EQ(dialogs, c.dialogs) << c.name;
  }
}

TEST_F(ClientSessionTest, RetryShowsWhatWasTypedBeforeAndCutsNamesTo31) {
  ConfigureServer("SRV");
  engine_.connectResults = {kResultInvalidUserPassword};
  // With two retries there are two dialogs: the first shows the empty first-try names, and the
  // second shows what was typed into the first.
  SetLoginRetryCount(2);
  auto session = NewSession();
  std::vector<std::string> shown;
  session->OnLogin = [&](TzeClientSession&, std::string& user, std::string& password,
                         bool& accepted) {
    shown.push_back(user + "/" + password);
    user = std::string(40, 'U');
    password = "secret";
    accepted = true;
  };
  session->ClientSessionOpen();
  // The count is set back before the checks run, since TearDown does not restore it.
  SetLoginRetryCount(3);
  // The 40-character user name was cut to 31 before it was stored, so the second dialog and the
  // last connect both see 31 characters.
  EXPECT_EQ(shown, (std::vector<std::string>{"/", std::string(31, 'U') + "/secret"}));
  EXPECT_EQ(engine_.connects.back().userName, std::string(31, 'U'));
}

TEST_F(ClientSessionTest, PresetLoginConnectsOnceWithoutTheLoop) {
  ConfigureServer("SRV");
  // With a preset login the loop is skipped: there is exactly one connect with the preset names,
  // and no dialog even after a refusal.
  SetLoginPreset("PRESET", "pw");
  engine_.connectResults = {kResultInvalidUserPassword};
  auto session = NewSession();
  bool asked = false;
  session->OnLogin = [&](TzeClientSession&, std::string&, std::string&, bool&) { asked = true; };
  EXPECT_EQ(session->ClientSessionOpen(), kResultInvalidUserPassword);
  ASSERT_EQ(engine_.connects.size(), 1u);
  EXPECT_EQ(engine_.connects[0].userName, "PRESET");
  EXPECT_EQ(engine_.connects[0].password, "pw");
  EXPECT_FALSE(asked);
}

TEST_F(ClientSessionTest, OpenNotificationFramesTheOpen) {
  ConfigureServer("SRV");
  std::vector<std::string> calls;
  SetSessionOpenNotification([&](TzeClientSession&, bool starting, TzeResult result) {
    calls.push_back((starting ? "start " : "end ") + std::to_string(result));
  });
  auto session = NewSession();
  session->ClientSessionOpen();
  // The notification is called with starting true and result 0, then once more with the open's
  // result, here Ok.
  EXPECT_EQ(calls, (std::vector<std::string>{"start 0", "end 0"}));
}

// ----- Server choice

TEST_F(ClientSessionTest, OneServerAnsweringSeveralBroadcastsIsTakenWithoutAChoice) {
  // Discovery may hear the same server several times. Identical names count as one server, so it
  // is taken without asking OnChooseServer.
  engine_.servers = {"SRV@127.0.0.5", "SRV@127.0.0.5", "SRV@127.0.0.5"};
  auto session = NewSession();
  std::vector<bool> finds;
  bool asked = false;
  session->OnFindServers = [&](TzeClientSession&, bool started) { finds.push_back(started); };
  session->OnChooseServer = [&](TzeClientSession&, const std::vector<std::string>&,
                                std::string&, bool&) { asked = true; };
  EXPECT_EQ(session->ClientSessionOpen(), kResultOk);
  EXPECT_FALSE(asked);
  // OnFindServers frames the search with true before it and false after it, and the search waits
  // the engine's discovery time.
  EXPECT_EQ(finds, (std::vector<bool>{true, false}));
  EXPECT_EQ(engine_.lastWait, TzeClientCommsEngine::kDiscoveryTimeWait);
  EXPECT_EQ(engine_.connects.at(0).server, "SRV@127.0.0.5");
  EXPECT_EQ(session->ServerName(), "SRV@127.0.0.5");
}

TEST_F(ClientSessionTest, SeveralServersAreOfferedSortedOnceEach) {
  // The list contains a duplicate name and a second spelling that differs only in letter case.
  engine_.servers = {"ZULU@10.0.0.2", "ALFA@10.0.0.1", "ZULU@10.0.0.2", "alfa@10.0.0.1"};
  auto session = NewSession();
  std::vector<std::string> offered;
  session->OnChooseServer = [&](TzeClientSession&, const std::vector<std::string>& names,
                                std::string& name, bool& chosen) {
    offered = names;
    name = "ZULU@10.0.0.2";
    chosen = true;
  };
  EXPECT_EQ(session->ClientSessionOpen(), kResultOk);
  // The offered list is sorted and holds each name once, comparing letters without case; here the
  // upper-case spelling, met first, is the one kept.
  EXPECT_EQ(offered, (std::vector<std::string>{"ALFA@10.0.0.1", "ZULU@10.0.0.2"}));
  EXPECT_EQ(engine_.connects.at(0).server, "ZULU@10.0.0.2");
}

TEST_F(ClientSessionTest, NoServerNamedFoundOrChosenGives2C0E) {
  struct Case {
    std::vector<std::string> servers;
    bool choose;
  };
  // The first case finds no server at all. In the second several are found but the handler
  // declines, so the name it set is not used.
  for (const Case& c : {Case{{}, true}, Case{{"A@1", "B@2"}, false}}) {
    FakeCommsEngine engine;
    engine.servers = c.servers;
    TzeClientSession session(nullptr, &engine, nullptr, nullptr, nullptr);
    session.OnChooseServer = [&](TzeClientSession&, const std::vector<std::string>&,
                                 std::string& name, bool& chosen) {
      name = "A@1";
      chosen = c.choose;
    };
    EXPECT_EQ(session.ClientSessionOpen(), kResultServerNotFound);
    EXPECT_TRUE(engine.connects.empty());
    // Neither case connects, and the server name stays empty.
    EXPECT_EQ(session.ServerName(), "");
  }
}

TEST_F(ClientSessionTest, ANamedServerIsCalledWithoutSearching) {
  // An 80-character configured name is cut to 63, and it is called without any search.
  ConfigureServer(std::string(80, 'S'));
  auto session = NewSession();
  EXPECT_EQ(session->ClientSessionOpen(), kResultOk);
  EXPECT_EQ(engine_.searches, 0);
  EXPECT_EQ(engine_.connects.at(0).server, std::string(63, 'S'));

  FakeCommsEngine other;
  TzeClientSession named(nullptr, &other, nullptr, nullptr, nullptr);
  // A name set before the open takes the place of the configuration and of discovery.
  named.SetServerName("GIVEN@1.2.3.4");
  EXPECT_EQ(named.ClientSessionOpen(), kResultOk);
  EXPECT_EQ(other.connects.at(0).server, "GIVEN@1.2.3.4");
}

// ----- The server session

TEST_F(ClientSessionTest, AnEngineAlreadyConnectedBeginsAServerSessionAndTheEndClosesIt) {
  // On an engine that is already connected the open skips login and only begins a server session.
  engine_.connected = true;
  engine_.answer = [](const FakeCommsEngine::Sent& r, std::vector<uint8_t>& reply) {
    // The 4-byte reply is read as a little-endian id.
    if (r.id == kMsgBeginSession) reply = U32Bytes(0x01020304);
    return kResultOk;
  };
  {
    auto session = NewSession();
    EXPECT_EQ(session->ClientSessionOpen(), kResultOk);
    EXPECT_TRUE(engine_.connects.empty());
    EXPECT_EQ(session->ServerSessionId(), 0x01020304u);
    ASSERT_EQ(engine_.sent.size(), 1u);
    EXPECT_EQ(engine_.sent[0].id, 0x200u);
    EXPECT_TRUE(engine_.sent[0].body.empty());
  }
  ASSERT_EQ(engine_.sent.size(), 2u);
  EXPECT_EQ(engine_.sent[1].id, 0x201u);
  // Id 0x01020304 goes back out little-endian as 04 03 02 01.
  EXPECT_EQ(engine_.sent[1].body, (std::vector<uint8_t>{0x04, 0x03, 0x02, 0x01}));
}

TEST_F(ClientSessionTest, ARefusedBeginSessionLeavesIdZero) {
  engine_.connected = true;
  engine_.answer = [](const FakeCommsEngine::Sent&, std::vector<uint8_t>&) {
    // Every request is refused, the begin-session request included.
    return TzeResult{0x3C10};
  };
  auto session = NewSession();
  EXPECT_EQ(session->ClientSessionOpen(), 0x3C10);
  EXPECT_EQ(session->ServerSessionId(), 0u);
}

TEST_F(ClientSessionTest, ASessionWithoutAnEngineMakesStartsAndFreesItsOwn) {
  bool destroyed = false;
  FakeCommsEngine* made = nullptr;
  std::string clientName;
  // Because the maker is set, the session uses it when no engine is given, and the test captures
  // the client name and the made engine.
  SetCommsEngineMaker([&](const std::string& name, TzeProtocolClass) {
    clientName = name;
    auto engine = std::make_unique<FakeCommsEngine>();
    engine->destroyed = &destroyed;
    made = engine.get();
    return engine;
  });
  auto session = std::make_unique<TzeClientSession>(nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(session->OwnsEngine());
  EXPECT_EQ(made->startups, 1);
  // The client name passed to the maker is the session's user name, and the session starts the
  // engine once.
  EXPECT_EQ(clientName, session->UserName());
  session.reset();
  EXPECT_TRUE(destroyed);
}

TEST_F(ClientSessionTest, AFailedStartFreesTheSessionAndItsEngine) {
  int made = 0;
  int destroyedCount = 0;
  // Each flag gets its own heap cell, so the pointers handed to the engines stay valid while the
  // vector grows; a vector of bools would move its storage on push_back.
  std::vector<std::unique_ptr<bool>> flags;
  SetCommsEngineMaker([&](const std::string&, TzeProtocolClass) {
    auto engine = std::make_unique<FakeCommsEngine>();
    flags.push_back(std::make_unique<bool>(false));
    engine->destroyed = flags.back().get();
    // The first engine made refuses its connect and every later one accepts, so the first start
    // fails and the second succeeds.
    engine->connectResults = {made++ == 0 ? kResultServerNotFound : kResultOk};
    return engine;
  });
  ConfigureServer("SRV");
  // The non-null sentinel shows that a failed start writes null back rather than leaving the
  // pointer untouched.
  TzeClientSession* session = reinterpret_cast<TzeClientSession*>(1);
  EXPECT_EQ(StartClientSession(nullptr, &sessions_, nullptr, "S", session),
            kResultServerNotFound);
  // The failed session has been removed from the collection and freed, and its engine with it; the
  // one raised flag below belongs to the first engine.
  EXPECT_EQ(session, nullptr);
  EXPECT_EQ(sessions_.Count(), 0);
  for (const auto& flag : flags) destroyedCount += *flag ? 1 : 0;
  EXPECT_EQ(destroyedCount, 1);

  EXPECT_EQ(StartClientSession(nullptr, &sessions_, nullptr, "S", session), kResultOk);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(sessions_.Count(), 1);
  EXPECT_EQ(sessions_.Items(0), session);
  delete session;  // its engine's flag lives in this test
}

TEST_F(ClientSessionTest, UserNameIsTheLoginNameCutTo63) {
  auto session = NewSession();
  // The user name is the platform login name cut to 63 characters.
  EXPECT_EQ(session->UserName(), win::LoginUserName().substr(0, 63));
}

// ----- Requests

TEST_F(ClientSessionTest, AddAliasSendsTheNameAndTheBarePath) {
  struct Case {
    const char* parameters;
    std::string path;
  };
  // The path is taken from after "PATH:", or from the whole text when there is no marker, up to
  // the first ';', with surrounding quotes removed. Example from the third case:
  // "DRIVER=X;PATH:D:\\A" sends "D:\\A".
  const Case cases[] = {
      {"PATH:\"C:\\BREVANT\\CONTABIL\";READONLY=1", "C:\\BREVANT\\CONTABIL"},
      {"C:\\DADOS", "C:\\DADOS"},
      {"DRIVER=X;PATH:D:\\A", "D:\\A"},
      {"path:C:\\LOWER", "path:C:\\LOWER"},  // the marker is matched in its own case only
      {"", ""},
      {nullptr, ""},
  };
  engine_.connected = true;
  auto session = NewSession();
  for (const Case& c : cases) {
    engine_.sent.clear();
    // The 40-character alias is cut to 31, and the driver type and persistence flag do not appear
    // in the body.
    EXPECT_EQ(session->AddAlias(0, std::string(40, 'A').c_str(), "ZE", c.parameters, true), 0);
    ASSERT_EQ(engine_.sent.size(), 1u);
    EXPECT_EQ(engine_.sent[0].id, 0x104u);
    EXPECT_EQ(engine_.sent[0].body,
              Concat({ShortField(std::string(31, 'A'), 32), ShortField(c.path, 220)}))
        << (c.parameters ? c.parameters : "(none)");
  }
}

TEST_F(ClientSessionTest, OpenDatabaseByAliasSendsTheAliasPathIn222Bytes) {
  engine_.connected = true;
  ServeAliases({{"GERAIS", "C:\\BREVANT\\CONTABIL\\GERAIS"}, {"OUTRO", "C:\\X"}});
  auto session = NewSession();
  TttBaseDatabase* database = nullptr;
  // The alias is found whatever its letter case; read-write (0) and shared (0) send 1 and 1.
  ASSERT_EQ(session->OpenDatabase("gerais", nullptr, 0, 0, nullptr, 0, {}, {}, database), 0);
  ASSERT_NE(database, nullptr);
  // The body is a 220-byte path field followed by an open-mode byte and a share-mode byte, 222
  // bytes in all.
  const auto opens = engine_.SentWith(0x105);
  ASSERT_EQ(opens.size(), 1u);
  std::vector<uint8_t> expected(222, 0);
  const std::string path = "C:\\BREVANT\\CONTABIL\\GERAIS";
  expected[0] = static_cast<uint8_t>(path.size());
  std::copy(path.begin(), path.end(), expected.begin() + 1);
  expected[220] = 1;
  expected[221] = 1;
  EXPECT_EQ(opens[0].body, expected);
  auto* client = dynamic_cast<TZEClientDatabase*>(database);
  ASSERT_NE(client, nullptr);
  // The 4-byte reply to 0x105, here 41, becomes the database's server id; 0x101 later sends it
  // back.
  EXPECT_EQ(client->ServerDatabaseId(), 41);
  // The alias row's own type is kept when opening.
  EXPECT_EQ(client->GetDbType(), "DorodUzu");
  EXPECT_EQ(GetZText(client->GetDBDesc(), 0, 32), "GERAIS");
  EXPECT_EQ(session->Databases().Count(), 1);
}

TEST_F(ClientSessionTest, ModesMapToTheirBytes) {
  engine_.connected = true;
  ServeAliases({});
  auto session = NewSession();
  struct Case {
    uint32_t openMode, shareMode;
    uint8_t openByte, shareByte;
  };
  // Only mode 0 maps to byte 1; any other value, such as 7 or 9, maps to 0. Open mode and share
  // mode are mapped on their own, so mixed cases check each byte independently.
  for (const Case c : {Case{0, 0, 1, 1}, Case{1, 1, 0, 0}, Case{7, 0, 0, 1}, Case{0, 9, 1, 0}}) {
    engine_.sent.clear();
    TttBaseDatabase* database = nullptr;
    ASSERT_EQ(session->OpenDatabase("C:\\DATA", nullptr, c.openMode, c.shareMode, nullptr, 0, {},
                                    {}, database),
              0);
    const auto body = engine_.SentWith(0x105).at(0).body;
    EXPECT_EQ(body[220], c.openByte);
    EXPECT_EQ(body[221], c.shareByte);
  }
}

TEST_F(ClientSessionTest, APathIsADatabaseWithoutAskingForAliases) {
  engine_.connected = true;
  ServeAliases({});
  auto session = NewSession();
  TttBaseDatabase* database = nullptr;
  ASSERT_EQ(session->OpenDatabase("C:\\DATA", nullptr, 0, 0, nullptr, 0, {}, {}, database), 0);
  // A name that is a path goes out as it is, so the alias list is never requested.
  EXPECT_TRUE(engine_.SentWith(0x102).empty());
  // The two mode bytes are 1 and 1 because both modes are 0.
  EXPECT_EQ(engine_.SentWith(0x105).at(0).body,
            Concat({ShortField("C:\\DATA", 220), {1, 1}}));
}

TEST_F(ClientSessionTest, AnUnknownNameSendsAnEmptyPathForTheServerToRefuse) {
  engine_.connected = true;
  engine_.answer = [](const FakeCommsEngine::Sent& r, std::vector<uint8_t>& reply) {
    if (r.id == kMsgOpenDatabase) return TzeResult{0x3C21};
    reply = AliasRows({{"GERAIS", "C:\\G"}});
    return kResultOk;
  };
  auto session = NewSession();
  TttBaseDatabase* database = reinterpret_cast<TttBaseDatabase*>(1);
  EXPECT_EQ(session->OpenDatabase("NOPE", nullptr, 0, 0, nullptr, 0, {}, {}, database), 0x3C21);
  EXPECT_EQ(database, nullptr);
  EXPECT_EQ(session->Databases().Count(), 0);  // a refused database leaves nothing behind
  // A name matching no alias still sends 0x105, with an empty path field. The server's refusal is
  // returned, the output pointer is cleared, and the database is freed.
  EXPECT_EQ(engine_.SentWith(0x105).at(0).body, Concat({ShortField("", 220), {1, 1}}));
}

TEST_F(ClientSessionTest, AnAliasListThatCouldNotBeReadIsTheAnswerNotAnUnknownName) {
  engine_.connected = true;
  auto session = NewSession();
  // Both a lost connection and another failure code on 0x102 take the same path.
  for (const TzeResult failure : {kResultConnectionLost, TzeResult{0x3C09}}) {
    SCOPED_TRACE(failure);
    engine_.answer = [failure](const FakeCommsEngine::Sent& r, std::vector<uint8_t>&) {
      return r.id == kMsgAliasList ? failure : kResultOk;
    };
    std::vector<uint8_t> desc(kDbDescSize, 0xAA);
    EXPECT_EQ(session->GetDatabaseDesc("GERAIS", desc), failure);
    // The description is zeroed before the failure is returned, so the 0xAA filler shows nothing
    // stale is left behind.
    EXPECT_EQ(desc, std::vector<uint8_t>(kDbDescSize, 0));
    TttBaseDatabase* database = nullptr;
    EXPECT_EQ(session->OpenDatabase("GERAIS", nullptr, 0, 0, nullptr, 0, {}, {}, database),
              failure);
    EXPECT_EQ(database, nullptr);
    // The failure stops the open before it can send an empty path; only an alias list that was
    // read and had no match leads to that.
    EXPECT_TRUE(engine_.SentWith(kMsgOpenDatabase).empty());  // no open by an empty path
  }
}

TEST_F(ClientSessionTest, TheZePathOptionReplacesThePathSent) {
  engine_.connected = true;
  ServeAliases({{"GERAIS", "C:\\G"}});
  auto session = NewSession();
  // One option descriptor (62 bytes): name at 2, value offset at 42, value length at 44.
  std::vector<uint8_t> descs(62, 0);
  const std::string name = "zePath";
  std::copy(name.begin(), name.end(), descs.begin() + 2);
  // The value offset 3 points past the three filler bytes put at the start of the values.
  StoreU16(descs.data() + 42, 3);
  StoreU16(descs.data() + 44, 20);
  // The filler bytes come before the path, so a value read from offset 0 would not match the
  // expected body.
  std::vector<uint8_t> values(3, 0xEE);
  const std::string other = "D:\\OTHER";
  values.insert(values.end(), other.begin(), other.end());
  values.push_back(0);
  TttBaseDatabase* database = nullptr;
  ASSERT_EQ(session->OpenDatabase("GERAIS", nullptr, 0, 0, nullptr, 1, descs, values, database),
            0);
  EXPECT_EQ(engine_.SentWith(0x105).at(0).body, Concat({ShortField("D:\\OTHER", 220), {1, 1}}));
  // The option's path replaces the alias's path in the request and in the database's physical
  // path.
  EXPECT_EQ(static_cast<TZEClientDatabase*>(database)->GetPhysicalPath(), "D:\\OTHER");
}

TEST_F(ClientSessionTest, OpenDatabaseWhileNotConnectedSendsNothing) {
  auto session = NewSession();
  TttBaseDatabase* database = nullptr;
  // When the engine is not connected the open returns an invalid handle at once, with nothing sent
  // and no database kept.
  EXPECT_EQ(session->OpenDatabase("C:\\DATA", nullptr, 0, 0, nullptr, 0, {}, {}, database),
            kResultInvalidHandle);
  EXPECT_EQ(database, nullptr);
  EXPECT_TRUE(engine_.sent.empty());
  EXPECT_EQ(session->Databases().Count(), 0);
}

TEST_F(ClientSessionTest, CloseDatabaseSendsItsIdAndFreesIt) {
  engine_.connected = true;
  ServeAliases({});
  auto session = NewSession();
  TttBaseDatabase* database = nullptr;
  ASSERT_EQ(session->OpenDatabase("C:\\DATA", nullptr, 0, 0, nullptr, 0, {}, {}, database), 0);
  EXPECT_EQ(session->CloseDatabase(database), 0);
  EXPECT_EQ(database, nullptr);
  EXPECT_EQ(session->Databases().Count(), 0);
  // The close body is the server database id as 4 little-endian bytes.
  EXPECT_EQ(engine_.SentWith(0x101).at(0).body, U32Bytes(41));

  TttBaseDatabase* none = nullptr;
  // A null database is refused with an invalid handle, and nothing is sent.
  EXPECT_EQ(session->CloseDatabase(none), kResultInvalidHandle);
}

TEST_F(ClientSessionTest, CloseDatabaseOutcomes) {
  struct Case {
    const char* name;
    TzeResult answer;
    bool freed;
  };
  // A lost connection or a missing server leaves nothing to close on the server, so the database
  // is freed. A server refusal keeps it and the caller's pointer.
  const Case cases[] = {
      {"lost connection", kResultConnectionLost, true},
      {"not connected", kResultServerNotFound, true},
      {"server refuses", 0x3C30, false},
  };
  engine_.connected = true;
  auto session = NewSession();
  for (const Case& c : cases) {
    // ServeAliases runs again each time because the previous case replaced the answer callback,
    // and the open needs a database id.
    ServeAliases({});
    TttBaseDatabase* database = nullptr;
    ASSERT_EQ(session->OpenDatabase("C:\\DATA", nullptr, 0, 0, nullptr, 0, {}, {}, database), 0);
    engine_.answer = [&](const FakeCommsEngine::Sent&, std::vector<uint8_t>&) {
      return c.answer;
    };
    EXPECT_EQ(session->CloseDatabase(database), c.answer) << c.name;
    EXPECT_EQ(database == nullptr, c.freed) << c.name;
    EXPECT_EQ(session->Databases().Count(), c.freed ? 0 : 1) << c.name;
    // Clearing the list lets each case count from zero, including after the case that kept its
    // database.
    session->Databases().Clear();
  }
  // The answer lambda refers to the loop variable, which is gone by now. Resetting it matters
  // because the session's destructor at the end of the test still sends 0x201 through the engine.
  engine_.answer = nullptr;
}

TEST_F(ClientSessionTest, ADatabaseNeverOpenedOnTheServerIsNotClosed) {
  auto session = NewSession();
  // The database is built directly and never through OpenDatabase, so the server never opened it.
  TttBaseDatabase* database = new TZEClientDatabase(session.get(), &engine_, {}, {}, 0, nullptr,
                                                    0, 0, nullptr, &session->Databases());
  EXPECT_EQ(session->CloseDatabase(database), kResultInvalidHandle);
  EXPECT_NE(database, nullptr);
  EXPECT_TRUE(engine_.sent.empty());
}

TEST_F(ClientSessionTest, GetErrorStringGivesTheCodesText) {
  auto session = NewSession();
  char text[kBdeErrorTextSize];
  EXPECT_EQ(session->GetErrorString(0x2728, text), 0);
  EXPECT_STREQ(text, "Table does not exist.");
  // A null buffer is refused as an invalid parameter instead of being written to.
  EXPECT_EQ(session->GetErrorString(0x2728, nullptr), kResultInvalidParameter);
}

TEST_F(ClientSessionTest, WithoutACommsEngineRequestsAnswer2C07) {
  // The maker returns none, so the session is left with no comms engine.
  SetCommsEngineMaker([](const std::string&, TzeProtocolClass) { return nullptr; });
  TzeClientSession session(nullptr, nullptr, nullptr, nullptr, nullptr);
  // With no engine every request answers kResultUnknownNetworkError, and the list cursor stays
  // null.
  EXPECT_EQ(session.SendRequest(0x200, nullptr, 0, false, nullptr, 0, false),
            kResultUnknownNetworkError);
  TttBaseTable* list = nullptr;
  EXPECT_EQ(session.OpenDatabaseList(list), kResultUnknownNetworkError);
  EXPECT_EQ(list, nullptr);
}

// ----- The alias list

TEST_F(ClientSessionTest, AliasListRows) {
  engine_.connected = true;
  const std::string longPath = "C:\\" + std::string(40, 'P');
  ServeAliases({{"GERAIS", longPath}, {"B", "C:\\B"}});
  auto session = NewSession();
  TttBaseTable* list = nullptr;
  ASSERT_EQ(session->OpenDatabaseList(list), 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetTableName(), "DBList");
  // An open list cursor is registered with the session until it is deleted.
  EXPECT_EQ(session->ListCursors().Count(), 1);
  std::vector<uint8_t> row(kDbDescSize, 0xAA);
  uint8_t props[8];
  std::memset(props, 0xAA, sizeof props);
  ASSERT_EQ(list->GetNextRecord(kNoLock, row.data(), props), 0);
  // The second field holds the path cut to 31 characters, while the third holds the whole path.
  EXPECT_EQ(ReadDbDesc(row), (DBDesc{"GERAIS", longPath.substr(0, 31), longPath, "DorodUzu"}));
  // Only the first four property bytes are written, set to zero; byte 4 keeps its filler.
  EXPECT_EQ(LoadU32(props), 0u);
  EXPECT_EQ(props[4], 0xAA);
  EXPECT_EQ(list->GetNextRecord(kNoLock, nullptr, nullptr), 0);  // passes over B
  EXPECT_EQ(list->GetNextRecord(kNoLock, row.data(), nullptr), kResultEof);
  EXPECT_EQ(list->CloseCursor(), 0);
  // A second close finds the cursor already closed and returns an invalid handle.
  EXPECT_EQ(list->CloseCursor(), kResultInvalidHandle);
  delete list;
  // Deleting the cursor removes it from the session's list.
  EXPECT_EQ(session->ListCursors().Count(), 0);
}

TEST_F(ClientSessionTest, AliasListEdges) {
  engine_.connected = true;
  auto session = NewSession();
  // No aliases: opens, and the first read is the end.
  ServeAliases({});
  TttBaseTable* list = nullptr;
  ASSERT_EQ(session->OpenDatabaseList(list), 0);
  std::vector<uint8_t> row(kDbDescSize);
  EXPECT_EQ(list->GetNextRecord(kNoLock, row.data(), nullptr), kResultEof);
  delete list;
  // A short last row is the end too.
  engine_.answer = [](const FakeCommsEngine::Sent&, std::vector<uint8_t>& reply) {
    reply = AliasRows({{"A", "C:\\A"}});
    // The 100 extra bytes are less than a 252-byte row, so reading stops after the one full row.
    reply.resize(reply.size() + 100, 0);
    return kResultOk;
  };
  ASSERT_EQ(session->OpenDatabaseList(list), 0);
  EXPECT_EQ(list->GetNextRecord(kNoLock, row.data(), nullptr), 0);
  EXPECT_EQ(list->GetNextRecord(kNoLock, row.data(), nullptr), kResultEof);
  delete list;
  // A refused list leaves no cursor.
  engine_.answer = [](const FakeCommsEngine::Sent&, std::vector<uint8_t>&) {
    return TzeResult{0x3C40};
  };
  // A refused list returns the server's code, leaves the pointer null and registers no cursor.
  EXPECT_EQ(session->OpenDatabaseList(list), 0x3C40);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(session->ListCursors().Count(), 0);
}

TEST_F(ClientSessionTest, TheAliasCacheServesTheFirstListWhileOn) {
  engine_.connected = true;
  ServeAliases({{"ONE", "C:\\1"}});
  auto session = NewSession();
  std::vector<uint8_t> desc(kDbDescSize);
  SetAliasListCacheOn(true);
  EXPECT_EQ(session->GetDatabaseDesc("ONE", desc), 0);
  ServeAliases({{"TWO", "C:\\2"}});
  // While the cache is on, the first list read is reused: ONE is still found although the server
  // now serves only TWO, and just one 0x102 has been sent.
  EXPECT_EQ(session->GetDatabaseDesc("ONE", desc), 0);  // from the cache
  EXPECT_EQ(engine_.SentWith(0x102).size(), 1u);
  SetAliasListCacheOn(false);
  // Once the cache is off each call asks the server again, so ONE is no longer known and the count
  // of 0x102 requests reaches 3.
  EXPECT_EQ(session->GetDatabaseDesc("ONE", desc), kResultUnknownDatabase);
  EXPECT_EQ(session->GetDatabaseDesc("TWO", desc), 0);
  EXPECT_EQ(engine_.SentWith(0x102).size(), 3u);
}

TEST_F(ClientSessionTest, GetDatabaseDescOfAnAliasIsStandardAndUnknownIsRefused) {
  engine_.connected = true;
  ServeAliases({{"GERAIS", "C:\\G"}});
  auto session = NewSession();
  std::vector<uint8_t> desc(kDbDescSize, 0xAA);
  // The lookup ignores letter case, and the description keeps the alias's own spelling.
  EXPECT_EQ(session->GetDatabaseDesc("Gerais", desc), 0);
  // Here the type is STANDARD, unlike the opened database, which keeps the row's own type.
  EXPECT_EQ(ReadDbDesc(desc), (DBDesc{"GERAIS", "C:\\G", "C:\\G", "STANDARD"}));
  EXPECT_EQ(session->GetDatabaseDesc("NONE", desc), kResultUnknownDatabase);
  // An unknown name zeroes the whole description before the refusal is returned.
  EXPECT_EQ(desc, std::vector<uint8_t>(kDbDescSize, 0));
}

}  // namespace
}  // namespace ze
