// The IPX/SPX transport between emulated nodes of this machine: its addresses, and a client that
// logs in over SPX to the address it was given and exchanges requests.
#include "zeclient/transport/ipxspx_protocol.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "zeclient/base/exceptions.h"
#include "zeclient/base/protocol_class.h"
#include "zeclient/transport/ipxspx_test_server_testing.h"
#include "zeclient/transport/keep_alive.h"
#include "zeclient/transport/transport_factories.h"

namespace ze {
namespace {

using testing::EchoServer;
using testing::IpxConfig;

TEST(IpxSpxProtocol, NetNameIsTheNodesIpxAddress) {
  IpxConfig config;
  config.SetNode("127.0.0.61");
  TzeIPXSPXProtocol client("CLIENT", false);
  EXPECT_EQ(client.GetNetName(), "00000000:00-00-7F-00-00-3D");
  EXPECT_EQ(client.MaxMsgSize(), 24576);
  EXPECT_FALSE(client.NeedsAck());
  EXPECT_EQ(client.Kind(), TzeWinsockKind::kIpx);
  // Texts that are no IPX address give no connection, and no error.
  EXPECT_EQ(client.Call(""), 0u);
  EXPECT_EQ(client.Call("127.0.0.61"), 0u);
  EXPECT_EQ(client.Call("0000000000:00-00-7F-00-00-3D"), 0u);  // five net bytes

  // The factory of the protocol class makes the same transport.
  RegisterTransportFactories();
  auto made = ProtocolClassOf(TzeProtocolType::ptIPXSPX)->Create("CLIENT", false);
  EXPECT_EQ(made->GetNetName(), client.GetNetName());

  // A node setting that is no address leaves this machine off the network.
  config.SetNode("not an address");
  EXPECT_THROW(TzeIPXSPXProtocol("CLIENT", false), EzeWinsockException);
}

TEST(IpxSpxProtocol, ClientLogsInOverSpxToTheAddressItWasGiven) {
  ResetKeepAliveSettings();
  IpxConfig config;
  config.SetNode("127.0.0.62");
  RegisterTransportFactories();
  EchoServer server(ProtocolClassOf(TzeProtocolType::ptIPXSPX)->Create("ZESERVER", true));
  const std::string serverAddress = server.Protocol().GetNetName();
  EXPECT_EQ(serverAddress, "00000000:00-00-7F-00-00-3E");

  config.SetNode("127.0.0.63");
  TzeClientCommsEngine engine("CLIENT", ProtocolClassOf(TzeProtocolType::ptIPXSPX));
  engine.OnIdle = [&](TzeClientCommsEngine&) { server.Protocol().PumpMessages(); };
  engine.Startup();
  EXPECT_EQ(engine.GetNetName(), "00000000:00-00-7F-00-00-3F");
  // Lower case names the same node.
  ASSERT_EQ(engine.Connect("ZESERVER@00000000:00-00-7f-00-00-3e", "USER", ""), kResultOk);
  EXPECT_EQ(server.logins, 1);
  EXPECT_EQ(engine.ClientId(), 601u);

  // Scrambled both ways with the agreed seed, whole and in order.
  for (const std::string& text : {std::string("first request over SPX"),
                                  std::string(20000, 'S')}) {
    std::string reply(text.size(), '\0');
    ASSERT_EQ(engine.Request(0x801, text.data(), static_cast<uint32_t>(text.size()), false,
                             reply.data(), static_cast<uint32_t>(reply.size()), false),
              0);
    EXPECT_EQ(reply, text);
  }

  // No server on that node: the call fails and the engine says so.
  EXPECT_EQ(engine.Connect("ZESERVER@00000000:00-00-7F-00-00-40", "USER", ""),
            kResultServerNotFound);
}

}  // namespace
}  // namespace ze
