// The dataset components of this process while the stand-in server in another is killed, as a
// crash would, and started again: a table whose database the server could not be asked about
// raises the connection's error; what was kept open comes back on a new connection within two
// tries; a second session of the same engine notices that its connection went; and nothing opened
// on the old connection goes out on the new one (told by the connection each request went on).
// A server lost at the login check, a reset met while a request is sent and a handle whose
// connection went all say the connection was lost, never a wrong password, a transport exception
// or a server that could not be reached.
// Each test has its own loopback address, configuration directories and drive.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/lost_server_e2e_fixture.h"
#include "zeclient/base/data_dictionary.h"
#include "zeclient/base/result_codes.h"
#include "zeclient/components/database_error.h"
#include "zeclient/engine/client_database.h"
#include "zeclient/transport/packet.h"
#include "zeclient/transport/winsock_access.h"
#include "zeclient/transport/winsock_connection.h"

namespace {

// What the ends of a session, a database and a cursor send; none may carry an old id on a new
// connection.
constexpr uint32_t kEndSession = 0x201;
constexpr uint32_t kCloseDatabase = 0x101;
constexpr uint32_t kCloseCursor = 0x702;

class LostServerE2E : public e2e::LostServerFixture {
 protected:
  // The connection the requests go on now (the last one sent).
  uint32_t LastConnection() const { return requests_.empty() ? 0 : requests_.back().connection; }
  // The ids of the requests sent on a connection, in order.
  std::vector<uint32_t> SentOn(uint32_t connection) const {
    std::vector<uint32_t> ids;
    for (const auto& r : requests_) {
      if (r.connection == connection) ids.push_back(r.id);
    }
    return ids;
  }
  // An end of something (a session, a database, a cursor) sent on the connection.
  bool EndsSentOn(uint32_t connection) const {
    for (uint32_t id : SentOn(connection)) {
      if (id == kEndSession || id == kCloseDatabase || id == kCloseCursor) return true;
    }
    return false;
  }
};

using e2e::ExpectConnectionError;
using e2e::ExpectLost;
using e2e::TriesUntilItWorks;

TEST_F(LostServerE2E, ATableOnAnAliasWhileTheServerIsGoneRaisesTheConnectionsError) {
  // A second alias, of which no database is made before the first case.
  testServer_.WriteAliases(std::string(kAlias) +
                           "=C:\\DADOS\\GERAIS\nZWN_OUTRA=C:\\DADOS\\GERAIS\n");
  auto server = Start("127.77.61.1");
  CreateAccounts();
  ze::TzeSession& session = ze::DefaultSession();
  // Where the table's database stands when the server goes, one case after the other.
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      // Whether the name is an alias is asked of the server.
      {"the session open, no database of the alias yet", [&] { session.Open(); }},
      // The database the first case made for the alias stays in the session, closed.
      {"a database of the alias made and closed", [] {}},
      {"the session closed", [&] { session.Close(); }},
  };
  for (const auto& [what, prepare] : cases) {
    SCOPED_TRACE(what);
    prepare();
    Crash(server);
    auto table = Table("Contas", "CONTAS");
    table->SetDatabaseName("ZWN_OUTRA");
    try {
      table->Open();
      ADD_FAILURE() << "opened without a server";
    } catch (const ze::EzeDatabaseError& e) {
      ExpectConnectionError(e);
    }
    EXPECT_FALSE(table->Active());
    EXPECT_EQ(table->DatabaseUses(), 0);
    // Once the server is back, the same table opens, on the first or the second try.
    Restart(server);
    EXPECT_LE(TriesUntilItWorks([&] { table->Open(); }, 2), 2);
    EXPECT_EQ(table->FieldByName("CODIGO")->AsString(), "1.1");
    table->Close();
  }
}

TEST_F(LostServerE2E, AKeptDatabaseComesBackOnANewConnectionWithinTwoTries) {
  auto server = Start("127.77.61.2");
  CreateAccounts();
  auto database = std::make_unique<ze::TzeDatabase>();
  database->SetDatabaseName("CONTABIL");
  database->SetAliasName(kAlias);
  database->Open();
  int made = 0;
  // Its next use, whatever it is.
  const std::vector<std::pair<const char*, std::function<void()>>> uses = {
      {"a table opened on it",
       [&] {
         auto table = Table("Contas", "CONTAS");
         table->SetDatabaseName("CONTABIL");
         table->Open();
         EXPECT_EQ(table->FieldByName("CODIGO")->AsString(), "1.1");
       }},
      {"a request through its handle",
       [&] {
         ze::TzeDataDictionary dictionary;
         dictionary.AddField("NOME", "", 48, 20, 0, false);
         const std::string name = "NOVA" + std::to_string(made);
         ze::RaiseIfError(ze::ClientDatabaseCreateTable(database->GetDatabaseHandle(), true,
                                                        name.c_str(), dictionary));
         ++made;
       }},
  };
  for (const auto& [what, use] : uses) {
    SCOPED_TRACE(what);
    const uint32_t old = LastConnection();
    Crash(server);
    Restart(server);
    EXPECT_LE(TriesUntilItWorks(use, 2), 2);
    EXPECT_TRUE(database->Connected());
    // Opened again on the new connection; the old database's end never went there.
    const uint32_t renewed = LastConnection();
    EXPECT_GT(renewed, old);
    const std::vector<uint32_t> sent = SentOn(renewed);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 0x105u), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), kCloseDatabase), 0);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), kEndSession), 0);
    EXPECT_TRUE(server->WaitForLog("user \"PRADEL\" logged in"));
  }
  EXPECT_TRUE(std::filesystem::exists(drive_.path() / "DADOS" / "GERAIS" / "NOVA0.ZED"));
}

