// The comms engine against a minimal server loop over real loopback TCP, in one thread: the
// engine's idle event pumps the server while the engine waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "zeclient/base/le_bytes.h"
#include "zeclient/transport/client_comms_engine.h"
#include "zeclient/transport/discovery.h"
#include "zeclient/transport/keep_alive.h"
#include "zeclient/transport/tcp_test_support_testing.h"
#include "zeclient/transport/winsock_connection.h"

namespace ze {
namespace {

using testing::LoopbackConfig;

// A small server: reassembles requests, answers the login, and hands every other request to a
// handler that returns the reply's error and data (or asks to hang up).
class MiniServer {
 public:
  // Outcome of one non-login request: when `raw` is empty and `hangUp` is false, `error` and
  // `data` go out through SendReply under the request's own msgId.
  struct Reply {
    uint16_t error = 0;
    std::string data;
    bool hangUp = false;
    std::vector<uint8_t> raw;  // sent as it is instead, when not empty
  };
  using Handler = std::function<Reply(uint32_t msgId, const std::string& data)>;
  // Shorthand for a successful reply that carries `data` with error 0.
  static Reply Data(std::string data) {
    Reply r;
    r.data = std::move(data);
    return r;
  }

  // Version sent in the login reply; RefusedLoginAndOldServer shows the engine refuses 15599 and
  // accepts 15600.
  uint32_t version = 15600;
  uint32_t seed = 0x1234567;
  // When true, the seed the server switches to after login is LoginSeed(seed, true, password), so
  // `password` must match what the client logs in with.
  bool passwordMix = false;
  std::string password;
  // Nonzero refuses the login: the reply then carries this error and no data, and the seed is left
  // unchanged.
  uint16_t loginError = 0;
  // Answers every request other than login, login check and logout; when empty, each request is
  // echoed back unchanged.
  Handler handler;

  // The server side of the TCP/IP transport, made through its protocol class.
  MiniServer()
      : owned_((RegisterTransportFactories(),
                ProtocolClassOf(TzeProtocolType::ptTCPIP)->Create("ZESERVER", true))),
        protocol_(*owned_) {
    // Every received packet is fed to Take, which rebuilds whole requests before answering them.
    protocol_.OnReceiveMsg = [this](TzeBaseCommsProtocol&, uint32_t id, uint8_t* m, size_t n) {
      Take(id, m, n);
      return true;
    };
    // Startup comes before Listen; the server is only ever driven by PumpMessages from the
    // engine's idle event, since both run on one thread.
    protocol_.Startup();
    protocol_.Listen();
  }
  TzeBaseCommsProtocol& Protocol() { return protocol_; }
  // The connection the last request came on.
  uint32_t LastPeer() const { return lastPeer_; }
  // Ends a connection with a reset instead of a close: nothing lingers.
  void Reset(uint32_t id) {
    // The cast assumes the TCP/IP protocol's connections are TzeWinsockConnection objects.
    auto* connection = static_cast<TzeWinsockConnection*>(protocol_.FindConnection(id));
    ASSERT_NE(connection, nullptr);
    // Linger on with a zero timeout makes the close that HangUp performs abortive, so the peer
    // gets a reset rather than an orderly close.
    const win::LINGER abort{1, 0};
    WsSetSockOpt(connection->Socket(), win::SOL_SOCKET, win::SO_LINGER, sizeof abort, &abort);
    protocol_.HangUp(id);
  }

