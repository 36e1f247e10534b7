// Discovery by broadcast, as a client with the default settings sends it, reaches a server that
// listens on one loopback address. A broadcast reaches every server of the machine, so this runs
// one test at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/testing/test_support.h"
#include "server/server.h"
#include "zeclient/base/elf_hash.h"
#include "zeclient/transport/client_comms_engine.h"
#include "zeclient/transport/keep_alive.h"
#include "zeclient/transport/tcpip_protocol.h"

namespace zesrv {
namespace {

TEST(ServerDiscovery, ABroadcastReachesAServerOnItsOwnLoopbackAddress) {
  testing_support::ScopedConfigDir config;
  // The client sits on an address of its own and broadcasts to 255.255.255.255 (no
  // DiscoveryBroadcast setting).
  std::ofstream(config.path() / "platform.ini") << "[TCP/IP]\nLocalAddress=127.77.12.2\n";
  ServerOptions options;
  options.name = "BROADCASTSRV";
  options.address = "127.77.12.1";
  options.transports = {ServerTransport::kTcpIp};
  options.users.Add("ADMIN", ze::ElfHash(std::string("ezare")));
  Server server(options);
  std::mutex logMutex;
  bool deaf = false;  // the server's thread says so while it starts
  server.log = [&](const std::string& line) {
    std::lock_guard<std::mutex> lock(logMutex);
    deaf = deaf || line.find("discovery broadcasts are not heard") != std::string::npos;
  };
  server.Start();
  {
    std::lock_guard<std::mutex> lock(logMutex);
    if (deaf) GTEST_SKIP() << "another program on this machine holds the discovery port";
  }

  ze::TzeClientCommsEngine client(
      "TESTCLIENT", std::make_unique<ze::TzeTCPIPProtocol>("TESTCLIENT", false));
  client.Startup();
  std::vector<std::string> found;
  client.GetServerNames(found);
  // Other servers of the machine may answer too; this one answers with its own address.
  ASSERT_NE(std::find(found.begin(), found.end(), "BROADCASTSRV@127.77.12.1"), found.end())
      << found.size() << " answers";
  EXPECT_EQ(client.Connect("BROADCASTSRV@127.77.12.1", "ADMIN", "ezare"), 0);
  client.Disconnect();
  ze::ResetKeepAliveSettings();
}

}  // namespace
}  // namespace zesrv
