// The single-user transport between processes, and its broadcast search. Every test uses its own
// configuration (and so its own runtime directory, where the processes meet).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/settings.h"
#include "platform/kernel/tick.h"
#include "platform/testing/test_support.h"
#include "zeclient/base/result_codes.h"
#include "zeclient/transport/client_comms_engine.h"
#include "zeclient/transport/keep_alive.h"
#include "zeclient/transport/single_user_protocol.h"
#include "zeclient/transport/single_user_test_server_testing.h"

// Passed to posix_spawn, so a child inherits the variables that ScopedEnv sets just before
// spawning.
extern char** environ;

namespace ze {
namespace {

// Set only in a spawned server. It holds the server's number, which names its ready file.
const char kServerEnv[] = "ZE_SINGLE_USER_TEST_SERVER";
// Three numbers, read in the order interval, sweep and most unanswered.
const char kTimesEnv[] = "ZE_SINGLE_USER_TEST_TIMES";

// A pid of 0 means no live process to kill; window is what the server wrote to its ready file.
struct ServerProcess {
  pid_t pid = 0;
  win::HWND window = 0;
};

// The server process of the tests below: serves until it is killed.
TEST(SingleUserServerProcess, Serve) {
  const char* n = std::getenv(kServerEnv);
  // Without the variable the test is skipped, so a plain run of the suite never enters the endless
  // loop below.
  if (!n) GTEST_SKIP() << "runs only as another test's server";
  testing::KeepAliveTimes times;
  if (const char* t = std::getenv(kTimesEnv)) {
    std::istringstream in(t);
    in >> times.interval >> times.sweep >> times.maxUnanswered;
  }
  testing::SingleUserTestServer server(times);
  const auto dir = std::filesystem::path(win::ConfigDirectory());
  const auto temporary = dir / (std::string("su-server-") + n + ".tmp");
  std::ofstream(temporary) << server.Protocol().NotifyWindow() << "\n";
  // The number is written to a temporary file and then renamed, so the parent, which waits only
  // for the .ready name, never reads a half-written file.
  std::filesystem::rename(temporary, dir / (std::string("su-server-") + n + ".ready"));
  // Never returns: the parent ends this process with SIGKILL.
  for (;;) server.Protocol().PumpMessages();
}

class SingleUserProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // MakeEngine looks up the single-user class, which must be registered first.
    RegisterTransportFactories();
    ResetKeepAliveSettings();
    SetSingleUserServerWindow(0);
  }
  void TearDown() override {
    // No server process outlives its test; Kill passes over any that are already gone.
    for (ServerProcess& s : servers_) Kill(s);
    SetSingleUserServerWindow(0);
    ResetKeepAliveSettings();
  }

