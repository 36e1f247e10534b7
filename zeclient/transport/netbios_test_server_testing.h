// A small ZovadEzare server over the NetBIOS transport, for tests: its name on every adapter, a
// listen for anyone, directed answers to discovery, and the echo server's login and packets of
// 4096 bytes with acknowledgements.
#pragma once

#include <memory>
#include <string>

#include "zeclient/transport/echo_test_server_testing.h"
#include "zeclient/transport/netbios_protocol.h"

namespace ze::testing {

constexpr uint32_t kTestServerSeed = 0x1234567;

class NetBIOSTestServer : public TestEchoServer {
 public:
  explicit NetBIOSTestServer(const std::string& name)
      : TestEchoServer(std::make_unique<TzeNetBIOSProtocol>(name, /*isServer=*/true),
                       {501, kTestServerSeed, {}, /*answerDiscovery=*/true, /*listen=*/true}) {}

  TzeNetBIOSProtocol& Protocol() {
    return static_cast<TzeNetBIOSProtocol&>(TestEchoServer::Protocol());
  }
};

}  // namespace ze::testing
