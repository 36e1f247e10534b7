// Discovery over IPX broadcasts, next to discovery over TCP/IP. Broadcasts: one test at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "zeclient/base/protocol_class.h"
#include "zeclient/transport/ipxspx_protocol.h"
#include "zeclient/transport/ipxspx_test_server_testing.h"
#include "zeclient/transport/keep_alive.h"
#include "zeclient/transport/tcpip_protocol.h"
#include "zeclient/transport/transport_factories.h"

namespace ze {
namespace {

using testing::EchoServer;
using testing::IpxConfig;

std::vector<std::string> Sorted(std::vector<std::string> list) {
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  return list;
}

TEST(IpxSpxDiscovery, TwoServersOnTwoNodesAnswerOneBroadcastBesideTcpIp) {
  ResetKeepAliveSettings();
  IpxConfig config;
  config.SetNode("127.0.0.71", "127.0.0.74");
  EchoServer first(std::make_unique<TzeIPXSPXProtocol>("FIRST", true));
  // The TCP/IP server on the TCP/IP side of the same configuration.
  EchoServer tcp(std::make_unique<TzeTCPIPProtocol>("TCPSERVER", true));
  config.SetNode("127.0.0.72", "127.0.0.74");
  EchoServer second(std::make_unique<TzeIPXSPXProtocol>("SECOND", true));

  config.SetNode("127.0.0.73", "127.0.0.74");
  RegisterTransportFactories();
  TzeClientCommsEngine ipx("CLIENT", ProtocolClassOf(TzeProtocolType::ptIPXSPX));
  TzeClientCommsEngine tcpip("CLIENT", ProtocolClassOf(TzeProtocolType::ptTCPIP));
  auto pumpAll = [&](TzeClientCommsEngine&) {
    first.Protocol().PumpMessages();
    second.Protocol().PumpMessages();
    tcp.Protocol().PumpMessages();
  };
  // While one engine discovers, the other asks too: both kinds run at the same time.
  bool nested = false;
  std::vector<std::string> tcpServers;
  ipx.OnIdle = [&](TzeClientCommsEngine& e) {
    pumpAll(e);
    if (!nested) {
      nested = true;
      tcpip.GetServerNames(tcpServers);
    }
  };
  tcpip.OnIdle = [&](TzeClientCommsEngine& e) {
    pumpAll(e);
    ipx.Transport().PumpMessages();
  };
  ipx.Startup();
  tcpip.Startup();

  std::vector<std::string> ipxServers;
  ipx.GetServerNames(ipxServers);
  EXPECT_EQ(Sorted(ipxServers),
            (std::vector<std::string>{"FIRST@00000000:00-00-7F-00-00-47",
                                      "SECOND@00000000:00-00-7F-00-00-48"}));
  EXPECT_EQ(Sorted(tcpServers), std::vector<std::string>{"TCPSERVER@127.0.0.74"});
  EXPECT_EQ(first.discoveries, 1);
  EXPECT_EQ(second.discoveries, 1);

  // Either answer leads to its server.
  ASSERT_EQ(ipx.Connect(Sorted(ipxServers).back(), "USER", ""), kResultOk);
  EXPECT_EQ(second.logins, 1);
  EXPECT_EQ(first.logins, 0);
}

}  // namespace
}  // namespace ze