  // Sends a reply cut into packets of at most 24552 data bytes.
  void SendReply(uint32_t id, uint32_t msgId, uint16_t error, const std::string& data) {
    // With 24576-byte packets and a 24-byte header, room is 24552 data bytes per packet.
    const size_t room = 24576 - kPacketHeaderSize;
    size_t offset = 0;
    // A do-while so that empty data still sends one header-only packet flagged both first and
    // last; a 100 KiB reply (102400 bytes) goes out as four full packets plus one of 4192 data
    // bytes.
    do {
      const size_t n = std::min(room, data.size() - offset);
      std::vector<uint8_t> packet(kPacketHeaderSize + n);
      TzePacketHeader h;
      h.msgId = msgId;
      h.packetLength = static_cast<uint32_t>(packet.size());
      // Every packet carries the length of the whole reply, not only its own share.
      h.totalLength = static_cast<uint32_t>(data.size());
      h.errorCode = error;
      h.firstPacket = offset == 0;
      h.lastPacket = offset + n == data.size();
      WritePacketHeader(h, packet.data());
      std::memcpy(packet.data() + kPacketHeaderSize, data.data() + offset, n);
      protocol_.SendMsg(id, packet.data(), packet.size());
      offset += n;
    } while (offset < data.size());
  }

 private:
  // Packets of one request may arrive over several pumps; the queue joins them by msgId and
  // connection.
  void Take(uint32_t id, const uint8_t* m, size_t n) {
    lastPeer_ = id;
    const TzePacketHeader h = ReadPacketHeader(m);
    // A first packet opens a queue entry sized to the full totalLength; later packets append their
    // bytes after the 24-byte header.
    if (h.firstPacket)
      queue_.Append(h.msgId, id, false, static_cast<uint32_t>(n - 24), h.totalLength, m + 24, 0);
    else
      queue_.AddData(h.msgId, id, static_cast<uint32_t>(n - 24), m + 24);
    // Drains every message the queue reports as complete; a request still missing packets stays
    // queued until more arrive.
    while (const TzeQueuedMessage* request = queue_.Peek()) {
      const uint32_t msgId = request->msgId;
      const uint32_t from = request->connectionId;
      // Copied out before RemoveHead, because `block` is memory the queue owns.
      std::string data(reinterpret_cast<const char*>(request->block), request->totalLength);
      queue_.RemoveHead();
      Answer(from, msgId, data);
    }
  }

  void Answer(uint32_t id, uint32_t msgId, const std::string& data) {
    if (msgId == MsgLogin) {
      // Fixed-size login reply; the client id 501 and the keep-alive values 5000, 2500 and 5 are
      // what the TCP tests expect back.
      std::string reply(kLoginReplySize, '\0');
      auto* p = reinterpret_cast<uint8_t*>(reply.data());
      StoreU32(p + kLoginReplyClientId, 501);
      StoreU32(p + kLoginReplyVersion, version);
      StoreU32(p + kLoginReplySeed, seed);
      StoreU32(p + kLoginReplyKeepAlive, 5000);
      StoreU32(p + kLoginReplySweep, 2500);
      StoreU32(p + kLoginReplyMaxUnanswered, 5);
      p[kLoginReplyPasswordMix] = passwordMix;
      SendReply(id, MsgLogin, loginError, loginError ? "" : reply);
      // The seed changes only after the reply has been handed to the transport, so every later
      // message on the protocol uses the login's seed.
      if (!loginError) protocol_.SetSeed(LoginSeed(seed, passwordMix, password));
      return;
    }
    // Login checks and logouts are acknowledged with an empty success reply and never reach the
    // handler.
    if (msgId == MsgLoginCheck || msgId == MsgLogout) {
      SendReply(id, msgId, 0, "");
      return;
    }
    const Reply r = handler ? handler(msgId, data) : Data(data);
    if (r.hangUp) {
      protocol_.HangUp(id);
    } else if (!r.raw.empty()) {
      // A raw reply skips packet building, which lets a handler send a hand-made packet such as a
      // batch.
      protocol_.SendMsg(id, r.raw.data(), r.raw.size());
    } else {
      SendReply(id, msgId, r.error, r.data);
    }
  }

