// For the IPX/SPX tests: a configuration directory whose platform.ini puts this process on an IPX
// node (and, when asked, on a TCP/IP loopback address too), and the echo server over any Winsock
// protocol in server role, answering discovery.
#pragma once

#include <fstream>
#include <memory>
#include <string>

#include "platform/testing/test_support.h"
#include "zeclient/transport/echo_test_server_testing.h"

namespace ze::testing {

class IpxConfig {
 public:
  IpxConfig() = default;
  // Moves this process to another node: protocols made from now on stand on it.
  void SetNode(const std::string& node, const std::string& tcpAddress = "") {
    std::ofstream ini(config_.path() / "platform.ini", std::ios::trunc);
    ini << "[IPX]\nNode=" << node << "\n";
    if (!tcpAddress.empty()) {
      ini << "[TCP/IP]\nLocalAddress=" << tcpAddress << "\nDiscoveryBroadcast=" << tcpAddress
          << "\n";
    }
  }

 private:
  testing_support::ScopedConfigDir config_;
};

// The echo server over any Winsock protocol in the server role, answering discovery.
class EchoServer : public TestEchoServer {
 public:
  explicit EchoServer(std::unique_ptr<TzeBaseCommsProtocol> protocol)
      : TestEchoServer(std::move(protocol),
                       {601, 0x2468ACE, {}, /*answerDiscovery=*/true, /*listen=*/true}) {}
};

}  // namespace ze::testing
