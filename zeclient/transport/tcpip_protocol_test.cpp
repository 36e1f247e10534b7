// A client and a server TCP/IP protocol in one process, each test on its own loopback address.
#include "zeclient/transport/tcpip_protocol.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/exception.h"
#include "platform/kernel/tick.h"
#include "zeclient/base/le_bytes.h"
#include "zeclient/transport/discovery.h"
#include "zeclient/transport/keep_alive.h"
#include "zeclient/transport/packet.h"
#include "zeclient/transport/scripted_transport_testing.h"
#include "zeclient/transport/tcp_test_support_testing.h"

namespace ze {
namespace {

using testing::LoopbackConfig;
using testing::MakePacket;
using testing::PumpUntil;

// The message of what `f` raises ("" when nothing).
std::string ErrorText(const std::function<void()>& f) {
  // Only rtl::Exception is caught, so any other exception escapes and fails the calling test.
  try {
    f();
  } catch (const rtl::Exception& e) {
    return e.Message();
  }
  return "";
}

// The bytes are copied out of the handler's buffer, so later comparisons use the test's own
// vector.
struct Received {
  uint32_t id;
  std::vector<uint8_t> data;
};

// Records what a protocol reports.
struct Recorder {
  // Replaces all three of p's handlers with lambdas that capture this, so the Recorder must stay
  // alive while p is pumped.
  explicit Recorder(TzeBaseCommsProtocol& p) {
    p.OnReceiveMsg = [this](TzeBaseCommsProtocol&, uint32_t id, uint8_t* d, size_t n) {
      messages.push_back({id, std::vector<uint8_t>(d, d + n)});
      return true;
    };
    p.OnHangUp = [this](TzeBaseCommsProtocol&, uint32_t id) { hungUp.push_back(id); };
    p.OnNewConnection = [this](TzeBaseCommsProtocol&, uint32_t id) { accepted.push_back(id); };
  }
  std::vector<Received> messages;
  std::vector<uint32_t> hungUp;
  std::vector<uint32_t> accepted;
};

// Each test passes Start its own loopback address, so the fixed TCP and UDP ports never collide
// between tests.
class TcpPair : public ::testing::Test {
 protected:
  // The configuration is installed before the protocols are built, because their constructors read
  // the local address from it; the handlers are attached before Startup and Listen, so no accept
  // or message is missed.
  void Start(const std::string& address) {
    ResetKeepAliveSettings();
    config_ = std::make_unique<LoopbackConfig>(address);
    address_ = address;
    server_ = std::make_unique<TzeTCPIPProtocol>("ZESERVER", true);
    client_ = std::make_unique<TzeTCPIPProtocol>("CLIENT", false);
    serverLog_ = std::make_unique<Recorder>(*server_);
    clientLog_ = std::make_unique<Recorder>(*client_);
    server_->Startup();
    server_->Listen();
  }
  // Calls the server and waits until it has accepted; returns the client's connection id.
  uint32_t Connect() {
    // Call returns 0 on failure; both ends are pumped, because the client must finish its connect
    // and the server must accept.
    const uint32_t id = client_->Call(address_);
    EXPECT_NE(id, 0u);
    EXPECT_TRUE(
        PumpUntil({server_.get(), client_.get()}, [&] { return !serverLog_->accepted.empty(); }));
    return id;
  }

