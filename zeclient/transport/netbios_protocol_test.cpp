/*
 * Exercises TzeNetBIOSProtocol on the NetBIOS test platform with two adapters set up for each
 * test. Tests that need a server start this same executable again with ZE_NETBIOS_TEST_SERVER set
 * and a gtest filter that runs only NetBIOSServerProcess.Serve. That process writes a ready file
 * into the config directory, which StartServer polls for. Completions reach callbacks only while a
 * protocol is pumped, so each test pumps until its condition holds. TearDown kills and reaps the
 * server process.
 */
#include "zeclient/transport/netbios_protocol.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "platform/kernel/library.h"
#include "platform/kernel/settings.h"
#include "platform/kernel/tick.h"
#include "platform/netbios/netbios_testing.h"
#include "platform/testing/test_support.h"
#include "zeclient/base/exceptions.h"
#include "zeclient/base/result_codes.h"
#include "zeclient/transport/client_comms_engine.h"
#include "zeclient/transport/keep_alive.h"
#include "zeclient/transport/netbios_test_server_testing.h"

// Passed to posix_spawn, so the child gets the environment as it is at the moment of the spawn,
// including the role variable set by ScopedEnv.
extern char** environ;

namespace ze {
namespace {

// Set only for the spawned child; without it Serve skips itself, so a plain run of every test
// never enters the endless server loop.
const char kServerEnv[] = "ZE_NETBIOS_TEST_SERVER";
// Created in the config directory once the server object has been built; the parent waits for it
// before using the server.
const char kReadyFile[] = "netbios-server-ready";

// Pumps until `done` holds or `wait` (10 s) of real time have passed.
bool PumpUntil(TzeBaseCommsProtocol& protocol, const std::function<bool()>& done,
               std::chrono::milliseconds wait = std::chrono::seconds(10)) {
  // Uses real time, not the tick clock, so a test that installs a ManualTickClock cannot stall
  // this loop.
  const auto limit = std::chrono::steady_clock::now() + wait;
  // The condition is checked before each pump, so one that already holds returns true without
  // pumping.
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    protocol.PumpMessages();
  }
  return true;
}

class NetBIOSProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The library is registered first, then any loaded NetBIOS is unloaded, the protocol factory
    // registered and keep-alive settings reset, all before the settings for this test are written.
    win::RegisterNetapi32();
    UnloadNetBIOS();
    RegisterNetBIOSProtocol();
    ResetKeepAliveSettings();
    // Writes settings_ as it stands when SetUp runs; a derived fixture's constructor runs earlier,
    // so NetBIOSHangingAdapterTest can change it.
    win::nb_testing::WriteNetbiosSettings(config_.str(), settings_);
  }
  void TearDown() override {
    if (serverPid_ > 0) {
      ::kill(serverPid_, SIGKILL);
      ::waitpid(serverPid_, nullptr, 0);
    }
  }

  // Starts the test server in another process and waits until it listens.
  void StartServer() {
    testing_support::ScopedEnv role(kServerEnv, "1");
    std::string filter = "--gtest_filter=NetBIOSServerProcess.Serve";
    // The first argument is only the child's program name; the filter selects the one server test.
    char* argv[] = {const_cast<char*>("netbios-server"), filter.data(), nullptr};
    // /proc/self/exe starts the same test binary again.
    ASSERT_EQ(posix_spawn(&serverPid_, "/proc/self/exe", nullptr, nullptr, argv, environ), 0);
    const auto ready = config_.path() / kReadyFile;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls every 2 ms. It fails after 20 s, or as soon as waitpid with WNOHANG returns nonzero,
    // which means the child has already ended.
    while (!std::filesystem::exists(ready)) {
      ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the server did not start";
      ASSERT_EQ(::waitpid(serverPid_, nullptr, WNOHANG), 0) << "the server ended";
      ::usleep(2000);
    }
  }

  std::unique_ptr<TzeClientCommsEngine> MakeEngine() {
    // Takes the protocol class from the factory registered in SetUp.
    auto engine = std::make_unique<TzeClientCommsEngine>(
        "CLIENT", ProtocolClassOf(TzeProtocolType::ptNetBIOS));
    engine->Startup();
    return engine;
  }

  testing_support::ScopedConfigDir config_;
  // Two adapters, so each name, datagram and listen of the protocol happens twice.
  std::string settings_ = "Adapters=0,1";
  pid_t serverPid_ = 0;
};

