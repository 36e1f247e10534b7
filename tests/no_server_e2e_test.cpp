// A connection to an address where no server listens, over each transport that calls an address:
// it fails at once with its result, long before the transport's wait for an answer to a call
// would run out. (The same-machine transport names no address: it looks for its server for the
// time its search lasts.)
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>

#include "platform/netbios/netbios.h"
#include "platform/testing/test_support.h"
#include "zeclient/base/protocol_class.h"
#include "zeclient/base/result_codes.h"
#include "zeclient/transport/client_comms_engine.h"
#include "zeclient/transport/transport_factories.h"

namespace {

TEST(NoServerE2E, AConnectionWhereNobodyListensFailsAtOnceOnEveryTransport) {
  signal(SIGPIPE, SIG_IGN);
  win::RegisterNetapi32();
  ze::RegisterTransportFactories();
  testing_support::TempDir runtime;
  testing_support::ScopedConfigDir config;
  std::ofstream(config.path() / "platform.ini")
      << "[NetBIOS]\nAdapters=0\n[Runtime]\nDirectory=" << runtime.str()
      << "\n[TCP/IP]\nLocalAddress=127.77.90.1\n[IPX]\nNode=127.77.90.1\n";
  const struct Case {
    ze::TzeProtocolType type;
    const char* server;
    int callWaitMs;  // how long the transport waits for a call to be answered
  } cases[] = {
      {ze::TzeProtocolType::ptTCPIP, "ZESERVER@127.77.90.2", 15000},
      {ze::TzeProtocolType::ptIPXSPX, "ZESERVER@00000000:00-00-7F-4D-5A-02", 15000},
      {ze::TzeProtocolType::ptNetBIOS, "ZESERVER@NINGUEM", 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    ze::TzeClientCommsEngine engine("CLIENT", ze::ProtocolClassOf(c.type));
    engine.Startup();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(engine.Connect(c.server, "USER", ""), ze::kResultServerNotFound);
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(c.callWaitMs / 5));
    EXPECT_FALSE(engine.IsConnected());
  }
}

}  // namespace