  // Both the local address of both ends and the address the client calls.
  std::string address_;
  std::unique_ptr<LoopbackConfig> config_;
  std::unique_ptr<TzeTCPIPProtocol> server_;
  std::unique_ptr<TzeTCPIPProtocol> client_;
  std::unique_ptr<Recorder> serverLog_;
  std::unique_ptr<Recorder> clientLog_;
};

TEST_F(TcpPair, LocalAddressComesFromTheConfiguration) {
  Start("127.0.0.101");
  EXPECT_EQ(server_->GetNetName(), "127.0.0.101");
  EXPECT_EQ(server_->GetLocalName(), "ZESERVER");
  EXPECT_EQ(server_->MaxMsgSize(), 24576);
  EXPECT_FALSE(server_->NeedsAck());
  EXPECT_EQ(ErrorText([&] { server_->Call("127.0.0.1"); }),
            "Servers cannot issue call requests, they only listen");
  EXPECT_EQ(ErrorText([&] { client_->Listen(); }),
            "Clients cannot issue listen requests, they only call");
  // An empty name and an unresolvable host both come back as 0 rather than as an exception.
  EXPECT_EQ(client_->Call(""), 0u);
  EXPECT_EQ(client_->Call("no.such.host.invalid"), 0u);
}

TEST_F(TcpPair, MessagesTravelBothWaysWholeAndInOrder) {
  Start("127.0.0.102");
  const uint32_t clientId = Connect();
  const uint32_t serverId = serverLog_->accepted.front();
  EXPECT_EQ(client_->FindConnection(clientId)->Name(), "") << "called by its dotted address";
  // Both ends agree on a seed: the bodies travel scrambled and arrive as sent.
  client_->SetSeed(0xC0FFEE);
  // Both ends need the same seed; with different seeds the bodies would not arrive as sent.
  server_->SetSeed(0xC0FFEE);

  const auto small = MakePacket(0x801, "hello server");
  // The body is sized so that header plus body equals MaxMsgSize, 24576 bytes.
  const auto largest = MakePacket(0x802, std::string(24576 - kPacketHeaderSize, 'L'));
  client_->SendMsg(clientId, small.data(), small.size());
  client_->SendMsg(clientId, largest.data(), largest.size());
  client_->SendMsg(clientId, small.data(), 0);  // nothing
  ASSERT_TRUE(
      PumpUntil({server_.get(), client_.get()}, [&] { return serverLog_->messages.size() >= 2; }));
  EXPECT_EQ(serverLog_->messages[0].id, serverId);
  EXPECT_EQ(serverLog_->messages[0].data, small);
  EXPECT_EQ(serverLog_->messages[1].data, largest);

  for (int i = 0; i < 20; ++i) {
    // Replies of 3000 to 3019 bytes of body, each filled with its own letter, so any reordering,
    // merging or splitting shows in the comparison.
    const auto reply = MakePacket(0x900 + i, std::string(3000 + i, static_cast<char>('a' + i)));
    server_->SendMsg(serverId, reply.data(), reply.size());
  }
  ASSERT_TRUE(
      PumpUntil({server_.get(), client_.get()}, [&] { return clientLog_->messages.size() >= 20; }));
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(clientLog_->messages[i].data,
              MakePacket(0x900 + i, std::string(3000 + i, static_cast<char>('a' + i))));
  }
  EXPECT_TRUE(serverLog_->hungUp.empty());
}

TEST_F(TcpPair, BurstsOfLargestMessagesArriveWholeUntilAHandlerHangsUp) {
  Start("127.0.0.131");
  const uint32_t clientId = Connect();
  const uint32_t serverId = serverLog_->accepted.front();
  // Messages that fill the receive buffer exactly, back to back, then a small one behind them.
  std::vector<std::vector<uint8_t>> burst;
  // Six packets of exactly 24576 bytes each, plus the small tail.
  for (int i = 0; i < 6; ++i)
    burst.push_back(MakePacket(0x801 + i, std::string(24576 - kPacketHeaderSize, 'A' + i)));
  burst.push_back(MakePacket(0x8FF, "tail"));
  for (const auto& m : burst) client_->SendMsg(clientId, m.data(), m.size());
  ASSERT_TRUE(PumpUntil({server_.get(), client_.get()},
                        [&] { return serverLog_->messages.size() >= burst.size(); }));
  // An exact count shows that no message was split or duplicated.
  ASSERT_EQ(serverLog_->messages.size(), burst.size());
  for (size_t i = 0; i < burst.size(); ++i) EXPECT_EQ(serverLog_->messages[i].data, burst[i]) << i;

  // A handler that hangs the connection up in the middle of a burst gets nothing more from it,
  // however much is still buffered.
  int delivered = 0;
  // This replaces the Recorder's message handler, so serverLog_->messages stops growing from here,
  // while hang-ups and accepts are still recorded.
  server_->OnReceiveMsg = [&](TzeBaseCommsProtocol& p, uint32_t id, uint8_t*, size_t) {
    // Hangs up from inside the handler on the second message of the burst.
    if (++delivered == 2) p.HangUp(id);
    return true;
  };
  for (const auto& m : burst) client_->SendMsg(clientId, m.data(), m.size());
  ASSERT_TRUE(
      PumpUntil({server_.get(), client_.get()}, [&] { return !clientLog_->hungUp.empty(); }));
  // Extra pumps give any still-buffered message a chance to reach the handler, which the count of
  // 2 rules out.
  for (int i = 0; i < 20; ++i) server_->PumpMessages();
  EXPECT_EQ(delivered, 2);
  EXPECT_EQ(serverLog_->hungUp, std::vector<uint32_t>{serverId});
  EXPECT_EQ(server_->ConnectionCount(), 0);
}

TEST_F(TcpPair, SendsThatWouldBlockAreQueuedAndFinishedInOrder) {
  Start("127.0.0.109");
  const uint32_t clientId = Connect();
  // Far more than the socket buffers hold while the server reads nothing: sending never blocks,
  // the rest waits in the connection's queue.
  constexpr int kCount = 300;
  // 300 packets of about 20000 bytes, roughly 6 MB, sent with no server pump in between.
  for (int i = 0; i < kCount; ++i) {
    const auto m = MakePacket(0x700 + i, std::string(20000, static_cast<char>(i)));
    client_->SendMsg(clientId, m.data(), m.size());
  }
  // The cast assumes a Winsock connection, since Blocked and QueuedMessages are reached only
  // through it.
  auto* connection = static_cast<TzeWinsockConnection*>(client_->FindConnection(clientId));
  ASSERT_NE(connection, nullptr);
  // Checked right after the sends, before any pumping lets the queue drain.
  EXPECT_TRUE(connection->Blocked());
  EXPECT_GT(connection->QueuedMessages(), 0u);
  ASSERT_TRUE(PumpUntil({server_.get(), client_.get()},
                        [&] { return serverLog_->messages.size() >= kCount; }));
  for (int i = 0; i < kCount; ++i) {
    ASSERT_EQ(serverLog_->messages[i].data,
              MakePacket(0x700 + i, std::string(20000, static_cast<char>(i))))
        << i;
  }
  EXPECT_EQ(connection->QueuedMessages(), 0u);
}

TEST_F(TcpPair, PartsOfAMessageLeaveWithItsLastPartAndInOrder) {
  Start("127.0.0.110");
  const uint32_t clientId = Connect();
  std::vector<std::vector<uint8_t>> parts;
  for (int i = 0; i < 3; ++i)
    parts.push_back(MakePacket(0x501, std::string(24576 - kPacketHeaderSize - i, 'p' + i)));
  // Parts that announce more stay with the connection until the part that ends the run.
  client_->SendMsgPart(clientId, parts[0].data(), parts[0].size(), /*more=*/true);
  client_->SendMsgPart(clientId, parts[1].data(), parts[1].size(), /*more=*/true);
  // Only the server is pumped, so it cannot see parts that the client still holds.
  for (int i = 0; i < 20; ++i) server_->PumpMessages();
  EXPECT_TRUE(serverLog_->messages.empty());
  client_->SendMsgPart(clientId, parts[2].data(), parts[2].size(), /*more=*/false);
  ASSERT_TRUE(PumpUntil({server_.get(), client_.get()},
                        [&] { return serverLog_->messages.size() >= parts.size(); }));
  for (size_t i = 0; i < parts.size(); ++i) EXPECT_EQ(serverLog_->messages[i].data, parts[i]) << i;

  // Behind sends that would block, the parts keep their place.
  serverLog_->messages.clear();
  std::vector<std::vector<uint8_t>> all;
  for (int i = 0; i < 100; ++i) all.push_back(MakePacket(0x700 + i, std::string(20000, 'x')));
  for (const auto& m : all) client_->SendMsg(clientId, m.data(), m.size());
  auto* connection = static_cast<TzeWinsockConnection*>(client_->FindConnection(clientId));
  ASSERT_NE(connection, nullptr);
  EXPECT_TRUE(connection->Blocked());
  for (size_t i = 0; i < parts.size(); ++i) {
    // The more flag is true for parts 0 and 1 (0+1<3, 1+1<3) and false for part 2, which ends the
    // run.
    client_->SendMsgPart(clientId, parts[i].data(), parts[i].size(), i + 1 < parts.size());
    all.push_back(parts[i]);
  }
  ASSERT_TRUE(PumpUntil({server_.get(), client_.get()},
                        [&] { return serverLog_->messages.size() >= all.size(); }));
  // The 100 blocked messages must arrive first, then the three parts.
  for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(serverLog_->messages[i].data, all[i]) << i;
}

TEST_F(TcpPair, DiscoveryIsAnsweredToTheSender) {
  Start("127.0.0.103");
  // The server starts listening for datagrams before the client sends its request.
  server_->StartReceiveDatagrams();
  std::vector<std::string> senders;
  server_->OnReceiveDatagram = [&](TzeBaseCommsProtocol& p, const std::string& sender,
                                   const uint8_t* data, size_t length) {
    // Datagrams other than a find request are ignored and get no answer.
    if (!IsFindServers(data, length)) return;
    senders.push_back(sender);
    const auto answer = MakeServerAnswer(p.GetLocalName(), p.GetNetName());
    // The answer goes back to the sender's text, which is the client's address.
    p.SendDatagram(sender, answer.data(), answer.size());
  };
  std::vector<std::string> answers;
  client_->OnReceiveDatagram = [&](TzeBaseCommsProtocol&, const std::string&, const uint8_t* data,
                                   size_t length) {
    std::string name, address;
    if (ParseServerAnswer(data, length, name, address)) answers.push_back(name + "@" + address);
  };
  client_->StartReceiveDatagrams();
  const auto find = MakeFindServers();
  client_->SendDatagram("", find.data(), find.size());  // to the configured broadcast address
  ASSERT_TRUE(PumpUntil({server_.get(), client_.get()}, [&] { return !answers.empty(); }));
  // In this fixture both ends share one address, so the sender text equals the server's own
  // address.
  EXPECT_EQ(senders.front(), "127.0.0.103");
  EXPECT_EQ(answers.front(), "ZESERVER@127.0.0.103");
  client_->StopReceiveDatagrams();
  // Stopping datagram reception takes effect at once, without pumping.
  EXPECT_FALSE(client_->ReceivingDatagrams());
}

TEST_F(TcpPair, PeerCloseAndResetHangUpOnce) {
  Start("127.0.0.104");
  Connect();
  const uint32_t first = serverLog_->accepted.front();
  // Destroying the protocol closes the connection while nothing is unread.
  client_.reset();  // an orderly close
  ASSERT_TRUE(PumpUntil({server_.get()}, [&] { return !serverLog_->hungUp.empty(); }));
  EXPECT_EQ(serverLog_->hungUp, std::vector<uint32_t>{first});

  // A client that goes with bytes unread resets the connection.
  client_ = std::make_unique<TzeTCPIPProtocol>("CLIENT", false);
  serverLog_->accepted.clear();
  Connect();
  const uint32_t second = serverLog_->accepted.back();
  const auto unread = MakePacket(0x901, std::string(1000, 'u'));
  // The client is never pumped after this, so these 1000 bytes stay unread when it is destroyed.
  server_->SendMsg(second, unread.data(), unread.size());
  for (int i = 0; i < 20; ++i) server_->PumpMessages();
  client_.reset();
  ASSERT_TRUE(PumpUntil({server_.get()}, [&] { return serverLog_->hungUp.size() >= 2; }));
  // Extra pumps show that the reset is reported once, with no second hang-up for the same id.
  for (int i = 0; i < 20; ++i) server_->PumpMessages();
  EXPECT_EQ(serverLog_->hungUp, (std::vector<uint32_t>{first, second}));
  EXPECT_EQ(server_->ConnectionCount(), 0);
}

TEST_F(TcpPair, UnframeableLengthHangsUp) {
  Start("127.0.0.105");
  // A small and a large length: 30000 is above the 24576 maximum.
  for (uint32_t badLength : {10u, 30000u}) {
    const uint32_t clientId = Connect();
    auto bad = MakePacket(0x801, "junk");
    // Offset 4 of the packet holds the length field that the receiver frames by.
    StoreU32(bad.data() + 4, badLength);
    client_->SendMsg(clientId, bad.data(), bad.size());
    ASSERT_TRUE(PumpUntil({server_.get(), client_.get()}, [&] {
      return !clientLog_->hungUp.empty();
    })) << badLength;
    // The server hangs up only the connection that sent the bad length.
    EXPECT_EQ(serverLog_->hungUp.size(), 1u) << badLength;
    EXPECT_TRUE(serverLog_->messages.empty()) << badLength;
    clientLog_->hungUp.clear();
    serverLog_->hungUp.clear();
    // accepted is cleared because Connect waits for it to become non-empty again.
    serverLog_->accepted.clear();
  }
}

TEST(TcpConnect, RefusedCallEndsAtOnce) {
  ResetKeepAliveSettings();
  LoopbackConfig config("127.0.0.106");
  TzeTCPIPProtocol client("CLIENT", false);
  const auto start = std::chrono::steady_clock::now();
  // Nobody listens on this address, so Call returns 0 instead of waiting for a timeout; the
  // 10-second limit checks that it ends quickly.
  EXPECT_EQ(client.Call("127.0.0.106"), 0u);  // nobody listens there
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(client.ConnectionCount(), 0);
}

// Each end on its own configured address: the server sees the client's call come from the address
// the client gives as its own, not from the one the system would pick (127.0.0.1 on loopback).
// An address that is not this machine's is refused at the call, with nothing left connected.
TEST(TcpConnect, AClientCallsFromItsConfiguredAddress) {
  ResetKeepAliveSettings();
  LoopbackConfig serverConfig("127.0.0.137");
  TzeTCPIPProtocol server("ZESERVER", true);
  std::vector<uint32_t> accepted;
  server.OnNewConnection = [&](TzeBaseCommsProtocol&, uint32_t id) { accepted.push_back(id); };
  server.Startup();
  server.Listen();

  std::unique_ptr<TzeTCPIPProtocol> client;
  {
    LoopbackConfig clientConfig("127.0.0.138");
    client = std::make_unique<TzeTCPIPProtocol>("CLIENT", false);
  }
  EXPECT_EQ(client->GetNetName(), "127.0.0.138");
  ASSERT_NE(client->Call("127.0.0.137"), 0u);
  ASSERT_TRUE(PumpUntil({&server, client.get()}, [&] { return !accepted.empty(); }));
  // PeerText is the address, a colon, then the port, so the text before the colon is the peer's
  // address.
  const std::string peer = server.FindConnection(accepted.front())->PeerText();
  EXPECT_EQ(peer.substr(0, peer.find(':')), "127.0.0.138") << peer;

  // 192.0.2.1 is kept for documentation: no machine has it.
  std::unique_ptr<TzeTCPIPProtocol> stranger;
  {
    LoopbackConfig strangerConfig("192.0.2.1");
    // Construction succeeds with a non-local address; only the call fails, when the bind is
    // refused.
    stranger = std::make_unique<TzeTCPIPProtocol>("STRANGER", false);
  }
  EXPECT_EQ(ErrorText([&] { stranger->Call("127.0.0.137"); }),
            "Winsock communications: Unexpected Winsock error 10049/$2741 [The address is not "
            "available from the local machine]");
  // The failed call leaves no connection behind.
  EXPECT_EQ(stranger->ConnectionCount(), 0);
}

TEST(TcpKeepAlive, SilentPeerIsHungUpBySweeps) {
  ResetKeepAliveSettings();
  LoopbackConfig config("127.0.0.107");
  // The manual clock is declared before the protocols, so it outlives them and they run on test
  // time from the start.
  win::ManualTickClock clock(100000);
  win::ScopedTickClock scoped(clock);
  TzeTCPIPProtocol server("ZESERVER", true);
  Recorder log(server);
  server.Startup();
  server.Listen();
  TzeTCPIPProtocol client("CLIENT", false);
  ASSERT_NE(client.Call("127.0.0.107"), 0u);
  // Only the server is pumped here, so the client never answers a keep-alive.
  ASSERT_TRUE(PumpUntil({&server}, [&] { return !log.accepted.empty(); }));
  // From here the client is never pumped: it reads nothing and answers nothing.
  int sweeps = 0;
  while (log.hungUp.empty() && sweeps < 10) {
    // One sweep period per loop; the limit of 10 stops the loop if no hang-up comes.
    clock.Advance(kDefaultKeepAliveSweepPeriod);
    ++sweeps;
    for (int i = 0; i < 5; ++i) server.PumpMessages();
  }
  EXPECT_EQ(sweeps, 6) << "five keep-alives go unanswered, the sixth sweep hangs up";
  // The single accepted connection is the one hung up.
  EXPECT_EQ(log.hungUp, log.accepted);
}

TEST(TcpKeepAlive, AnsweringPeerStaysConnected) {
  ResetKeepAliveSettings();
  LoopbackConfig config("127.0.0.108");
  win::ManualTickClock clock(100000);
  win::ScopedTickClock scoped(clock);
  TzeTCPIPProtocol server("ZESERVER", true);
  Recorder log(server);
  server.Startup();
  server.Listen();
  TzeTCPIPProtocol client("CLIENT", false);
  Recorder clientLog(client);
  const uint32_t clientId = client.Call("127.0.0.108");
  ASSERT_NE(clientId, 0u);
  ASSERT_TRUE(PumpUntil({&server, &client}, [&] { return !log.accepted.empty(); }));
  const uint32_t serverId = log.accepted.front();
  // Every sweep both ends send a keep-alive, and hearing the other's brings the count back down:
  // it never climbs towards the limit.
  for (int sweep = 0; sweep < 12; ++sweep) {
    // Twelve sweeps, twice the six that hang up a silent peer, with both ends pumped 30 times
    // after each.
    clock.Advance(kDefaultKeepAliveSweepPeriod);
    for (int i = 0; i < 30; ++i) {
      server.PumpMessages();
      client.PumpMessages();
    }
  }
  ASSERT_NE(server.FindConnection(serverId), nullptr);
  ASSERT_NE(client.FindConnection(clientId), nullptr);
  // At most one keep-alive may be unanswered between sweeps, because each end's count drops when
  // it hears the other's.
  EXPECT_LE(server.FindConnection(serverId)->Unanswered(), 1);
  EXPECT_LE(client.FindConnection(clientId)->Unanswered(), 1);
  EXPECT_TRUE(log.hungUp.empty());
  EXPECT_TRUE(clientLog.hungUp.empty());
  EXPECT_TRUE(log.messages.empty()) << "keep-alives never reach the handler";
}

}  // namespace
}  // namespace ze
