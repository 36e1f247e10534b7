/*
 * Exercises the in-process single-user transport: one test checks fixed limits, role rules and
 * factory registration, and the others connect a client either to a real server object or to
 * FakeServer. FakeServer is a window that answers the call message and records each WM_COPYDATA it
 * gets. Messages come from Packet as one packet whose header covers the whole text. The fixture
 * resets the keep-alive settings and the global server window before and after each test. Both are
 * process-wide, so a window published in one test would otherwise steer the next test's clients.
 */
#include "zeclient/transport/single_user_protocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/tick.h"
#include "platform/testing/test_support.h"
#include "zeclient/base/exceptions.h"
#include "zeclient/base/protocol_class.h"
#include "zeclient/transport/client_comms_engine.h"
#include "zeclient/transport/keep_alive.h"
#include "zeclient/transport/packet.h"
#include "zeclient/transport/transport_factories.h"

namespace ze {
namespace {

class SingleUserProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetKeepAliveSettings();
    // Zero means no published server window, which is what a newly made client leaves in place.
    SetSingleUserServerWindow(0);
  }
  void TearDown() override {
    // Cleared again so a server window or short keep-alive settings from this test cannot reach
    // the next one.
    SetSingleUserServerWindow(0);
    ResetKeepAliveSettings();
  }

  // A configuration directory of the test's own, living as long as the fixture.
  testing_support::ScopedConfigDir config_;
};

// Builds one complete packet with the first and last flags both set: packetLength covers header
// plus text, and totalLength covers the text only. For example, "abc" gives a vector of
// kPacketHeaderSize + 3 bytes, with packetLength equal to that size and totalLength 3.
std::vector<uint8_t> Packet(uint32_t msgId, const std::string& text) {
  std::vector<uint8_t> packet(kPacketHeaderSize + text.size());
  TzePacketHeader h;
  h.msgId = msgId;
  h.packetLength = static_cast<uint32_t>(packet.size());
  h.totalLength = static_cast<uint32_t>(text.size());
  h.firstPacket = h.lastPacket = true;
  WritePacketHeader(h, packet.data());
  std::memcpy(packet.data() + kPacketHeaderSize, text.data(), text.size());
  return packet;
}

// A server window written by hand: it takes every call and keeps what it is sent.
struct FakeServer {
  // What one WM_COPYDATA carried: its dwData tag, its byte count, and whether lpData was null. The
  // bytes themselves are not kept.
  struct Copy {
    win::ULONG_PTR dwData;
    win::DWORD cbData;
    bool noData;
  };
  // Registering the same name again yields the same message value, so this matches the call
  // message a client sends.
  win::UINT call = win::RegisterWindowMessage(kSingleUserCallName);
  std::vector<Copy> copies;
  // The lambda captures this, so a FakeServer must stay where it is while its window exists; the
  // destructor destroys the window.
  win::HWND window = win::AllocateHWnd(
      [this](win::HWND, win::UINT message, win::WPARAM, win::LPARAM lParam) -> win::LRESULT {
        // Answers the call message the way a server does, with SingleUserMagic; every other
        // message gets 0.
        if (message == call) return SingleUserMagic;
        if (message == win::WM_COPYDATA) {
          auto* copy = reinterpret_cast<win::COPYDATASTRUCT*>(lParam);
          // noData lets a test tell a message sent with no buffer at all apart from one with a
          // buffer.
          copies.push_back({copy->dwData, copy->cbData, copy->lpData == nullptr});
        }
        return 0;
      });
  ~FakeServer() { win::DestroyWindow(window); }

  // Delivers a WM_COPYDATA to `to` and waits for it to be handled, naming this window as the
  // sender in wParam, as the peer of a connection would.
  void Send(win::HWND to, win::ULONG_PTR dwData, const void* data, win::DWORD length) {
    win::COPYDATASTRUCT copy{dwData, length, const_cast<void*>(data)};
    win::SendMessage(to, win::WM_COPYDATA, window, reinterpret_cast<win::LPARAM>(&copy));
  }
};

