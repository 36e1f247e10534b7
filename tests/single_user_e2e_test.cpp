// The client's comms engine over the single-user transport in this process against the stand-in
// server in another: window messages between two processes of this machine, which meet in the
// test's own runtime directory.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/test_support.h"
#include "server/test_requests.h"
#include "tests/e2e_support.h"
#include "tests/server_process.h"
#include "tests/test_server.h"
#include "zeclient/base/protocol_class.h"
#include "zeclient/base/result_codes.h"
#include "zeclient/transport/client_comms_engine.h"
#include "zeclient/transport/keep_alive.h"
#include "zeclient/transport/single_user_protocol.h"
#include "zeclient/transport/transport_factories.h"

namespace {

using e2e::Echo;
using e2e::ServerProcess;

constexpr char kUser[] = "MARIA";
constexpr char kPassword[] = "s3nha";

class SingleUserE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    ze::SetSingleUserServerWindow(0);
    const std::string platform = "[Runtime]\nDirectory=" + runtime_.str() + "\n";
    std::ofstream(clientConfig_.path() / "platform.ini") << platform;
    testServer_.WritePlatform(platform);
    testServer_.SetTransports("Single User");
  }
  void TearDown() override {
    ze::SetSingleUserServerWindow(0);
    ze::ResetKeepAliveSettings();
  }

  std::unique_ptr<ServerProcess> StartServer(const std::vector<std::string>& switches = {}) {
    return testServer_.Start(switches);
  }

  // Made from the protocol class, as a program's configuration makes it.
  static std::unique_ptr<ze::TzeClientCommsEngine> NewClient() {
    ze::RegisterTransportFactories();
    auto engine = std::make_unique<ze::TzeClientCommsEngine>(
        "E2ECLIENT", ze::ProtocolClassOf(ze::TzeProtocolType::ptSingleUser));
    engine->Startup();
    return engine;
  }

  testing_support::TempDir runtime_;
  testing_support::ScopedConfigDir clientConfig_;
  e2e::TestServer testServer_{"E2ELOCAL", kUser, kPassword};
};

TEST_F(SingleUserE2E, TheClientFindsTheLocalServerAndLongMessagesTravelAcknowledged) {
  auto server = StartServer({"--test-requests"});
  auto client = NewClient();
  std::vector<std::string> servers;
  client->GetServerNames(servers);
  EXPECT_EQ(servers, std::vector<std::string>{"local server"});
  EXPECT_EQ(client->Connect("local server", kUser, "wrong"), ze::kResultInvalidUserPassword);
  ASSERT_EQ(client->Connect("local server", kUser, kPassword), 0);
  EXPECT_NE(client->ClientId(), 0u);

  // 200 000 bytes each way: four packets, every one but the last acknowledged.
  const std::vector<uint8_t> data = zesrv::TestPattern(200000);
  std::vector<uint8_t> reply;
  ASSERT_EQ(Echo(*client, data, reply), 0);
  EXPECT_EQ(reply, data);
  // Exactly one packet's worth, and one byte more.
  for (const size_t size : {size_t{65512}, size_t{65513}, size_t{0}}) {
    SCOPED_TRACE(size);
    ASSERT_EQ(Echo(*client, zesrv::TestPattern(size), reply), 0);
    EXPECT_EQ(reply, zesrv::TestPattern(size));
  }
  EXPECT_EQ(client->Request(0xF801, nullptr, 0, false, nullptr, 0, false), ze::kResultNotSupported);
  client->Disconnect();
  EXPECT_FALSE(client->IsConnected());
}

TEST_F(SingleUserE2E, KilledServerGives11276ToThePendingRequest) {
  // Short keep-alives from the login reply: a live server answers them, a dead one cannot.
  auto server = StartServer({"--test-requests", "--keep-alive", "200,50,3"});
  auto client = NewClient();
  ASSERT_EQ(client->Connect("local server", kUser, kPassword), 0);
  server->KillNow();
  while (server->Alive()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::vector<uint8_t> reply;
  EXPECT_EQ(Echo(*client, zesrv::TestPattern(100), reply), ze::kResultConnectionLost);
  EXPECT_FALSE(client->IsConnected());
}

}  // namespace