  std::unique_ptr<TzeBaseCommsProtocol> owned_;
  TzeBaseCommsProtocol& protocol_;
  TzeDataMessageQueue queue_;
  uint32_t lastPeer_ = 0;
};

// Each test runs server and engine in one thread, on a distinct loopback address passed to Start.
class EngineOverTcp : public ::testing::Test {
 protected:
  void Start(const std::string& address) {
    // Clears keep-alive values a previous test's login may have set.
    ResetKeepAliveSettings();
    address_ = address;
    config_ = std::make_unique<LoopbackConfig>(address);
    server_ = std::make_unique<MiniServer>();
    RegisterTransportFactories();
    engine_ =
        std::make_unique<TzeClientCommsEngine>("CLIENT", ProtocolClassOf(TzeProtocolType::ptTCPIP));
    // The engine calls OnIdle while it waits for a reply; pumping the server there is the only way
    // requests get answered.
    engine_->OnIdle = [this](TzeClientCommsEngine&) {
      server_->Protocol().PumpMessages();
      // Runs after the server pump, so a test hook sees the server's state from that pass.
      if (onIdle_) onIdle_();
    };
    engine_->Startup();
  }
  TzeResult Login(const std::string& password = "") {
    return engine_->Connect("ZESERVER@" + address_, "USER", password);
  }
  std::string Echo(const std::string& text) {
    // The reply block is as long as the text, so an echo fills it exactly.
    std::string reply(text.size(), '\0');
    const TzeResult r =
        engine_->Request(0x801, text.data(), static_cast<uint32_t>(text.size()), false,
                         reply.data(), static_cast<uint32_t>(reply.size()), false);
    // A nonzero result is rendered as "<code>", so a failure shows up in the comparison instead of
    // as a partly filled buffer.
    return r == 0 ? reply : "<" + std::to_string(r) + ">";
  }

