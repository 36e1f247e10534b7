// The client's comms engine over IPX/SPX in this process against the stand-in server in another,
// each on an IPX node of its own (the emulated IPX network of this machine). Each test has its own
// configuration directories and runtime directory: its own network, which its broadcasts leave
// to no other test.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/test_support.h"
#include "server/test_requests.h"
#include "tests/e2e_support.h"
#include "tests/server_process.h"
#include "tests/test_server.h"
#include "zeclient/base/result_codes.h"
#include "zeclient/transport/client_comms_engine.h"
#include "zeclient/transport/ipxspx_protocol.h"
#include "zeclient/transport/keep_alive.h"

namespace {

using e2e::Echo;
using e2e::ServerProcess;

constexpr char kServerName[] = "E2EIPX";
constexpr char kUser[] = "MARIA";
constexpr char kPassword[] = "s3nha";

class IpxSpxE2E : public ::testing::Test {
 protected:
  void SetUp() override { signal(SIGPIPE, SIG_IGN); }
  void TearDown() override { ze::ResetKeepAliveSettings(); }

  // The server stands on node `serverNode`, the client on `clientNode`; both meet in one runtime
  // directory.
  void UseNodes(const std::string& serverNode, const std::string& clientNode) {
    const std::string runtime = "[Runtime]\nDirectory=" + runtime_.str() + "\n";
    std::ofstream(clientConfig_.path() / "platform.ini")
        << runtime << "[IPX]\nNode=" << clientNode << "\n";
    testServer_.WritePlatform(runtime + "[IPX]\nNode=" + serverNode + "\n");
    testServer_.SetTransports("IPX/SPX");
  }

  std::unique_ptr<ServerProcess> StartServer(const std::vector<std::string>& switches = {}) {
    return testServer_.Start(switches);
  }

  static std::unique_ptr<ze::TzeClientCommsEngine> NewClient() {
    auto engine = std::make_unique<ze::TzeClientCommsEngine>(
        "E2ECLIENT", std::make_unique<ze::TzeIPXSPXProtocol>("E2ECLIENT", false));
    engine->Startup();
    return engine;
  }

  testing_support::TempDir runtime_;
  testing_support::ScopedConfigDir clientConfig_;
  e2e::TestServer testServer_{kServerName, kUser, kPassword};
};

TEST_F(IpxSpxE2E, DiscoveryFindsTheServerOnItsNodeAndLongMessagesArriveWhole) {
  UseNodes("127.77.5.1", "127.77.5.2");
  auto server = StartServer({"--test-requests"});
  const std::string serverText = std::string(kServerName) + "@00000000:00-00-7F-4D-05-01";
  EXPECT_EQ(server->ReadyLine(),
            std::string("zesrv listening on 00000000:00-00-7F-4D-05-01 as ") + kServerName);
  auto client = NewClient();
  std::vector<std::string> servers;
  client->GetServerNames(servers);
  ASSERT_FALSE(servers.empty());
  for (const std::string& found : servers) EXPECT_EQ(found, serverText);
  ASSERT_EQ(client->Connect(servers.front(), kUser, kPassword), 0);
  EXPECT_EQ(client->Connect(serverText, kUser, "wrong"), ze::kResultInvalidUserPassword);
  ASSERT_EQ(client->Connect(serverText, kUser, kPassword), 0);

  // 60 000 bytes each way: three packets of at most 24 576 bytes, none acknowledged.
  const std::vector<uint8_t> data = zesrv::TestPattern(60000);
  std::vector<uint8_t> reply;
  ASSERT_EQ(Echo(*client, data, reply), 0);
  EXPECT_EQ(reply, data);
  EXPECT_EQ(client->Request(0xF801, nullptr, 0, false, nullptr, 0, false), ze::kResultNotSupported);
  client->Disconnect();
  EXPECT_FALSE(client->IsConnected());
}

TEST_F(IpxSpxE2E, KilledServerGives11276ToThePendingRequest) {
  UseNodes("127.77.5.3", "127.77.5.4");
  auto server =
      StartServer({"--test-requests", "--silent-after-login", "--keep-alive", "600000,600000,5"});
  auto client = NewClient();
  ASSERT_EQ(
      client->Connect(std::string(kServerName) + "@00000000:00-00-7F-4D-05-03", kUser, kPassword),
      0);
  e2e::ExpectServerDeathEndsThePendingRequest(*client, *server);
}

}  // namespace
