// The server in process, on its own thread, against the client's comms engine over TCP loopback.
#include "server/server.h"

#include <gtest/gtest.h>

#include <fstream>
#include <signal.h>

#include "platform/testing/test_support.h"
#include "server/test_requests.h"
#include "zeclient/base/elf_hash.h"
#include "zeclient/base/result_codes.h"
#include "zeclient/transport/client_comms_engine.h"
#include "zeclient/transport/keep_alive.h"
#include "zeclient/transport/tcpip_protocol.h"

namespace zesrv {
namespace {

// Each test its own loopback address, so tests can run side by side.
class InProcessServer : public ::testing::Test {
 protected:
  void UseAddress(const std::string& address) {
    signal(SIGPIPE, SIG_IGN);
    std::ofstream(config_.path() / "platform.ini")
        << "[TCP/IP]\nLocalAddress=" << address << "\nDiscoveryBroadcast=" << address << "\n";
    options_.address = address;
    options_.transports = {ServerTransport::kTcpIp};
    options_.testRequests = true;
  }
  void TearDown() override { ze::ResetKeepAliveSettings(); }

  std::unique_ptr<ze::TzeClientCommsEngine> NewClient() {
    auto engine = std::make_unique<ze::TzeClientCommsEngine>(
        "TESTCLIENT", std::make_unique<ze::TzeTCPIPProtocol>("TESTCLIENT", false));
    engine->Startup();
    return engine;
  }

  testing_support::ScopedConfigDir config_;
  ServerOptions options_ = [] {
    ServerOptions o;
    o.users.Add("ADMIN", ze::ElfHash(std::string("ezare")));
    return o;
  }();
};

TEST_F(InProcessServer, ServesASessionFromLoginToLogout) {
  UseAddress("127.77.1.1");
  Server server(options_);
  server.Start();
  EXPECT_EQ(server.Address(), "127.77.1.1");
  EXPECT_EQ(server.ServerText(), "ZESERVER@127.77.1.1");

  auto client = NewClient();
  ASSERT_EQ(client->Connect(server.ServerText(), "ADMIN", "ezare"), 0);
  const std::vector<uint8_t> payload = TestPattern(60000);
  std::vector<uint8_t> reply(payload.size());
  ASSERT_EQ(client->Request(kMsgTestEcho, payload.data(), static_cast<uint32_t>(payload.size()),
                            false, reply.data(), static_cast<uint32_t>(reply.size()), false),
            0);
  EXPECT_EQ(reply, payload);
  EXPECT_EQ(client->Request(0xF801, nullptr, 0, false, nullptr, 0, false),
            ze::kResultNotSupported);
  client->Disconnect();
  EXPECT_FALSE(client->IsConnected());
  server.Stop();
  EXPECT_EQ(server.Stats().logins, 1u);
  EXPECT_EQ(server.Stats().logouts, 1u);
  EXPECT_EQ(server.Stats().requests, 3u);  // echo, unknown, logout
}

TEST_F(InProcessServer, ServesTheChosenTransportsSideBySide) {
  UseAddress("127.77.1.4");
  options_.name = "CONTAB.local";
  options_.transports = {ServerTransport::kNetBIOS, ServerTransport::kTcpIp};
  Server server(options_);
  server.Start();
  EXPECT_EQ(server.Transports(), options_.transports);
  EXPECT_EQ(server.AddressOn(ServerTransport::kTcpIp), "127.77.1.4");
  EXPECT_EQ(server.AddressOn(ServerTransport::kNetBIOS), "CONTAB");  // up to the first '.'
  EXPECT_EQ(server.AddressOn(ServerTransport::kIpxSpx), "");
  EXPECT_EQ(server.Address(), "127.77.1.4");  // TCP/IP's, though NetBIOS started first
}

TEST_F(InProcessServer, StartFailsWithTheReason) {
  UseAddress("127.77.1.2");
  Server first(options_);
  first.Start();
  Server second(options_);
  EXPECT_THROW(second.Start(), std::runtime_error);  // the port is taken
  EXPECT_FALSE(second.Running());

  ServerOptions bad = options_;
  bad.address = "not-an-address";
  Server third(bad);
  try {
    third.Start();
    FAIL() << "started on a bad address";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("not-an-address"), std::string::npos) << e.what();
  }
}

TEST_F(InProcessServer, StopsWithClientsStillConnectedAndStartsAgainAtOnce) {
  UseAddress("127.77.1.3");
  Server server(options_);
  server.Start();
  auto client = NewClient();
  ASSERT_EQ(client->Connect(server.ServerText(), "ADMIN", "ezare"), 0);
  server.Stop();
  // The server hung up first, so its end of the connection lingers on the port.
  server.Start();
  auto again = NewClient();
  EXPECT_EQ(again->Connect(server.ServerText(), "ADMIN", "ezare"), 0);
}

}  // namespace
}  // namespace zesrv