// The server process of the tests above: serves until it is killed.
TEST(NetBIOSServerProcess, Serve) {
  if (!std::getenv(kServerEnv)) GTEST_SKIP() << "runs only as another test's server";
  win::RegisterNetapi32();
  testing::NetBIOSTestServer server("ZESERVER.example");
  std::ofstream(std::filesystem::path(win::ConfigDirectory()) / kReadyFile) << "ready\n";
  // Never returns; the parent's TearDown kills this process.
  for (;;) server.Protocol().PumpMessages();
}

TEST_F(NetBIOSProtocolTest, NamesOfClientAndServer) {
  const std::regex pattern("ZEC_[A-Z]{11}");
  EXPECT_TRUE(std::regex_match(MakeClientNetBIOSName(), pattern));
  // The names are random, so two calls give different names.
  EXPECT_NE(MakeClientNetBIOSName(), MakeClientNetBIOSName());

  TzeNetBIOSProtocol client("CLIENT", false);
  client.Startup();
  EXPECT_TRUE(std::regex_match(client.GetNetName(), pattern));
  // One name number per adapter: 2 for "Adapters=0,1".
  EXPECT_EQ(client.NameNumbers().size(), 2u);  // one name on each adapter
  EXPECT_EQ(client.MaxMsgSize(), 4096);
  EXPECT_TRUE(client.NeedsAck());
  EXPECT_EQ(client.DiscoveryTime(), 3000);
  // Only a server may listen; the client raises instead.
  EXPECT_THROW(client.Listen(), EzeCommsException);
}

TEST_F(NetBIOSProtocolTest, WithoutTheInterfaceCreationRaises132) {
  // Hides the library for the scope, so the constructor finds no NetBIOS and raises code 132.
  win::ScopedMissingLibrary missing("NETAPI32.DLL");
  try {
    TzeNetBIOSProtocol client("CLIENT", false);
    FAIL() << "created without NetBIOS";
  } catch (const EzeNetBIOSException& e) {
    EXPECT_EQ(e.ErrorCode(), 132);
    EXPECT_EQ(std::string(e.Message()), "NetBIOS communications: NetBIOS driver not found");
  }
}

TEST_F(NetBIOSProtocolTest, DatagramsGoOutOncePerAdapterCutTo128Bytes) {
  TzeNetBIOSProtocol client("CLIENT", false);
  client.Startup();
  struct Heard {
    std::string name;
    size_t length;
  };
  std::vector<Heard> heard;
  client.OnReceiveDatagram = [&](TzeBaseCommsProtocol&, const std::string& name,
                                 const uint8_t*, size_t length) {
    heard.push_back({name, length});
  };
  client.StartReceiveDatagrams();
  const std::vector<uint8_t> data(200, 'x');
  // 200 bytes go out on each of the 2 adapters, each cut to the 128-byte datagram size, so two
  // receipts of 128 bytes are expected.
  client.SendDatagram(client.GetNetName(), data.data(), data.size());  // directed, to itself
  ASSERT_TRUE(PumpUntil(client, [&] { return heard.size() == 2; }));
  client.SendDatagram("", data.data(), 10);  // broadcast
  ASSERT_TRUE(PumpUntil(client, [&] { return heard.size() == 4; }));
  for (const Heard& h : heard) {
    // The client name has 15 characters, and the sender field holds all 16 bytes, so one trailing
    // space is expected (15 + 1 = 16).
    EXPECT_EQ(h.name, client.GetNetName() + " ");  // the whole 16-byte field
  }
  EXPECT_EQ(heard[0].length, 128u);
  EXPECT_EQ(heard[1].length, 128u);
  EXPECT_EQ(heard[2].length, 10u);
  client.StopReceiveDatagrams();
}

TEST_F(NetBIOSProtocolTest, AnOversizedDatagramDoesNotEndReception) {
  TzeNetBIOSProtocol client("CLIENT", false);
  client.Startup();
  std::vector<size_t> heard;
  client.OnReceiveDatagram = [&](TzeBaseCommsProtocol&, const std::string&, const uint8_t*,
                                 size_t length) { heard.push_back(length); };
  client.StartReceiveDatagrams();
  // Another program on this machine broadcasts 300 bytes.
  win::UCHAR number = 0;
  // A second name on adapter 0 stands in for another program as sender.
  ASSERT_EQ(win::nb_testing::AddName(0, "STRANGER", &number), win::NRC_GOODRET);
  std::vector<win::UCHAR> big(300, 'y');
  win::nb_testing::AsyncNcb stray(win::NCBDGSENDBC, 0);
  stray.ncb.ncb_num = number;
  stray.ncb.ncb_buffer = big.data();
  // 300 bytes is more than a 128-byte receive block can hold.
  stray.ncb.ncb_length = static_cast<win::WORD>(big.size());
  ASSERT_EQ(stray.Submit(), win::NRC_GOODRET);
  ASSERT_EQ(stray.Wait(), win::NRC_GOODRET);
  // A broadcast that finds no receive posted is lost, as on the wire: send rounds until one is
  // heard by the broadcast receives of both adapters.
  const uint8_t hello[5] = {'h', 'e', 'l', 'l', 'o'};
  bool both = false;
  // At most 50 rounds of 200 ms each, so about 10 s in all.
  for (int round = 0; round < 50 && !both; ++round) {
    heard.clear();
    client.SendDatagram("", hello, sizeof hello);
    PumpUntil(client, [&] { return heard.size() == 2; }, std::chrono::milliseconds(200));
    both = heard.size() == 2;
  }
  ASSERT_TRUE(both);
  // Both adapters' receives still work after the oversized datagram and each got the full 5 bytes.
  EXPECT_EQ(heard, (std::vector<size_t>{5, 5}));
}