  // Starts server number `n` in a process of its own and waits until its window exists.
  ServerProcess& StartServer(int n, const std::string& times = "") {
    testing_support::ScopedEnv role(kServerEnv, std::to_string(n));
    // With no times given, the server uses the keep-alive times "5000 2500 5".
    testing_support::ScopedEnv keepAlive(kTimesEnv, times.empty() ? "5000 2500 5" : times);
    ServerProcess& s = servers_.emplace_back();
    std::string filter = "--gtest_filter=SingleUserServerProcess.Serve";
    char* argv[] = {const_cast<char*>("single-user-server"), filter.data(), nullptr};
    // /proc/self/exe is this test binary, so the child is a copy of it that runs only the Serve
    // test.
    EXPECT_EQ(posix_spawn(&s.pid, "/proc/self/exe", nullptr, nullptr, argv, environ), 0);
    const auto ready = config_.path() / ("su-server-" + std::to_string(n) + ".ready");
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(ready)) {
      // Gives up after 30 s, or earlier when waitpid returns nonzero because the child has ended
      // (or the wait failed).
      if (std::chrono::steady_clock::now() > limit || ::waitpid(s.pid, nullptr, WNOHANG) != 0) {
        ADD_FAILURE() << "the server did not start";
        return s;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::ifstream(ready) >> s.window;
    return s;
  }

  // SIGKILL and then waitpid reap the child. Setting pid to 0 makes a second Kill, such as the one
  // in TearDown, do nothing.
  static void Kill(ServerProcess& s) {
    if (s.pid <= 0) return;
    ::kill(s.pid, SIGKILL);
    ::waitpid(s.pid, nullptr, 0);
    s.pid = 0;
  }

  // An engine built from the registered single-user class and started, as a client program would
  // do.
  std::unique_ptr<TzeClientCommsEngine> MakeEngine() {
    auto engine = std::make_unique<TzeClientCommsEngine>(
        "CLIENT", ProtocolClassOf(TzeProtocolType::ptSingleUser));
    engine->Startup();
    return engine;
  }

  testing_support::ScopedConfigDir config_;
  std::vector<ServerProcess> servers_;
};

std::string Pattern(size_t size) {
  std::string text(size, '\0');
  // Bytes vary with position so that a lost or misplaced chunk changes the result. For example,
  // byte 600 is 600 * 31 + 600 / 509 = 18601, whose low byte is 169.
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>(i * 31 + i / 509);
  return text;
}

TEST_F(SingleUserProcessTest, AClientFindsTheLocalServerLogsInAndRunsRequestsInPackets) {
  const ServerProcess& server = StartServer(1);
  auto engine = MakeEngine();
  std::vector<std::string> names;
  engine->GetServerNames(names);
  EXPECT_EQ(names, std::vector<std::string>{"local server"});

  ASSERT_EQ(engine->Connect("local server", "USER", ""), kResultOk);
  // 601 is the client id the test server is built with.
  EXPECT_EQ(engine->ClientId(), 601u);
  // The search remembers the found server's window globally.
  EXPECT_EQ(SingleUserServerWindow(), server.window);

  // 200000 bytes: four packets each way, every one but the last acknowledged.
  const std::string big = Pattern(200000);
  std::string reply(big.size(), '\0');
  ASSERT_EQ(engine->Request(0x801, big.data(), static_cast<uint32_t>(big.size()), false,
                            reply.data(), static_cast<uint32_t>(reply.size()), false),
            kResultOk);
  EXPECT_EQ(reply, big);
  // Exactly one packet's worth, and one byte more.
  for (size_t size : {size_t{65512}, size_t{65513}, size_t{0}}) {
    const std::string text = Pattern(size);
    std::string back(size, 'z');
    ASSERT_EQ(engine->Request(0x802, text.data(), static_cast<uint32_t>(size), false, back.data(),
                              static_cast<uint32_t>(size), false),
              kResultOk);
    EXPECT_EQ(back, text) << size;
  }
  engine->Disconnect();
  EXPECT_FALSE(engine->IsConnected());
}

TEST_F(SingleUserProcessTest, AKilledServerIsHungUpByTheSweepAndThePendingRequestEndsWith11276) {
  // Short keep-alives from the login reply: 100 ms of silence, a sweep every 20 ms, 3 tries.
  StartServer(1, "100 20 3");
  auto engine = MakeEngine();
  // An empty server name is accepted as well.
  ASSERT_EQ(engine->Connect("", "USER", ""), kResultOk);
  // The sweep period comes from the settings in the login reply: 20 ms here.
  EXPECT_EQ(KeepAliveSweepPeriod(), 20);
  // The request must end with kResultConnectionLost, and the engine must end up disconnected, once
  // the sweep has hung the connection up.
  EXPECT_EQ(engine->Request(testing::kDieRequest, "x", 1, false, nullptr, 0, false),
            kResultConnectionLost);
  EXPECT_FALSE(engine->IsConnected());
}

TEST_F(SingleUserProcessTest, AServerHangUpReachesTheClientOnce) {
  StartServer(1);
  TzeSingleUserProtocol client("CLIENT", false);
  std::vector<uint32_t> hungUp;
  client.OnHangUp = [&](TzeBaseCommsProtocol&, uint32_t id) { hungUp.push_back(id); };
  const uint32_t id = client.Call("");
  ASSERT_NE(id, 0u);
  // A header-only packet whose message id asks the test server to hang up.
  std::vector<uint8_t> packet(kPacketHeaderSize);
  TzePacketHeader h;
  h.msgId = testing::kHangUpRequest;
  h.packetLength = kPacketHeaderSize;
  h.firstPacket = h.lastPacket = true;
  WritePacketHeader(h, packet.data());
  // The close arrives while the request is still being sent: the server hangs up inside it.
  client.SendMsg(id, packet.data(), packet.size());
  // Extra pumps let any late message in; the hang-up must still be reported just once.
  for (int i = 0; i < 20; ++i) client.PumpMessages();
  EXPECT_EQ(hungUp, std::vector<uint32_t>{id});
  EXPECT_EQ(client.ConnectionCount(), 0);
}

TEST_F(SingleUserProcessTest, ARememberedServerThatNoLongerAnswersLeadsToANewSearch) {
  ServerProcess& first = StartServer(1);
  TzeSingleUserProtocol client("CLIENT", false);
  ASSERT_NE(client.Call(""), 0u);
  EXPECT_EQ(SingleUserServerWindow(), first.window);

  // The remembered window now belongs to a dead process, so the next Call has to search again and
  // find the second server.
  Kill(first);
  const ServerProcess& second = StartServer(2);
  ASSERT_NE(client.Call(""), 0u);
  EXPECT_EQ(SingleUserServerWindow(), second.window);

  // Nobody left: the search runs its 3000 ms (of an injected clock) and the global goes to 0.
  Kill(servers_[1]);
  win::ManualTickClock clock(1000);
  win::ScopedTickClock installed(clock);
  // Each idle turn moves the manual clock 10 ms, so the search's time limit passes without real
  // waiting.
  client.OnIdle = [&](TzeBaseCommsProtocol&) { clock.Advance(10); };
  EXPECT_EQ(client.Call(""), 0u);
  EXPECT_EQ(SingleUserServerWindow(), 0u);
  EXPECT_GE(clock.NowMs(), 1000u + kSingleUserSearchMs);
}

// Two servers in this process, served by the client's idle handler: both answer the same search,
// in the order they were made.
TEST(SingleUserSearchTest, TheSecondOfTwoAnsweringServersIsIgnored) {
  testing_support::ScopedConfigDir config;
  std::vector<int> accepted(2, 0);
  TzeSingleUserProtocol first("ONE", true);
  TzeSingleUserProtocol second("TWO", true);
  first.OnNewConnection = [&](TzeBaseCommsProtocol&, uint32_t) { ++accepted[0]; };
  second.OnNewConnection = [&](TzeBaseCommsProtocol&, uint32_t) { ++accepted[1]; };
  // No remembered window forces a search.
  SetSingleUserServerWindow(0);
  TzeSingleUserProtocol client("CLIENT", false);
  // Both servers live on this thread, so the client's idle handler dispatches their messages while
  // it waits.
  client.OnIdle = [](TzeBaseCommsProtocol&) { win::DispatchPendingMessages(); };
  ASSERT_NE(client.Call(""), 0u);
  EXPECT_EQ(accepted, (std::vector<int>{1, 0}));
  EXPECT_EQ(SingleUserServerWindow(), first.NotifyWindow());
  // The global window is cleared so that no later test finds this test's servers.
  SetSingleUserServerWindow(0);
}

}  // namespace
}  // namespace ze
