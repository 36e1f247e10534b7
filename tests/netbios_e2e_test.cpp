// The client's comms engine and NetBIOS transport in this process against the stand-in server in
// another, over the emulated NetBIOS of this machine on two LAN adapters. Each test has its own
// configuration directories and its own runtime directory, where the two processes meet.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/netbios/netbios.h"
#include "platform/testing/test_support.h"
#include "server/test_requests.h"
#include "tests/e2e_support.h"
#include "tests/server_process.h"
#include "tests/test_server.h"
#include "zeclient/base/result_codes.h"
#include "zeclient/base/short_str.h"
#include "zeclient/transport/client_comms_engine.h"
#include "zeclient/transport/ipxspx_protocol.h"
#include "zeclient/transport/keep_alive.h"
#include "zeclient/transport/netbios_protocol.h"
#include "zeclient/transport/packet.h"
#include "zeclient/transport/single_user_protocol.h"
#include "zeclient/transport/tcpip_protocol.h"

namespace {

using e2e::Echo;
using e2e::ServerProcess;

// The server's NetBIOS name is its name up to the first '.'.
constexpr char kServerName[] = "E2ESERVER.example";
constexpr char kNetBIOSName[] = "E2ESERVER";
constexpr char kUser[] = "MARIA";
constexpr char kPassword[] = "s3nha";

// Pumps until `done` holds or ten seconds of real time have passed.
bool PumpUntil(ze::TzeBaseCommsProtocol& protocol, const std::function<bool()>& done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    protocol.PumpMessages();
  }
  return true;
}

class NetBIOSE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    win::RegisterNetapi32();
    WriteSettings("");
  }
  void TearDown() override {
    ze::ResetKeepAliveSettings();
    ze::SetSingleUserServerWindow(0);
  }

  // Both ends see adapters 0 and 1 and meet in one runtime directory; `tcpAddress` also gives
  // the test a loopback address of its own for TCP/IP and IPX/SPX, and lets the server run every
  // transport.
  void WriteSettings(const std::string& tcpAddress) {
    const std::string platform =
        "[NetBIOS]\nAdapters=0,1\n[Runtime]\nDirectory=" + runtime_.str() + "\n" +
        (tcpAddress.empty() ? std::string()
                            : "[TCP/IP]\nLocalAddress=" + tcpAddress + "\nDiscoveryBroadcast=" +
                                  tcpAddress + "\n[IPX]\nNode=" + tcpAddress + "\n");
    std::ofstream(clientConfig_.path() / "platform.ini", std::ios::trunc) << platform;
    testServer_.WritePlatform(platform);
    testServer_.SetAddress(tcpAddress);
    testServer_.SetTransports(tcpAddress.empty() ? "NetBIOS" : "");
  }

  std::unique_ptr<ServerProcess> StartServer(const std::vector<std::string>& switches = {}) {
    return testServer_.Start(switches);
  }

  static std::unique_ptr<ze::TzeClientCommsEngine> NewClient() {
    auto engine = std::make_unique<ze::TzeClientCommsEngine>(
        "E2ECLIENT", std::make_unique<ze::TzeNetBIOSProtocol>("E2ECLIENT", false));
    engine->Startup();
    return engine;
  }

  static std::string ServerText() { return std::string(kServerName) + "@" + kNetBIOSName; }

  testing_support::TempDir runtime_;
  testing_support::ScopedConfigDir clientConfig_;
  e2e::TestServer testServer_{kServerName, kUser, kPassword};
};