TEST_F(LostServerE2E, ASecondSessionOfTheEngineNoticesAndItsOldIdsStayOffTheNewConnection) {
  auto server = Start("127.77.61.3");
  CreateAccounts();
  // Two sessions on the "[automatic]" engine, each with a database kept open: one connection.
  ze::TzeSession& first = ze::DefaultSession();
  auto second = std::make_unique<ze::TzeSession>();
  second->SetSessionName("SEGUNDA");
  second->GetCommsEngine();  // into the engine's list, where its database finds it
  auto databases = std::vector<std::unique_ptr<ze::TzeDatabase>>();
  for (const char* session : {"[automatic]", "SEGUNDA"}) {
    auto& database = databases.emplace_back(std::make_unique<ze::TzeDatabase>());
    database->SetSessionName(session);
    database->SetDatabaseName(std::string("CONTABIL_") + (session[0] == '[' ? "1" : "2"));
    database->SetAliasName(kAlias);
    database->Open();
  }
  const uint32_t old = LastConnection();
  ASSERT_NE(first.ClientSessionIfOpen()->CommsEngine(), nullptr);
  EXPECT_EQ(first.ClientSessionIfOpen()->CommsEngine(),
            second->ClientSessionIfOpen()->CommsEngine());

  Crash(server);
  Restart(server);
  // The first session's next use logs in again.
  auto firstTable = Table("Contas1", "CONTAS");
  firstTable->SetDatabaseName("CONTABIL_1");
  EXPECT_LE(TriesUntilItWorks([&] { firstTable->Open(); }, 2), 2);
  const uint32_t renewed = LastConnection();
  ASSERT_GT(renewed, old);
  EXPECT_FALSE(first.ConnectionLost());
  // The engine is connected again, but not on the second session's connection: it knows, and
  // its database comes back at once, in a server session of its own.
  EXPECT_TRUE(second->ConnectionLost());
  EXPECT_NE(databases[1]->GetDatabaseHandle(), nullptr);
  EXPECT_FALSE(second->ConnectionLost());
  auto secondTable = Table("Contas2", "CONTAS");
  secondTable->SetSessionName("SEGUNDA");
  secondTable->SetDatabaseName("CONTABIL_2");
  secondTable->Open();
  EXPECT_EQ(secondTable->FieldByName("CODIGO")->AsString(), "1.1");

  const std::vector<uint32_t> sent = SentOn(renewed);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), 0x200u), 1) << "the second's server session";
  EXPECT_EQ(std::count(sent.begin(), sent.end(), 0x105u), 2);
  EXPECT_FALSE(EndsSentOn(renewed));
}

// A table open when the server went keeps no place on the new server: it fails with the
// connection's error until it is closed and opened again, and its cursor's end does not go out on
// the new connection.
TEST_F(LostServerE2E, ATableOpenAcrossTheLossFailsInWordsAndOpensAgain) {
  auto server = Start("127.77.61.4");
  CreateAccounts();
  auto table = Table("Contas", "CONTAS");
  table->Open();
  auto other = Table("Outra", "CONTAS");
  Crash(server);
  Restart(server);
  // The database comes back for another table...
  EXPECT_LE(TriesUntilItWorks([&] { other->Open(); }, 2), 2);
  const uint32_t renewed = LastConnection();
  // ...while the one that was open says what happened.
  try {
    table->Edit();
    ADD_FAILURE() << "a cursor of the old connection answered";
  } catch (const ze::EzeDatabaseError& e) {
    EXPECT_EQ(e.ErrorCode(), ze::kResultConnectionLost) << e.what();
  }
  table->Close();
  EXPECT_FALSE(EndsSentOn(renewed));
  table->Open();
  EXPECT_EQ(table->FieldByName("CODIGO")->AsString(), "1.1");
  EXPECT_EQ(LastConnection(), renewed);
}

