// The client's comms engine in this process against the stand-in server in another, over TCP
// loopback. Each test has its own loopback address, server settings and client settings.
#include <gtest/gtest.h>
#include <signal.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/stream.h"
#include "platform/testing/test_support.h"
#include "server/test_requests.h"
#include "tests/e2e_support.h"
#include "tests/server_process.h"
#include "tests/test_server.h"
#include "zeclient/base/result_codes.h"
#include "zeclient/transport/client_comms_engine.h"
#include "zeclient/transport/keep_alive.h"
#include "zeclient/transport/tcpip_protocol.h"
#include "zeclient/transport/winsock_access.h"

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
    std::ofstream(clientConfig_.path() / "platform.ini") << e2e::ClientTcpIpSection(address);
    testServer_.SetAddress(address);
    testServer_.WriteSettings();
  }

  std::unique_ptr<ServerProcess> StartServer(const std::vector<std::string>& switches = {}) {
    return testServer_.Start(switches);
  }

  std::unique_ptr<ze::TzeClientCommsEngine> NewClient() {
    auto engine = std::make_unique<ze::TzeClientCommsEngine>(
        "E2ECLIENT", std::make_unique<ze::TzeTCPIPProtocol>("E2ECLIENT", false));
    engine->Startup();
    return engine;
  }

  std::string ServerText() const { return testServer_.Text(); }

  testing_support::ScopedConfigDir clientConfig_;
  e2e::TestServer testServer_{"E2ESERVER", kUser, kPassword};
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

// CPU time (user and system) a process has used, in clock ticks.
long CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Fields after the command name (which may hold blanks) are blank-separated; utime and stime
  // are the 12th and 13th of them.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  for (int i = 1; i <= 13 && fields >> field; ++i)
    if (i >= 12) ticks += std::stol(field);
  return ticks;
}

// A server out of descriptors neither spins on the connections it cannot take nor stops serving
// the sessions it has; once descriptors are freed it takes connections again.
TEST_F(WireE2E, AtTheDescriptorLimitTheServerWaitsAndKeepsServing) {
#ifdef __SANITIZE_ADDRESS__
  // UndefinedBehaviorSanitizer, built in with AddressSanitizer, probes memory through a pipe when
  // it checks a dynamic type: in a server with no descriptor left every such check reports a
  // broken object. The normal and ThreadSanitizer builds run this test.
  GTEST_SKIP() << "the sanitizers' memory probes need descriptors the test takes away";
#endif
  UseAddress("127.77.12.3");
  const int kLimit = 64;
  std::vector<std::string> args = {
      "-c", "ulimit -n " + std::to_string(kLimit) + " && exec \"$0\" \"$@\"", ZESRV_PROGRAM,
      "--config", testServer_.ConfigDir().string(), "--test-requests"};
  ServerProcess server("/bin/sh", args);
  auto client = NewClient();
  ASSERT_EQ(client->Connect(ServerText(), kUser, kPassword), 0);

  // Connections one after another, each taken before the next comes (a burst would only fill the
  // short listen queue), until the server has no descriptor left for the next.
  ASSERT_TRUE(ze::LoadWinsock());
  std::vector<win::SOCKET> flood;
  const auto openDescriptors = [&] {
    const auto fds = std::filesystem::directory_iterator("/proc/" + std::to_string(server.Pid()) +
                                                         "/fd");
    return std::distance(begin(fds), end(fds));
  };
  while (!server.WaitForLog("no descriptors left", 0)) {
    ASSERT_LT(flood.size(), static_cast<size_t>(kLimit)) << "the limit was never reached";
    const auto before = openDescriptors();
    const win::SOCKET s = win::socket(win::AF_INET, win::SOCK_STREAM, 0);
    ASSERT_NE(s, win::INVALID_SOCKET);
    win::u_long on = 1;
    win::ioctlsocket(s, win::FIONBIO, &on);
    win::SOCKADDR_IN to;
    to.sin_family = win::AF_INET;
    to.sin_port = win::htons(ze::kTcpStreamPort);
    to.sin_addr.S_addr = win::inet_addr(address_.c_str());
    win::connect(s, reinterpret_cast<win::SOCKADDR*>(&to), sizeof to);
    flood.push_back(s);
    for (int i = 0; i < 2000 && openDescriptors() == before; ++i) {
      if (server.WaitForLog("no descriptors left", 5)) break;
    }
  }

  // Waiting for a free descriptor costs next to nothing; the session in hand is still served.
  const long before = CpuTicks(server.Pid());
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const long used = CpuTicks(server.Pid()) - before;
  EXPECT_LT(used, sysconf(_SC_CLK_TCK) / 4) << "ticks of CPU in one second at the limit";
  std::vector<uint8_t> reply;
  ASSERT_EQ(Echo(*client, zesrv::TestPattern(1000), reply), 0);
  EXPECT_EQ(reply, zesrv::TestPattern(1000));

  for (const win::SOCKET s : flood) win::closesocket(s);
  ASSERT_TRUE(server.WaitForLog("taking new connections again"));
  auto late = NewClient();
  EXPECT_EQ(late->Connect(ServerText(), kUser, kPassword), 0);
}

}  // namespace