TEST_F(NetBIOSProtocolTest, DiscoveryOnTwoAdaptersFindsTheServer) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  auto engine = MakeEngine();
  std::vector<std::string> servers;
  engine->GetServerNames(servers);
  ASSERT_FALSE(servers.empty());
  // Each entry is the text the server was made with, then '@' and its NetBIOS name, which is that
  // text up to the first '.': "ZESERVER.example" gives "ZESERVER".
  for (const std::string& s : servers) EXPECT_EQ(s, "ZESERVER.example@ZESERVER");
  // Every round of discovery goes out on both adapters and each is answered on both: the list
  // holds the server as often as it answered.
  EXPECT_GE(servers.size(), 4u);
}

TEST_F(NetBIOSProtocolTest, LoginAndRequestsInAcknowledgedPackets) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  auto engine = MakeEngine();
  ASSERT_EQ(engine->Connect("ZESERVER", "USER", ""), kResultOk);
  // 501 is the client id the test server is configured to give.
  EXPECT_EQ(engine->ClientId(), 501u);

  // With 24-byte headers a 4096-byte packet carries 4072 data bytes, so 10000 bytes take three
  // packets (4072, 4072, 1856), and the first two are acknowledged.
  std::string big(10000, '\0');
  // The pattern does not repeat within a packet, so a lost, repeated or reordered packet changes
  // the echoed bytes.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
  std::string reply(big.size(), '\0');
  ASSERT_EQ(engine->Request(0x801, big.data(), static_cast<uint32_t>(big.size()), false,
                            reply.data(), static_cast<uint32_t>(reply.size()), false),
            kResultOk);
  // The test server echoes the request data back.
  EXPECT_EQ(reply, big);
  std::string small = "a short request, scrambled on the way";
  std::string back(small.size(), '\0');
  ASSERT_EQ(engine->Request(0x802, small.data(), static_cast<uint32_t>(small.size()), false,
                            back.data(), static_cast<uint32_t>(back.size()), false),
            kResultOk);
  EXPECT_EQ(back, small);
}

TEST_F(NetBIOSProtocolTest, MessagesSentBackToBackAllArriveInOrder) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  TzeNetBIOSProtocol client("CLIENT", false);
  std::vector<std::string> replies;
  client.OnReceiveMsg = [&](TzeBaseCommsProtocol&, uint32_t, uint8_t* m, size_t n) {
    // Keeps only the data after the 24-byte packet header.
    replies.emplace_back(reinterpret_cast<char*>(m) + kPacketHeaderSize, n - kPacketHeaderSize);
    return true;
  };
  const uint32_t id = client.Call("ZESERVER");
  ASSERT_NE(id, 0u);
  auto* connection = static_cast<TzeNetBIOSConnection*>(client.FindConnection(id));
  for (int i = 0; i < 5; ++i) {
    const std::string text = "message " + std::to_string(i);
    std::vector<uint8_t> packet(kPacketHeaderSize + text.size());
    TzePacketHeader h;
    h.msgId = 0x900 + i;
    h.packetLength = static_cast<uint32_t>(packet.size());
    h.totalLength = static_cast<uint32_t>(text.size());
    h.firstPacket = h.lastPacket = true;
    WritePacketHeader(h, packet.data());
    std::memcpy(packet.data() + kPacketHeaderSize, text.data(), text.size());
    client.SendMsg(id, packet.data(), packet.size());
  }
  // The first is in flight: the others wait their turn instead of taking its buffer.
  EXPECT_EQ(connection->QueuedSends(), 4u);
  ASSERT_TRUE(PumpUntil(client, [&] { return replies.size() == 5; }));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(replies[i], "message " + std::to_string(i));
}