TEST_F(SingleUserProtocolTest, LimitsRolesAndTheFactory) {
  TzeSingleUserProtocol client("CLIENT", false);
  EXPECT_EQ(client.MaxMsgSize(), 65536);
  EXPECT_TRUE(client.NeedsAck());
  EXPECT_EQ(client.DiscoveryTime(), 500);
  EXPECT_EQ(client.CallMessage(), win::RegisterWindowMessage("ZovadEzareSingleUser"));
  EXPECT_EQ(client.DiscoveryMessage(),
            win::RegisterWindowMessage("ZovadEzareSingleUserPostMessage"));
  EXPECT_EQ(SingleUserServerWindow(), 0u);  // only a server publishes its window
  client.StartReceiveDatagrams();
  EXPECT_TRUE(client.ReceivingDatagrams());
  client.StopReceiveDatagrams();
  EXPECT_FALSE(client.ReceivingDatagrams());

  TzeSingleUserProtocol server("ZESERVER", true);
  EXPECT_EQ(SingleUserServerWindow(), server.NotifyWindow());
  // Call on a server throws EzeCommsException with code 129; reaching FAIL means it returned
  // instead.
  try {
    server.Call("");
    FAIL() << "a server called";
  } catch (const EzeCommsException& e) {
    EXPECT_EQ(e.ErrorCode(), 129);
  }

  // Factories are registered before the single-user class is looked up; the object the class
  // creates must be a TzeSingleUserProtocol.
  RegisterTransportFactories();
  TzeProtocolClass singleUser = ProtocolClassOf(TzeProtocolType::ptSingleUser);
  ASSERT_TRUE(singleUser && singleUser->Create);
  std::unique_ptr<TzeBaseCommsProtocol> made = singleUser->Create("X", false);
  EXPECT_NE(dynamic_cast<TzeSingleUserProtocol*>(made.get()), nullptr);
}

TEST_F(SingleUserProtocolTest, AServerAndAClientInOneProgramMeetWithoutABroadcast) {
  const win::UINT discovery = win::RegisterWindowMessage(kSingleUserDiscoveryName);
  int searches = 0;
  // Counts discovery messages; the count must stay at zero because the client finds the server in
  // this process through its published window rather than by searching.
  win::HWND spy = win::AllocateHWnd(
      [&](win::HWND, win::UINT message, win::WPARAM, win::LPARAM) -> win::LRESULT {
        if (message == discovery) ++searches;
        return 0;
      });
  TzeSingleUserProtocol server("ZESERVER", true);
  TzeSingleUserProtocol client("CLIENT", false);
  std::vector<uint32_t> serverIds, serverHangUps;
  std::vector<std::string> atServer, atClient;
  server.OnNewConnection = [&](TzeBaseCommsProtocol&, uint32_t id) { serverIds.push_back(id); };
  server.OnHangUp = [&](TzeBaseCommsProtocol&, uint32_t id) { serverHangUps.push_back(id); };
  // The text starts after the header, so n - kPacketHeaderSize is its length. The reply is sent
  // from inside the receive callback.
  server.OnReceiveMsg = [&](TzeBaseCommsProtocol& p, uint32_t id, uint8_t* m, size_t n) {
    atServer.emplace_back(reinterpret_cast<char*>(m) + kPacketHeaderSize, n - kPacketHeaderSize);
    const std::vector<uint8_t> reply = Packet(0x901, "reply to " + atServer.back());
    p.SendMsg(id, reply.data(), reply.size());  // the client takes it while it waits
    return true;
  };
  client.OnReceiveMsg = [&](TzeBaseCommsProtocol&, uint32_t, uint8_t* m, size_t n) {
    atClient.emplace_back(reinterpret_cast<char*>(m) + kPacketHeaderSize, n - kPacketHeaderSize);
    return true;
  };
  // Both ends get the same seed before any message is sent.
  server.SetSeed(0x5151);
  client.SetSeed(0x5151);

  // The single-user client does not use the address text; the server has seen its one new
  // connection by the time Call returns.
  const uint32_t id = client.Call("ignored address");
  ASSERT_NE(id, 0u);
  ASSERT_EQ(serverIds.size(), 1u);
  // Anything still queued is dispatched first, so a posted discovery message would already have
  // been counted.
  win::DispatchPendingMessages();
  EXPECT_EQ(searches, 0);

  const std::vector<uint8_t> request = Packet(0x900, "a request long enough to be scrambled");
  // Both vectors hold their texts as soon as SendMsg returns: the request, the server's reply and
  // its delivery to the client all happen inside this call.
  client.SendMsg(id, request.data(), request.size());
  EXPECT_EQ(atServer, std::vector<std::string>{"a request long enough to be scrambled"});
  EXPECT_EQ(atClient, std::vector<std::string>{"reply to a request long enough to be scrambled"});

  // The hang-up reaches the server, which reports the same id it announced and keeps no
  // connection.
  client.HangUp(id);
  EXPECT_EQ(serverHangUps, serverIds);
  EXPECT_EQ(server.ConnectionCount(), 0);
  win::DestroyWindow(spy);
}