TEST_F(NetBIOSE2E, DiscoveryOnTwoAdaptersFindsTheServerAndItsSessionsCarryLongMessages) {
  auto server = StartServer({"--test-requests"});
  EXPECT_EQ(server->ReadyLine(),
            std::string("zesrv listening on ") + kNetBIOSName + " as " + kServerName);
  auto client = NewClient();
  std::vector<std::string> servers;
  client->GetServerNames(servers);
  // Discovery goes out on both adapters and the server answers on each.
  EXPECT_GE(servers.size(), 2u);
  for (const std::string& found : servers) EXPECT_EQ(found, ServerText());
  ASSERT_FALSE(servers.empty());
  ASSERT_EQ(client->Connect(servers.front(), kUser, kPassword), 0);
  EXPECT_NE(client->ClientId(), 0u);

  // 10 000 bytes each way: three 4096-byte packets, each but the last acknowledged.
  const std::vector<uint8_t> data = zesrv::TestPattern(10000);
  std::vector<uint8_t> reply;
  ASSERT_EQ(Echo(*client, data, reply), 0);
  EXPECT_EQ(reply, data);
  // 100 KB into a block: 26 packets.
  const std::vector<uint8_t> fill = zesrv::MakeTestFillRequest(100 * 1024, 0, false);
  std::vector<uint8_t> block(100 * 1024);
  ASSERT_EQ(client->Request(zesrv::kMsgTestFill, fill.data(), static_cast<uint32_t>(fill.size()),
                            false, block.data(), static_cast<uint32_t>(block.size()), false),
            0);
  EXPECT_EQ(block, zesrv::TestPattern(100 * 1024));
  EXPECT_EQ(client->Request(0xF801, nullptr, 0, false, nullptr, 0, false), ze::kResultNotSupported);
  client->Disconnect();
  EXPECT_FALSE(client->IsConnected());
}

TEST_F(NetBIOSE2E, WrongPasswordIsRefusedAndBatchesArriveWhole) {
  auto server = StartServer({"--test-requests", "--batch-replies"});
  auto client = NewClient();
  EXPECT_EQ(client->Connect(ServerText(), kUser, "wrong"), ze::kResultInvalidUserPassword);
  EXPECT_FALSE(client->IsConnected());
  ASSERT_EQ(client->Connect(ServerText(), kUser, kPassword), 0);

  // The batch itself is longer than one packet.
  const std::vector<uint8_t> request = zesrv::MakeTestBatchRequest(
      {{0xF801, 40, 0, false}, {0xF802, 0, ze::kResultEof, false}, {0xF803, 30000, 0, false}});
  std::vector<uint8_t> first(40);
  ASSERT_EQ(
      client->Request(zesrv::kMsgTestBatch, request.data(), static_cast<uint32_t>(request.size()),
                      false, first.data(), static_cast<uint32_t>(first.size()), false),
      0);
  EXPECT_EQ(first, zesrv::TestPattern(40));
  EXPECT_EQ(client->Request(0xF802, nullptr, 0, false, nullptr, 0, false), ze::kResultEof);
  std::vector<uint8_t> third(30000);
  ASSERT_EQ(client->Request(0xF803, nullptr, 0, false, third.data(),
                            static_cast<uint32_t>(third.size()), false),
            0);
  EXPECT_EQ(third, zesrv::TestPattern(30000));
}

TEST_F(NetBIOSE2E, KilledServerGives11276ToThePendingRequest) {
  // Keep-alives so slow that only the dead session can end the wait.
  auto server =
      StartServer({"--test-requests", "--silent-after-login", "--keep-alive", "600000,600000,5"});
  auto client = NewClient();
  ASSERT_EQ(client->Connect(ServerText(), kUser, kPassword), 0);
  e2e::ExpectServerDeathEndsThePendingRequest(*client, *server);
}