TEST_F(NetBIOSProtocolTest, AHangUpByTheServerGivesOneHangUpEvent) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  TzeNetBIOSProtocol client("CLIENT", false);
  std::vector<uint32_t> hungUp;
  client.OnHangUp = [&](TzeBaseCommsProtocol&, uint32_t id) { hungUp.push_back(id); };
  const uint32_t id = client.Call("ZESERVER");
  ASSERT_NE(id, 0u);
  EXPECT_EQ(static_cast<TzeNetBIOSConnection*>(client.FindConnection(id))->Name(), "ZESERVER");
  std::vector<uint8_t> packet(kPacketHeaderSize);
  TzePacketHeader h;
  // This id makes the test server hang up the session.
  h.msgId = testing::kHangUpRequest;
  h.packetLength = kPacketHeaderSize;
  h.firstPacket = h.lastPacket = true;
  WritePacketHeader(h, packet.data());
  client.SendMsg(id, packet.data(), packet.size());
  ASSERT_TRUE(PumpUntil(client, [&] { return !hungUp.empty(); }));
  // Extra pumps give a second hang-up event the chance to show up before the count is checked.
  for (int i = 0; i < 50; ++i) client.PumpMessages();
  EXPECT_EQ(hungUp, std::vector<uint32_t>{id});
  // The hung-up connection has been removed.
  EXPECT_EQ(client.ConnectionCount(), 0);
}

TEST_F(NetBIOSProtocolTest, AKilledServerEndsThePendingRequestWith11276) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  auto engine = MakeEngine();
  ASSERT_EQ(engine->Connect("ZESERVER", "USER", ""), kResultOk);
  // This request makes the test server process end while the request is pending.
  EXPECT_EQ(engine->Request(testing::kDieRequest, "x", 1, false, nullptr, 0, false),
            kResultConnectionLost);
  EXPECT_FALSE(engine->IsConnected());
}

TEST_F(NetBIOSProtocolTest, ANameHeldElsewhereIsRefusedWithTheInterfaceCode) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  // The spawned server already holds "ZESERVER" on adapter 0, so adding it again fails there.
  TzeNetBIOSProtocol second("ZESERVER", true);
  try {
    second.Startup();
    FAIL() << "the name was taken twice";
  } catch (const EzeNetBIOSException& e) {
    EXPECT_EQ(e.ErrorCode(), 134);
    EXPECT_EQ(std::string(e.Message()),
              "NetBIOS communications: Name [ZESERVER] could not be added to lana 0 [error $16]");
  }
}

class NetBIOSHangingAdapterTest : public NetBIOSProtocolTest {
 protected:
  // Runs before SetUp, which writes these settings; the extra line makes calls on adapter 0 hang.
  NetBIOSHangingAdapterTest() { settings_ = "Adapters=0,1\nHangingCalls=0"; }
};

TEST_F(NetBIOSHangingAdapterTest, TheCallFallsBackToTheSecondAdapterAfter5000ms) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  // Starts the manual clock at 1000 ms; each idle moves it on by 10 ms, so the 5000 ms wait on
  // adapter 0 runs out after about 500 idles.
  win::ManualTickClock clock(1000);
  win::ScopedTickClock installed(clock);
  TzeNetBIOSProtocol client("CLIENT", false);
  client.OnIdle = [&](TzeBaseCommsProtocol&) { clock.Advance(10); };
  const uint32_t id = client.Call("ZESERVER");
  ASSERT_NE(id, 0u);
  EXPECT_EQ(static_cast<TzeNetBIOSConnection*>(client.FindConnection(id))->Lana(), 1);
  // The call had to wait out adapter 0 (at least 6000) but the second adapter answered within
  // another 1000 ms (below 7000).
  EXPECT_GE(clock.NowMs(), 1000u + 5000u);
  EXPECT_LT(clock.NowMs(), 1000u + 5000u + 1000u);
}

TEST_F(NetBIOSProtocolTest, TeardownWithSessionsAndReceivesPendingLeavesNothingBehind) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  {
    TzeNetBIOSProtocol client("CLIENT", false);
    int idle = 0;
    client.OnIdle = [&](TzeBaseCommsProtocol&) { ++idle; };
    ASSERT_NE(client.Call("ZESERVER"), 0u);
    client.StartReceiveDatagrams();
    idle = 0;
  }  // destroyed with a receive posted on the session and on every datagram block
  // Blocks set aside at teardown may take time to be handed back; the check waits up to about 2 s
  // for them.
  for (int i = 0; i < 2000 && ParkedNCBCount() != 0; ++i) ::usleep(1000);
  EXPECT_EQ(ParkedNCBCount(), 0u);
}

}  // namespace
}  // namespace ze
