// The client's comms engine in this process against the stand-in server in another, over TCP
// loopback. Each test has its own loopback address, server settings and client settings.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/stream.h"
#include "platform/testing/test_support.h"
#include "server/password_hash.h"
#include "server/test_requests.h"
#include "tests/e2e_support.h"
#include "tests/server_process.h"
#include "zeclient/base/result_codes.h"
#include "zeclient/transport/client_comms_engine.h"
#include "zeclient/transport/keep_alive.h"
#include "zeclient/transport/tcpip_protocol.h"

namespace {

using e2e::Echo;
using e2e::ServerProcess;

constexpr char kUser[] = "MARIA";
constexpr char kPassword[] = "s3nha";

class WireE2E : public ::testing::Test {
 protected:
  void SetUp() override { signal(SIGPIPE, SIG_IGN); }
  void TearDown() override { ze::ResetKeepAliveSettings(); }

  // Client and server settings for one loopback address; the client sends its discovery there.
  void UseAddress(const std::string& address) {
    address_ = address;
    std::ofstream(clientConfig_.path() / "platform.ini")
        << "[TCP/IP]\nLocalAddress=" << address << "\nDiscoveryBroadcast=" << address << "\n";
    std::ofstream(serverConfig_ / "server.ini")
        << "[Server]\nName=E2ESERVER\nAddress=" << address << "\nTransports=TCP/IP\n"
        << "[Users]\n" << kUser << "=" << zesrv::FormatPasswordHash(kPassword) << "\n";
  }

  std::unique_ptr<ServerProcess> StartServer(const std::vector<std::string>& switches = {}) {
    return e2e::StartServer(serverConfig_.str(), switches);
  }

  std::unique_ptr<ze::TzeClientCommsEngine> NewClient() {
    auto engine = std::make_unique<ze::TzeClientCommsEngine>(
        "E2ECLIENT", std::make_unique<ze::TzeTCPIPProtocol>("E2ECLIENT", false));
    engine->Startup();
    return engine;
  }

  std::string ServerText() const { return "E2ESERVER@" + address_; }