TEST_F(SingleUserProtocolTest, HangUpSendsOneCloseAndAPeerCloseIsNotEchoed) {
  FakeServer fake;
  // Publishing the fake's window makes the client call it directly.
  SetSingleUserServerWindow(fake.window);
  TzeSingleUserProtocol client("CLIENT", false);
  std::vector<uint32_t> hungUp;
  int received = 0;
  client.OnHangUp = [&](TzeBaseCommsProtocol&, uint32_t id) { hungUp.push_back(id); };
  client.OnReceiveMsg = [&](TzeBaseCommsProtocol&, uint32_t, uint8_t*, size_t) {
    ++received;
    return true;
  };

  const uint32_t first = client.Call("");
  ASSERT_NE(first, 0u);
  // An empty message goes as CopyDataMessage with no data.
  client.SendMsg(first, nullptr, 0);
  ASSERT_EQ(fake.copies.size(), 1u);
  EXPECT_EQ(fake.copies[0].dwData, CopyDataMessage);
  EXPECT_EQ(fake.copies[0].cbData, 0u);
  EXPECT_TRUE(fake.copies[0].noData);
  fake.copies.clear();
  // One CopyDataClose goes out, and the client's own OnHangUp reports the id.
  client.HangUp(first);
  ASSERT_EQ(fake.copies.size(), 1u);
  EXPECT_EQ(fake.copies[0].dwData, CopyDataClose);
  EXPECT_EQ(hungUp, std::vector<uint32_t>{first});

  const uint32_t second = client.Call("");
  ASSERT_NE(second, 0u);
  // Cleared so that only what the client sends in answer to the peer is checked below.
  fake.copies.clear();
  // Empty and short messages from the peer are dropped without being read.
  fake.Send(client.NotifyWindow(), CopyDataMessage, nullptr, 0);
  const uint8_t two[2] = {1, 2};
  // Two bytes are fewer than a packet header holds.
  fake.Send(client.NotifyWindow(), CopyDataMessage, two, sizeof two);
  EXPECT_EQ(received, 0);
  EXPECT_EQ(client.ConnectionCount(), 1);
  // The peer closes: the client hangs up and says nothing back.
  fake.Send(client.NotifyWindow(), CopyDataClose, nullptr, 0);
  EXPECT_EQ(hungUp, (std::vector<uint32_t>{first, second}));
  EXPECT_TRUE(fake.copies.empty());
  EXPECT_EQ(client.ConnectionCount(), 0);
}

TEST_F(SingleUserProtocolTest, AVanishedPeerGetsNothingAndIsHungUpByTheSweep) {
  // The clock starts at 5000 ms and moves only when the loop below advances it.
  win::ManualTickClock clock(5000);
  win::ScopedTickClock installed(clock);
  // Short keep-alive settings, so that the sweep can end the silent connection well within the
  // loop's bound.
  SetKeepAliveSettings(100, 10, 3);
  auto fake = std::make_unique<FakeServer>();
  SetSingleUserServerWindow(fake->window);
  TzeSingleUserProtocol client("CLIENT", false);
  std::vector<uint32_t> hungUp;
  client.OnHangUp = [&](TzeBaseCommsProtocol&, uint32_t id) { hungUp.push_back(id); };
  const uint32_t id = client.Call("");
  ASSERT_NE(id, 0u);
  // The fake's window goes away while the client still holds a connection to it.
  fake.reset();
  const std::vector<uint8_t> packet = Packet(0x900, "nobody hears this");
  // Sending to the vanished window neither throws nor ends the connection at once.
  EXPECT_NO_THROW(client.SendMsg(id, packet.data(), packet.size()));
  EXPECT_EQ(client.ConnectionCount(), 1);
  // At most 1000 steps of 10 ms, which is 10000 ms of the manual clock. Pumping after each step
  // lets the sweep run, and the loop stops once the hang-up is reported.
  for (int i = 0; i < 1000 && hungUp.empty(); ++i) {
    clock.Advance(10);
    client.PumpMessages();
  }
  EXPECT_EQ(hungUp, std::vector<uint32_t>{id});
}

// The protocol is handed to the engine directly, not through its registered class, yet
// GetServerNames still lists the one local server.
TEST(SingleUserEngine, AReadyTransportWithoutItsClassStillListsTheLocalServer) {
  testing_support::ScopedConfigDir config;
  TzeClientCommsEngine engine("CLIENT", std::make_unique<TzeSingleUserProtocol>("CLIENT", false));
  std::vector<std::string> names;
  engine.GetServerNames(names);
  EXPECT_EQ(names, std::vector<std::string>{"local server"});
}

}  // namespace
}  // namespace ze