TEST_F(NetBIOSE2E, AHangUpByTheServerGivesOneHangUpEvent) {
  auto server = StartServer();
  ze::TzeNetBIOSProtocol client("E2ECLIENT", false);
  std::vector<uint32_t> hungUp;
  client.OnHangUp = [&](ze::TzeBaseCommsProtocol&, uint32_t id) { hungUp.push_back(id); };
  size_t replies = 0;
  client.OnReceiveMsg = [&](ze::TzeBaseCommsProtocol&, uint32_t, uint8_t*, size_t) {
    ++replies;
    return true;
  };
  const uint32_t id = client.Call(kNetBIOSName);
  ASSERT_NE(id, 0u);
  // A login the server accepts, then a login check not scrambled with the password mixed in:
  // the server cannot read it and hangs the session up.
  std::vector<uint8_t> login(ze::kPacketHeaderSize + ze::kLoginRequestSize);
  ze::TzePacketHeader h;
  h.msgId = ze::MsgLogin;
  h.packetLength = static_cast<uint32_t>(login.size());
  h.totalLength = ze::kLoginRequestSize;
  h.firstPacket = h.lastPacket = true;
  ze::WritePacketHeader(h, login.data());
  const std::span<uint8_t> body(login.data() + ze::kPacketHeaderSize, ze::kLoginRequestSize);
  ze::PutShortStr(body, ze::kLoginClientNameOffset, ze::kLoginNameWidth, "E2ECLIENT");
  ze::PutShortStr(body, ze::kLoginUserNameOffset, ze::kLoginNameWidth, kUser);
  client.SendMsg(id, login.data(), login.size());
  ASSERT_TRUE(PumpUntil(client, [&] { return replies == 1; }));
  std::vector<uint8_t> check(ze::kPacketHeaderSize);
  h = ze::TzePacketHeader();
  h.msgId = ze::MsgLoginCheck;
  h.packetLength = ze::kPacketHeaderSize;
  h.firstPacket = h.lastPacket = true;
  ze::WritePacketHeader(h, check.data());
  client.SendMsg(id, check.data(), check.size());
  ASSERT_TRUE(PumpUntil(client, [&] { return !hungUp.empty(); }));
  for (int i = 0; i < 50; ++i) client.PumpMessages();
  EXPECT_EQ(hungUp, std::vector<uint32_t>{id});
  EXPECT_EQ(client.ConnectionCount(), 0);
  EXPECT_TRUE(server->Alive());
}

TEST_F(NetBIOSE2E, OneServerServesEveryTransportAtOnce) {
  WriteSettings("127.77.4.1");  // no Transports line: every one, IPX/SPX on node 127.77.4.1
  auto server = StartServer({"--test-requests"});
  EXPECT_EQ(server->ReadyLine(), std::string("zesrv listening on 127.77.4.1 as ") + kServerName);
  std::vector<std::unique_ptr<ze::TzeClientCommsEngine>> clients;
  clients.push_back(NewClient());
  clients.push_back(std::make_unique<ze::TzeClientCommsEngine>(
      "E2ECLIENT", std::make_unique<ze::TzeTCPIPProtocol>("E2ECLIENT", false)));
  clients.push_back(std::make_unique<ze::TzeClientCommsEngine>(
      "E2ECLIENT", std::make_unique<ze::TzeIPXSPXProtocol>("E2ECLIENT", false)));
  clients.push_back(std::make_unique<ze::TzeClientCommsEngine>(
      "E2ECLIENT", std::make_unique<ze::TzeSingleUserProtocol>("E2ECLIENT", false)));
  const std::string texts[] = {ServerText(), std::string(kServerName) + "@127.77.4.1",
                               std::string(kServerName) + "@00000000:00-00-7F-4D-04-01",
                               "local server"};
  for (size_t i = 0; i < clients.size(); ++i) {
    SCOPED_TRACE(texts[i]);
    clients[i]->Startup();
    ASSERT_EQ(clients[i]->Connect(texts[i], kUser, kPassword), 0);
  }
  // Connection ids are each transport's own; client ids are the server's.
  std::set<uint32_t> ids;
  for (auto& client : clients) ids.insert(client->ClientId());
  EXPECT_EQ(ids.size(), clients.size());
  for (int round = 0; round < 2; ++round) {
    for (auto& client : clients) {
      const std::vector<uint8_t> data = zesrv::TestPattern(30000);
      std::vector<uint8_t> reply;
      ASSERT_EQ(Echo(*client, data, reply), 0);
      EXPECT_EQ(reply, data);
    }
  }
  // One client leaving ends nothing for the others.
  clients[1]->Disconnect();
  std::vector<uint8_t> reply;
  ASSERT_EQ(Echo(*clients[0], zesrv::TestPattern(10), reply), 0);
  ASSERT_EQ(Echo(*clients[2], zesrv::TestPattern(10), reply), 0);
  ASSERT_EQ(Echo(*clients[3], zesrv::TestPattern(10), reply), 0);
}

}  // namespace