// The server killed between the login request and the login check, after a wrong password was
// refused as one: the session answers the lost connection in words, and the password is not asked
// for again. The server that hangs up on a check it cannot read is still there; a dead one is not.
TEST_F(LostServerE2E, AServerLostAtTheLoginCheckIsTheLostConnectionNotAWrongPassword) {
  auto server = Start("127.77.63.1");
  ze::SetLoginPreset("", "");
  ze::TzeSession& session = ze::DefaultSession();
  const std::vector<std::string> passwords = {"wrong", kPassword, kPassword};
  size_t asked = 0;
  session.OnLogin = [&](ze::TzeClientSession&, std::string& user, std::string& password,
                        bool& accepted) {
    user = kUser;
    password = passwords.at(std::min(asked++, passwords.size() - 1));
    accepted = true;
  };
  int checks = 0;
  interceptor_ = [&](const e2e::RecordingEngine::SentRequest& request) {
    if (request.id == ze::MsgLoginCheck && ++checks == 2) Crash(server);
    return std::optional<ze::TzeResult>();
  };
  ExpectLost([&] { session.Open(); });
  EXPECT_EQ(asked, 2u) << "asked again after the server went";
  EXPECT_EQ(checks, 2);

  // Once the server is back, the right password logs in.
  interceptor_ = nullptr;
  Restart(server);
  session.Open();
  EXPECT_TRUE(session.Active());
  EXPECT_TRUE(server->WaitForLog("user \"PRADEL\" logged in"));
}

// The host of a server that died answers what reaches its port with a reset. Sends a keep-alive
// straight on the engine's socket, past the transport, and waits until the reset is there without
// pumping: the engine has not heard of it, and its next send meets it.
bool AwaitReset(ze::TzeClientCommsEngine& engine) {
  auto* connection = static_cast<ze::TzeWinsockConnection*>(
      engine.Transport().FindConnection(engine.ConnectionId()));
  if (connection == nullptr) return false;
  const ze::TzeSocket socket = connection->Socket();
  const char keepAlive[4] = {static_cast<char>(ze::MsgKeepAlive), 0, 0, 0};
  if (ze::Ws().send(socket, keepAlive, sizeof keepAlive, 0) == win::SOCKET_ERROR) return true;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < limit) {
    int error = 0;
    int length = sizeof error;
    ze::Ws().getsockopt(socket, win::SOL_SOCKET, win::SO_ERROR, reinterpret_cast<char*>(&error),
                        &length);
    if (error != 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// A server killed as a reconnect sends its login, the reset there before the login goes: the
// table's open raises the lost connection in the library's words, not the transport's exception,
// and the table opens once the server is back.
TEST_F(LostServerE2E, AResetMetWhileAReconnectSendsIsTheLostConnection) {
  auto server = Start("127.77.63.2");
  CreateAccounts();
  Crash(server);
  ASSERT_TRUE(e2e::NoticeTheLoss(*engine_));
  Restart(server);
  bool reset = false;
  interceptor_ = [&](const e2e::RecordingEngine::SentRequest& request) {
    if (request.id == ze::MsgLogin && server) {
      Crash(server);
      reset = AwaitReset(*engine_);
    }
    return std::optional<ze::TzeResult>();
  };
  auto table = Table("Contas", "CONTAS");
  ExpectLost([&] { table->Open(); });
  ASSERT_TRUE(reset) << "the reset never came";
  interceptor_ = nullptr;
  Restart(server);
  EXPECT_LE(TriesUntilItWorks([&] { table->Open(); }, 2), 2);
  EXPECT_EQ(table->FieldByName("CODIGO")->AsString(), "1.1");
}

// A table open when the server went, first used once the server is back and before anything has
// called it again: nothing tried the server, the table's connection was lost; nothing is sent.
TEST_F(LostServerE2E, ATableWhoseConnectionWentWhileNothingCalledAgainSaysItWasLost) {
  auto server = Start("127.77.63.3");
  CreateAccounts();
  auto table = Table("Contas", "CONTAS");
  table->Open();
  Crash(server);
  ASSERT_TRUE(e2e::NoticeTheLoss(*engine_));
  Restart(server);
  const size_t sent = requests_.size();
  const std::vector<std::pair<const char*, std::function<void()>>> uses = {
      {"an edit", [&] { table->Edit(); }},
      {"the record count", [&] { table->RecordCount(); }},
  };
  for (const auto& [what, use] : uses) {
    SCOPED_TRACE(what);
    ExpectLost(use);
  }
  EXPECT_EQ(requests_.size(), sent);
  EXPECT_FALSE(engine_->IsConnected());
  table->Close();
  EXPECT_LE(TriesUntilItWorks([&] { table->Open(); }, 2), 2);
  EXPECT_EQ(table->FieldByName("CODIGO")->AsString(), "1.1");
}

}  // namespace