  testing_support::ScopedConfigDir clientConfig_;
  testing_support::TempDir serverConfig_;
  std::string address_;
};

TEST_F(WireE2E, DiscoveryFindsTheServerAtAnAddressItCanCall) {
  UseAddress("127.77.2.1");
  auto server = StartServer();
  auto client = NewClient();
  std::vector<std::string> servers;
  client->GetServerNames(servers);
  ASSERT_FALSE(servers.empty());
  for (const std::string& found : servers) EXPECT_EQ(found, ServerText());
  EXPECT_EQ(client->Connect(servers.front(), kUser, kPassword), 0);
  EXPECT_EQ(client->ServerName(), "E2ESERVER");
}

TEST_F(WireE2E, LoginWithPasswordMixOpensAScrambledSession) {
  UseAddress("127.77.2.2");
  auto server = StartServer({"--test-requests"});
  auto client = NewClient();
  ASSERT_EQ(client->Connect(ServerText(), kUser, kPassword), 0);
  EXPECT_NE(client->ClientId(), 0u);
  std::vector<uint8_t> reply;
  const std::vector<uint8_t> data = zesrv::TestPattern(5000);
  ASSERT_EQ(Echo(*client, data, reply), 0);
  EXPECT_EQ(reply, data);
  client->Disconnect();
  EXPECT_FALSE(client->IsConnected());
}

TEST_F(WireE2E, LoginWithoutPasswordMixUsesTheSeedAlone) {
  UseAddress("127.77.2.3");
  auto server = StartServer({"--test-requests", "--no-password-mix"});
  auto client = NewClient();
  ASSERT_EQ(client->Connect(ServerText(), kUser, kPassword), 0);
  std::vector<uint8_t> reply;
  const std::vector<uint8_t> data = zesrv::TestPattern(300);
  ASSERT_EQ(Echo(*client, data, reply), 0);
  EXPECT_EQ(reply, data);
}

TEST_F(WireE2E, WrongPasswordOrUserIsRefusedAndTheClientMayAskAgain) {
  UseAddress("127.77.2.4");
  auto server = StartServer();
  auto client = NewClient();
  EXPECT_EQ(client->Connect(ServerText(), kUser, "wrong"), ze::kResultInvalidUserPassword);
  EXPECT_EQ(client->Connect(ServerText(), "NOBODY", kPassword), ze::kResultInvalidUserPassword);
  EXPECT_FALSE(client->IsConnected());
  EXPECT_EQ(client->Connect(ServerText(), kUser, kPassword), 0);
}

TEST_F(WireE2E, ServerVersionBelow15600IsRefused) {
  UseAddress("127.77.2.5");
  auto server = StartServer({"--version", "15599"});
  auto client = NewClient();
  EXPECT_EQ(client->Connect(ServerText(), kUser, kPassword), ze::kResultServerVersion);
  EXPECT_FALSE(client->IsConnected());
}

TEST_F(WireE2E, LongRequestAndLongReplyArriveWhole) {
  UseAddress("127.77.2.6");
  auto server = StartServer({"--test-requests", "--packet-size", "4000"});
  auto client = NewClient();
  ASSERT_EQ(client->Connect(ServerText(), kUser, kPassword), 0);

  // 60 000 bytes go out in three packets; they come back in sixteen.
  const std::vector<uint8_t> data = zesrv::TestPattern(60000);
  std::vector<uint8_t> reply;
  ASSERT_EQ(Echo(*client, data, reply), 0);
  EXPECT_EQ(reply, data);

  // 100 KB into a block and into a stream.
  const std::vector<uint8_t> fill = zesrv::MakeTestFillRequest(100 * 1024, 0, false);
  std::vector<uint8_t> block(100 * 1024);
  ASSERT_EQ(client->Request(zesrv::kMsgTestFill, fill.data(), static_cast<uint32_t>(fill.size()),
                            false, block.data(), static_cast<uint32_t>(block.size()), false),
            0);
  EXPECT_EQ(block, zesrv::TestPattern(100 * 1024));
  rtl::TMemoryStream stream;
  ASSERT_EQ(client->Request(zesrv::kMsgTestFill, fill.data(), static_cast<uint32_t>(fill.size()),
                            false, &stream, 0, true),
            0);
  ASSERT_EQ(stream.Size(), 100 * 1024);
  EXPECT_TRUE(std::equal(block.begin(), block.end(), stream.Memory()));

  // A request the server does not know still gets its one reply.
  EXPECT_EQ(client->Request(0xF801, nullptr, 0, false, nullptr, 0, false),
            ze::kResultNotSupported);
}

TEST_F(WireE2E, BatchDeliversEachReply) {
  UseAddress("127.77.2.7");
  auto server = StartServer({"--test-requests", "--batch-replies"});
  auto client = NewClient();
  ASSERT_EQ(client->Connect(ServerText(), kUser, kPassword), 0);

  const std::vector<uint8_t> request = zesrv::MakeTestBatchRequest(
      {{0xF801, 40, 0, false}, {0xF802, 0, ze::kResultEof, false}, {0xF803, 30000, 0, false}});
  std::vector<uint8_t> first(40);
  ASSERT_EQ(client->Request(zesrv::kMsgTestBatch, request.data(),
                            static_cast<uint32_t>(request.size()), false, first.data(),
                            static_cast<uint32_t>(first.size()), false),
            0);
  EXPECT_EQ(first, zesrv::TestPattern(40));
  // The next two come from the batch, without asking the server (which would not know them).
  EXPECT_EQ(client->Request(0xF802, nullptr, 0, false, nullptr, 0, false), ze::kResultEof);
  std::vector<uint8_t> third(30000);
  ASSERT_EQ(client->Request(0xF803, nullptr, 0, false, third.data(),
                            static_cast<uint32_t>(third.size()), false),
            0);
  EXPECT_EQ(third, zesrv::TestPattern(30000));
  // Once the batch is used up, requests reach the server again.
  EXPECT_EQ(client->Request(0xF803, nullptr, 0, false, nullptr, 0, false),
            ze::kResultNotSupported);
}

TEST_F(WireE2E, ServerDyingMidRequestEndsTheWaitAtOnce) {
  UseAddress("127.77.2.8");
  // Keep-alives so slow that only the dead connection can end the wait.
  auto server =
      StartServer({"--test-requests", "--silent-after-login", "--keep-alive", "600000,600000,5"});
  auto client = NewClient();
  ASSERT_EQ(client->Connect(ServerText(), kUser, kPassword), 0);
  e2e::ExpectServerDeathEndsThePendingRequest(*client, *server);
}

TEST_F(WireE2E, SilentPeerIsHungUpByTheKeepAliveSweep) {
  UseAddress("127.77.2.9");
  // The login reply hands the client a 200 ms interval, 50 ms sweeps and a limit of 3.
  auto server =
      StartServer({"--test-requests", "--silent-after-login", "--keep-alive", "200,50,3"});
  auto client = NewClient();
  ASSERT_EQ(client->Connect(ServerText(), kUser, kPassword), 0);
  EXPECT_EQ(ze::KeepAliveMaxUnanswered(), 3);
  std::vector<uint8_t> reply;
  EXPECT_EQ(Echo(*client, zesrv::TestPattern(100), reply), ze::kResultConnectionLost);
  EXPECT_FALSE(client->IsConnected());
  EXPECT_TRUE(server->Alive()) << "the sweep, not a dead server, ended the session";
}

TEST_F(WireE2E, KeepAlivesBothWaysHoldAnIdleSessionOpen) {
  UseAddress("127.77.2.11");
  // Short settings, with room for a busy machine: thirty unanswered sweeps (three seconds) end a
  // session, and a keep-alive goes out every 300 ms.
  auto server = StartServer({"--test-requests", "--keep-alive", "300,100,30"});
  auto client = NewClient();
  ASSERT_EQ(client->Connect(ServerText(), kUser, kPassword), 0);
  // Longer than that without a request: only keep-alives, sent and answered by both ends, pass.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(4500);
  while (std::chrono::steady_clock::now() < until && client->IsConnected())
    client->Transport().PumpMessages();
  ASSERT_TRUE(client->IsConnected());
  std::vector<uint8_t> reply;
  ASSERT_EQ(Echo(*client, zesrv::TestPattern(10), reply), 0);
  EXPECT_EQ(reply, zesrv::TestPattern(10));
}

TEST_F(WireE2E, ReentrantRequestGets8455AndTheOuterOneSucceeds) {
  UseAddress("127.77.2.10");
  auto server = StartServer({"--test-requests"});
  auto client = NewClient();
  ASSERT_EQ(client->Connect(ServerText(), kUser, kPassword), 0);
  int innerCalls = 0;
  ze::TzeResult inner = 0;
  client->OnIdle = [&](ze::TzeClientCommsEngine& engine) {
    if (innerCalls++ > 0) return;
    inner = engine.Request(0xF801, nullptr, 0, false, nullptr, 0, false);
  };
  const std::vector<uint8_t> fill = zesrv::MakeTestFillRequest(100 * 1024, 0, false);
  std::vector<uint8_t> block(100 * 1024);
  ASSERT_EQ(client->Request(zesrv::kMsgTestFill, fill.data(), static_cast<uint32_t>(fill.size()),
                            false, block.data(), static_cast<uint32_t>(block.size()), false),
            0);
  EXPECT_EQ(innerCalls > 0, true);
  EXPECT_EQ(inner, ze::kResultReentered);
  EXPECT_EQ(block, zesrv::TestPattern(100 * 1024));
  // Nothing of the refused request reached the server: the next request is answered normally.
  client->OnIdle = nullptr;
  std::vector<uint8_t> reply;
  ASSERT_EQ(Echo(*client, zesrv::TestPattern(10), reply), 0);
  EXPECT_EQ(reply, zesrv::TestPattern(10));
}

}  // namespace
