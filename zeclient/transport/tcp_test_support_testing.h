// For tests over real loopback sockets: a configuration directory that puts this end on its own
// 127.0.0.x address (discovery goes to that address too), and a pump that serves several protocols
// of this thread until a condition holds.
#pragma once

#include <chrono>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>

#include "platform/testing/test_support.h"
#include "zeclient/transport/comms_protocol.h"

namespace ze::testing {

class LoopbackConfig {
 public:
  explicit LoopbackConfig(const std::string& address) {
    std::ofstream ini(config_.path() / "platform.ini");
    ini << "[TCP/IP]\nLocalAddress=" << address << "\nDiscoveryBroadcast=" << address << "\n";
  }

 private:
  testing_support::ScopedConfigDir config_;
};

// Pumps the protocols until `done` holds or 10 s of real time have passed; returns `done()`.
inline bool PumpUntil(std::initializer_list<TzeBaseCommsProtocol*> protocols,
                      const std::function<bool()>& done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    for (TzeBaseCommsProtocol* p : protocols) p->PumpMessages();
  }
  return true;
}

}  // namespace ze::testing
