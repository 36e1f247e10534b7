// A small ZovadEzare server over the single-user transport, for tests: the server role of the
// protocol with the echo server's login and packets of up to 65536 bytes with acknowledgements.
// The login reply carries the keep-alive settings given at construction.
#pragma once

#include <memory>

#include "zeclient/transport/echo_test_server_testing.h"
#include "zeclient/transport/single_user_protocol.h"

namespace ze::testing {

constexpr uint32_t kSingleUserServerSeed = 0x2345678;

class SingleUserTestServer : public TestEchoServer {
 public:
  explicit SingleUserTestServer(KeepAliveTimes times = {})
      : TestEchoServer(std::make_unique<TzeSingleUserProtocol>("ZESERVER", true),
                       {601, kSingleUserServerSeed, times}) {}

  TzeSingleUserProtocol& Protocol() {
    return static_cast<TzeSingleUserProtocol&>(TestEchoServer::Protocol());
  }
};

}  // namespace ze::testing