  std::string address_;
  std::unique_ptr<LoopbackConfig> config_;
  std::unique_ptr<MiniServer> server_;
  std::unique_ptr<TzeClientCommsEngine> engine_;
  std::function<void()> onIdle_;
};

TEST_F(EngineOverTcp, LoginWithAndWithoutPasswordMixScramblesAlike) {
  Start("127.0.0.111");
  EXPECT_EQ(engine_->GetNetName(), "127.0.0.111");
  EXPECT_EQ(engine_->GetLocalName(), "CLIENT");
  ASSERT_EQ(Login(), kResultOk);
  EXPECT_EQ(engine_->ServerName(), "ZESERVER");
  EXPECT_EQ(engine_->ClientId(), 501u);
  // The body is long enough for scrambling under the login seed to matter, and it must come back
  // unchanged.
  EXPECT_EQ(Echo("a body long enough to be scrambled"), "a body long enough to be scrambled");

  server_->passwordMix = true;
  server_->password = "s3cret";
  ASSERT_EQ(Login("s3cret"), kResultOk);  // logs out of the first connection on the way
  EXPECT_EQ(Echo("mixed with the password's hash"), "mixed with the password's hash");
  // Only one connection remains after the second login.
  EXPECT_EQ(engine_->Transport().ConnectionCount(), 1);
}

TEST_F(EngineOverTcp, RefusedLoginAndOldServer) {
  Start("127.0.0.112");
  server_->loginError = kResultInvalidUserPassword;
  EXPECT_EQ(Login(), kResultInvalidUserPassword);
  EXPECT_FALSE(engine_->IsConnected());
  server_->loginError = 0;
  server_->version = 15599;
  // The server's version alone makes the login fail and leaves the engine disconnected.
  EXPECT_EQ(Login(), kResultServerVersion);
  EXPECT_FALSE(engine_->IsConnected());
  server_->version = 15600;
  EXPECT_EQ(Login(), kResultOk);
}

TEST_F(EngineOverTcp, LargeReplyArrivesInPackets) {
  Start("127.0.0.113");
  ASSERT_EQ(Login(), kResultOk);
  std::string big(100 * 1024, '\0');
  // A pattern that keeps changing across the whole buffer, so a packet out of place or lost breaks
  // the comparison.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 + i / 977);
  server_->handler = [&](uint32_t, const std::string&) { return MiniServer::Data(big); };
  rtl::TMemoryStream reply;
  // The reply goes to a stream that the engine grows to the full 102400 bytes.
  ASSERT_EQ(engine_->Request(0x811, nullptr, 0, false, &reply, 0, true), 0);
  ASSERT_EQ(reply.Size(), static_cast<int64_t>(big.size()));
  EXPECT_EQ(std::memcmp(reply.Memory(), big.data(), big.size()), 0);

  // And a request of the same size the other way.
  server_->handler = [](uint32_t, const std::string& data) {
    return MiniServer::Data(std::to_string(data.size()));
  };
  char answer[6] = {};
  ASSERT_EQ(engine_->Request(0x812, big.data(), static_cast<uint32_t>(big.size()), false, answer, 6,
                             false),
            0);
  // The 102400-byte request reached the server whole; its length written out as text is six
  // characters, filling the block exactly.
  EXPECT_EQ(std::string(answer, 6), "102400");
}

TEST_F(EngineOverTcp, BatchReplyServesTwoRequests) {
  Start("127.0.0.114");
  ASSERT_EQ(Login(), kResultOk);
  int requests = 0;
  server_->handler = [&](uint32_t msgId, const std::string&) {
    ++requests;
    std::string batch;
    // Builds a batch body: for each sub-reply, a sub-header whose length counts the sub-header
    // plus its text, then the text.
    for (auto [id, text] : {std::pair<uint32_t, std::string>{0x821, "first"}, {0x822, "second"}}) {
      uint8_t h[kBatchSubHeaderSize];
      WriteBatchSubHeader({id, static_cast<uint32_t>(kBatchSubHeaderSize + text.size()), 0, false},
                          h);
      batch.append(reinterpret_cast<char*>(h), sizeof h);
      batch += text;
    }
    MiniServer::Reply r;
    // One packet flagged first and last whose totalLength is the batch body only, excluding the
    // 24-byte header.
    r.raw.resize(kPacketHeaderSize + batch.size());
    TzePacketHeader ph;
    ph.msgId = MsgBatch;
    ph.packetLength = static_cast<uint32_t>(r.raw.size());
    ph.totalLength = static_cast<uint32_t>(batch.size());
    ph.firstPacket = ph.lastPacket = true;
    WritePacketHeader(ph, r.raw.data());
    std::memcpy(r.raw.data() + kPacketHeaderSize, batch.data(), batch.size());
    return r;
  };
  char block[6] = {};
  ASSERT_EQ(engine_->Request(0x821, nullptr, 0, false, block, 6, false), 0);
  EXPECT_EQ(std::string(block, 5), "first");
  // Answered from the batch already queued: the handler's counter shows the server saw one
  // request.
  ASSERT_EQ(engine_->Request(0x822, nullptr, 0, false, block, 6, false), 0);
  EXPECT_EQ(std::string(block, 6), "second");
  EXPECT_EQ(requests, 1);
}

TEST_F(EngineOverTcp, PeerDyingMidRequestGives11276) {
  Start("127.0.0.115");
  ASSERT_EQ(Login(), kResultOk);
  server_->handler = [](uint32_t, const std::string&) {
    MiniServer::Reply r;
    r.hangUp = true;
    return r;
  };
  // The server hangs up instead of answering, so the request ends with the lost connection.
  EXPECT_EQ(engine_->Request(0x831, "x", 1, false, nullptr, 0, false), kResultConnectionLost);
  EXPECT_FALSE(engine_->IsConnected());
  // Once disconnected, a further request reports that no server is found rather than a lost
  // connection.
  EXPECT_EQ(engine_->Request(0x831, "x", 1, false, nullptr, 0, false), kResultServerNotFound);
}

// A reset that has reached this end when a request goes out is met by the send itself: the
// request answers the lost connection, as a reset met waiting for the reply does, and the
// transport's exception stays inside.
TEST_F(EngineOverTcp, AResetMetWhileARequestIsSentIsTheLostConnection) {
  Start("127.77.63.5");
  ASSERT_EQ(Login(), kResultOk);
  auto* connection = static_cast<TzeWinsockConnection*>(
      engine_->Transport().FindConnection(engine_->ConnectionId()));
  ASSERT_NE(connection, nullptr);
  // LastPeer is the login connection, the only one the server has seen in this test.
  server_->Reset(server_->LastPeer());
  // The reset is waited for on the socket itself, without pumping: the engine has not heard of it.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int error = 0;
  // Polls SO_ERROR every millisecond for up to 30 seconds, until the socket reports the reset.
  while (error == 0 && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    WsGetSockOpt(connection->Socket(), win::SOL_SOCKET, win::SO_ERROR, sizeof error, &error);
  }
  ASSERT_NE(error, 0) << "no reset arrived";
  // The engine still believes it is connected, so the reset can only be met by the send inside
  // Echo.
  ASSERT_TRUE(engine_->IsConnected());
  EXPECT_EQ(Echo("after the reset"), "<" + std::to_string(kResultConnectionLost) + ">");
  EXPECT_FALSE(engine_->IsConnected());
}

TEST_F(EngineOverTcp, NestedRequestIsRefusedWhileTheOuterSucceeds) {
  Start("127.0.0.116");
  ASSERT_EQ(Login(), kResultOk);
  std::vector<TzeResult> nested;
  // Only the first idle pass issues a nested request; later passes do nothing, so at most one
  // result is recorded.
  onIdle_ = [&] {
    if (nested.empty())
      nested.push_back(engine_->Request(0x842, nullptr, 0, false, nullptr, 0, false));
  };
  EXPECT_EQ(Echo("outer request"), "outer request");
  // The nested call is refused, and the outer echo still completes.
  EXPECT_EQ(nested, std::vector<TzeResult>{kResultReentered});
}

TEST_F(EngineOverTcp, RefusedConnectReturns11278Quickly) {
  Start("127.0.0.117");
  const auto start = std::chrono::steady_clock::now();
  // The name and loopback address differ from the ones the server was started with; the engine
  // must answer without a server.
  EXPECT_EQ(engine_->Connect("NOBODY@127.0.0.118", "USER", ""), kResultServerNotFound);
  // The ten-second bound checks that a refused connection is reported promptly rather than after a
  // long timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(EngineOverTcp, DiscoveryListsTheServer) {
  Start("127.0.0.119");
  TzeBaseCommsProtocol& server = server_->Protocol();
  // The server must receive datagrams to see the engine's discovery broadcast.
  server.StartReceiveDatagrams();
  server.OnReceiveDatagram = [](TzeBaseCommsProtocol& p, const std::string& sender,
                                const uint8_t* data, size_t length) {
    // Datagrams other than a find-servers request are left unanswered.
    if (!IsFindServers(data, length)) return;
    const auto answer = MakeServerAnswer(p.GetLocalName(), p.GetNetName());
    p.SendDatagram(sender, answer.data(), answer.size());
    // A malformed answer is sent after the real one, and the loop below shows it adds no entry.
    const std::vector<uint8_t> junk = {7, 0, 0, 0, 200};  // a broken answer is ignored
    p.SendDatagram(sender, junk.data(), junk.size());
  };
  // Starts non-empty to show GetServerNames replaces the list rather than appending to it.
  std::vector<std::string> servers = {"stale entry"};
  engine_->GetServerNames(servers);
  ASSERT_FALSE(servers.empty());
  for (const std::string& s : servers) EXPECT_EQ(s, "ZESERVER@127.0.0.119");
  // Discovery opens no connection.
  EXPECT_FALSE(engine_->Transport().ConnectionCount());
}

}  // namespace
}  // namespace ze
