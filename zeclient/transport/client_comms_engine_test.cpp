// The comms engine over a scripted transport: packet cutting, reply handling, login rules and the
// re-entrancy guard, without a network.
#include "zeclient/transport/client_comms_engine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/kernel/tick.h"
#include "zeclient/base/elf_hash.h"
#include "zeclient/base/exceptions.h"
#include "zeclient/base/le_bytes.h"
#include "zeclient/transport/keep_alive.h"
#include "zeclient/transport/scripted_transport_testing.h"

namespace ze {
namespace {

using testing::MakePacket;
using testing::ScriptedTransport;

// How the scripted server answers a login and the login check that follows; the defaults make a
// successful login.
struct LoginAnswer {
  uint16_t error = 0;
  uint32_t clientId = 77;
  uint32_t version = 15600;
  uint32_t seed = 0x5EED1;
  bool passwordMix = false;
  uint16_t checkError = 0;
  // The login check is not answered: the connection ends as it arrives, and afterwards the server
  // takes calls (a server that could not read it) or does not (a server that died).
  bool checkHangsUp = false;
  bool goneAfterCheck = false;
  // Length the login reply is cut to after all fields are written; a shorter value drops the
  // trailing fields.
  size_t replySize = kLoginReplySize;
  uint32_t keepAlive = 6000;
  uint32_t sweep = 3000;
  uint32_t maxUnanswered = 4;
};

// Fills a full-size reply first, then resizes, so a short replySize truncates the fields already
// stored.
std::string LoginReply(const LoginAnswer& a) {
  std::string r(kLoginReplySize, '\0');
  auto* p = reinterpret_cast<uint8_t*>(r.data());
  StoreU32(p + kLoginReplyClientId, a.clientId);
  StoreU32(p + kLoginReplyVersion, a.version);
  StoreU32(p + kLoginReplySeed, a.seed);
  StoreU32(p + kLoginReplyKeepAlive, a.keepAlive);
  StoreU32(p + kLoginReplySweep, a.sweep);
  StoreU32(p + kLoginReplyMaxUnanswered, a.maxUnanswered);
  p[kLoginReplyPasswordMix] = a.passwordMix ? 1 : 0;
  r.resize(a.replySize);
  return r;
}

class EngineOverScript : public ::testing::Test {
 protected:
  // Keep-alive settings are reset before and after each test, since logins in these tests change
  // them.
  void SetUp() override { ResetKeepAliveSettings(); }
  void TearDown() override { ResetKeepAliveSettings(); }

  // maxMsg is the transport's packet limit: 24576 leaves 24552 data bytes per packet, 4096 leaves
  // 4072.
  void Make(bool needsAck = false, int32_t maxMsg = 24576) {
    auto t = std::make_unique<ScriptedTransport>(needsAck, maxMsg);
    transport_ = t.get();
    engine_ = std::make_unique<TzeClientCommsEngine>("CLIENT", std::move(t));
    // The scripted server: login and login check are answered from login_; any other message is
    // passed to answer_, and only on its last packet, so a request cut into several packets is
    // answered once.
    transport_->onSend = [this](ScriptedTransport& t, const std::vector<uint8_t>& m) {
      const TzePacketHeader h = ReadPacketHeader(m.data());
      if (h.msgId == MsgLogin) {
        t.incoming.push_back(MakePacket(MsgLogin, LoginReply(login_), login_.error));
      } else if (h.msgId == MsgLoginCheck) {
        // With checkHangsUp the check gets no answer: the connection is hung up, and refuseCalls
        // decides whether a later call to the server still succeeds.
        if (login_.checkHangsUp) {
          t.refuseCalls = login_.goneAfterCheck;
          t.HangUp(t.lastId);
        } else {
          t.incoming.push_back(MakePacket(MsgLoginCheck, "", login_.checkError));
        }
      } else if (h.lastPacket && answer_) {
        answer_(t, h);
      }
    };
  }
  TzeResult Login(const std::string& password = "") {
    return engine_->Connect("SRV@10.0.0.1", "USER", password);
  }
  // Data of the packets sent, headers stripped, from index `from`.
  std::vector<TzePacketHeader> SentHeaders(size_t from = 0) const {
    std::vector<TzePacketHeader> out;
    for (size_t i = from; i < transport_->sent.size(); ++i)
      out.push_back(ReadPacketHeader(transport_->sent[i].data()));
    return out;
  }

  LoginAnswer login_;
  std::function<void(ScriptedTransport&, const TzePacketHeader&)> answer_;
  ScriptedTransport* transport_ = nullptr;
  std::unique_ptr<TzeClientCommsEngine> engine_;
};

// The cases pin the cut: 0 bytes gives one 24-byte packet, 24552 fills one packet exactly, 24553
// spills one byte into a 25-byte second packet, and 3 × 24552 makes three full packets.
TEST_F(EngineOverScript, CutsRequestsIntoPacketsAtTheBoundary) {
  Make();
  ASSERT_EQ(Login(), kResultOk);
  answer_ = [](ScriptedTransport& t, const TzePacketHeader& h) {
    t.incoming.push_back(MakePacket(h.msgId, "ok"));
  };
  struct Case {
    uint32_t length;
    std::vector<uint32_t> packetLengths;
  } cases[] = {
      {0, {24}},
      {24552, {24576}},
      {24553, {24576, 25}},
      {3 * 24552, {24576, 24576, 24576}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> request(c.length);
    // A varying byte pattern, so joining the packets in the wrong order fails the comparison.
    for (size_t i = 0; i < request.size(); ++i) request[i] = static_cast<uint8_t>(i * 7);
    const size_t before = transport_->sent.size();
    char reply[2];
    ASSERT_EQ(engine_->Request(0x801, request.data(), c.length, false, reply, 2, false), 0);
    const auto headers = SentHeaders(before);
    ASSERT_EQ(headers.size(), c.packetLengths.size()) << c.length;
    std::vector<uint8_t> joined;
    for (size_t i = 0; i < headers.size(); ++i) {
      EXPECT_EQ(headers[i].packetLength, c.packetLengths[i]) << c.length;
      EXPECT_EQ(headers[i].totalLength, c.length);
      EXPECT_EQ(headers[i].firstPacket, i == 0);
      EXPECT_EQ(headers[i].lastPacket, i + 1 == headers.size());
      // Every packet of a request carries the request timeout and the client id the login reply
      // gave (77).
      EXPECT_EQ(headers[i].timeout, kRequestTimeoutMs);
      EXPECT_EQ(headers[i].clientId, 77u);
      const auto& p = transport_->sent[before + i];
      joined.insert(joined.end(), p.begin() + kPacketHeaderSize, p.end());
    }
    EXPECT_EQ(joined, request) << c.length;
  }
}

TEST_F(EngineOverScript, StreamRequestSendsTheWholeStreamAndFillsAReplyStream) {
  Make();
  ASSERT_EQ(Login(), kResultOk);
  answer_ = [](ScriptedTransport& t, const TzePacketHeader& h) {
    t.incoming.push_back(MakePacket(h.msgId, "reply-bytes", 0, true, true, ~0u, true));
  };
  rtl::TMemoryStream request;
  // After writing, the stream position is at its end; the engine still sends all 16 bytes.
  request.WriteBuffer("streamed request", 16);  // position at the end: the engine rewinds
  rtl::TMemoryStream reply;
  // The reply stream starts with 26 bytes of other content; only the first 11 bytes are checked
  // after the request.
  reply.WriteBuffer("old content that is longer", 26);
  ASSERT_EQ(engine_->Request(0x901, &request, 0, true, &reply, 0, true), 0);
  const auto h = ReadPacketHeader(transport_->sent.back().data());
  EXPECT_TRUE(h.isStream);
  EXPECT_EQ(h.totalLength, 16u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.Memory()), 11), "reply-bytes");
}

TEST_F(EngineOverScript, ReplyBlockRules) {
  Make();
  ASSERT_EQ(Login(), kResultOk);
  std::string replyData;
  uint16_t replyError = 0;
  answer_ = [&](ScriptedTransport& t, const TzePacketHeader& h) {
    t.incoming.push_back(MakePacket(h.msgId, replyData, replyError));
  };
  char block[8];
  // Longer than the block: cut.
  std::memset(block, '.', sizeof block);
  replyData = "0123456789";
  ASSERT_EQ(engine_->Request(0x801, nullptr, 0, false, block, 8, false), 0);
  EXPECT_EQ(std::string(block, 8), "01234567");
  // Shorter: the tail is left as it was.
  std::memset(block, '.', sizeof block);
  replyData = "abc";
  ASSERT_EQ(engine_->Request(0x801, nullptr, 0, false, block, 8, false), 0);
  EXPECT_EQ(std::string(block, 8), "abc.....");
  // A nonzero result leaves the block untouched.
  std::memset(block, '.', sizeof block);
  replyData = "zzz";
  replyError = 0x2206;
  // A nonzero error in the reply header becomes the result, and no data is copied.
  EXPECT_EQ(engine_->Request(0x801, nullptr, 0, false, block, 8, false), 0x2206);
  EXPECT_EQ(std::string(block, 8), "........");
  // No reply, whether consumed or failed, is left behind in the queue.
  EXPECT_TRUE(engine_->Queue().IsEmpty());
}

TEST_F(EngineOverScript, QueuedMessagesBeforeARequest) {
  Make();
  ASSERT_EQ(Login(), kResultOk);
  answer_ = [](ScriptedTransport& t, const TzePacketHeader& h) {
    t.incoming.push_back(MakePacket(h.msgId, "fresh"));
  };
  char block[5];
  // A stale message of another id is dropped and the request goes out.
  engine_->HandleReceiveMsg(engine_->ConnectionId(), MakePacket(0x700, "stale").data(), 29);
  const size_t before = transport_->sent.size();
  ASSERT_EQ(engine_->Request(0x801, nullptr, 0, false, block, 5, false), 0);
  EXPECT_EQ(std::string(block, 5), "fresh");
  // The request for 0x801 went out as exactly one packet.
  EXPECT_EQ(transport_->sent.size(), before + 1);
  // A queued message with the request's own id is taken as the reply; nothing is sent.
  engine_->HandleReceiveMsg(engine_->ConnectionId(), MakePacket(0x802, "early").data(), 29);
  ASSERT_EQ(engine_->Request(0x802, nullptr, 0, false, block, 5, false), 0);
  EXPECT_EQ(std::string(block, 5), "early");
  EXPECT_EQ(transport_->sent.size(), before + 1);
}

// A reply target that refuses to be written.
class RefusingStream : public rtl::TMemoryStream {
 public:
  // Every write throws, so the failure happens while the engine copies a reply into the stream.
  int64_t Write(const void*, int64_t) override { throw rtl::EWriteError("Stream write error"); }
};

TEST_F(EngineOverScript, FailureWhileCopyingAReplyLeavesTheQueueClean) {
  Make();
  ASSERT_EQ(Login(), kResultOk);
  answer_ = [](ScriptedTransport& t, const TzePacketHeader& h) {
    t.incoming.push_back(MakePacket(h.msgId, "reply for " + std::to_string(h.msgId)));
  };
  RefusingStream refusing;
  // The exception reaches the caller, yet the reply it failed to copy is removed from the queue.
  EXPECT_THROW(engine_->Request(0x801, nullptr, 0, false, &refusing, 0, true), rtl::EWriteError);
  EXPECT_TRUE(engine_->Queue().IsEmpty());
  char block[14];
  ASSERT_EQ(engine_->Request(0x802, nullptr, 0, false, block, 14, false), 0);
  // 0x802 is 2050, so this text shows the block came from the new request's reply and not from a
  // leftover 0x801 reply.
  EXPECT_EQ(std::string(block, 14), "reply for 2050");
}

TEST_F(EngineOverScript, MalformedPacketsAreDropped) {
  Make();
  ASSERT_EQ(Login(), kResultOk);
  const uint32_t id = engine_->ConnectionId();
  auto lengthDisagrees = MakePacket(0x801, "abcdef");
  // Overwrites header bytes 4 to 7 with 1000, a value the 30-byte packet does not match.
  StoreU32(lengthDisagrees.data() + 4, 1000);
  engine_->HandleReceiveMsg(id, lengthDisagrees.data(), lengthDisagrees.size());
  auto tooShort = MakePacket(0x801, "");
  // 23 bytes is one short of the 24-byte header.
  engine_->HandleReceiveMsg(id, tooShort.data(), 23);
  EXPECT_TRUE(engine_->Queue().IsEmpty());
  // Neither packet started a partial message.
  EXPECT_EQ(engine_->Queue().PartialCount(), 0);
}

TEST_F(EngineOverScript, APeerLeavingMoreUnfinishedThanAnyReplyNeedsIsHungUp) {
  std::vector<std::string> lines;
  // Notices from the message queue are collected so the test can count them; the previous handler
  // is put back at the end.
  const win::NoticeHandler previous =
      SetMessageQueueNoticeHandler([&](const std::string& line) { lines.push_back(line); });
  Make();
  ASSERT_EQ(Login(), kResultOk);
  const uint32_t id = engine_->ConnectionId();
  // One-byte first packets of messages that never end, each with an id of its own.
  const auto unfinished = [&](uint32_t msgId) {
    // A first packet with one data byte that announces 1000 in total, so the message never
    // completes.
    auto p = MakePacket(msgId, "x", 0, true, false, 1000);
    engine_->HandleReceiveMsg(id, p.data(), p.size());
  };
  const TzeUnfinishedLimits limits;
  // Fills the partial slots up to the limit; the connection survives that many.
  for (uint32_t n = 0; n < limits.messages; ++n) unfinished(0x900 + n);
  EXPECT_TRUE(engine_->IsConnected());
  EXPECT_EQ(engine_->Queue().PartialCount(), static_cast<int>(limits.messages));
  // One more unfinished message exceeds the limit: the engine hangs up, drops every partial
  // message and logs exactly one notice.
  unfinished(0x9FF);
  EXPECT_FALSE(engine_->IsConnected());
  EXPECT_EQ(engine_->Queue().PartialCount(), 0);
  EXPECT_EQ(lines.size(), 1u);

  // A connection that hangs up otherwise takes its unfinished messages with it too.
  ASSERT_EQ(Login(), kResultOk);
  auto p = MakePacket(0x801, "x", 0, true, false, 1000);
  engine_->HandleReceiveMsg(engine_->ConnectionId(), p.data(), p.size());
  EXPECT_EQ(engine_->Queue().PartialCount(), 1);
  // An ordinary hang-up also discards the connection's partial message.
  transport_->HangUp(engine_->ConnectionId());
  EXPECT_EQ(engine_->Queue().PartialCount(), 0);
  SetMessageQueueNoticeHandler(previous);
}

TEST_F(EngineOverScript, BatchRepliesAndBatchesThatExpandToNothing) {
  Make();
  ASSERT_EQ(Login(), kResultOk);
  std::vector<std::vector<uint8_t>> script;
  // answer_ pushes whatever the script holds and then empties it, so each scripted message is
  // delivered once.
  answer_ = [&](ScriptedTransport& t, const TzePacketHeader&) {
    for (auto& m : script) t.incoming.push_back(m);
    script.clear();
  };
  std::string batch;
  for (auto [id, text] : {std::pair<uint32_t, std::string>{0x801, "one"}, {0x802, "two"}}) {
    uint8_t h[kBatchSubHeaderSize];
    WriteBatchSubHeader({id, static_cast<uint32_t>(kBatchSubHeaderSize + text.size()), 0, false},
                        h);
    batch.append(reinterpret_cast<char*>(h), sizeof h);
    batch += text;
  }
  script.push_back(MakePacket(MsgBatch, batch));
  char block[3];
  // The reply to 0x801 arrives as a batch that also carries the reply to 0x802.
  ASSERT_EQ(engine_->Request(0x801, nullptr, 0, false, block, 3, false), 0);
  EXPECT_EQ(std::string(block, 3), "one");
  ASSERT_EQ(engine_->Request(0x802, nullptr, 0, false, block, 3, false), 0);
  EXPECT_EQ(std::string(block, 3), "two");
  // Three packets sent in all: the login, the login check and the request for 0x801.
  EXPECT_EQ(transport_->sent.size(), 3u) << "the second reply came in the batch";

  // An empty batch, then the real reply: the request waits on and takes the reply.
  script.push_back(MakePacket(MsgBatch, std::string(5, '\x01')));
  script.push_back(MakePacket(0x803, "yes"));
  ASSERT_EQ(engine_->Request(0x803, nullptr, 0, false, block, 3, false), 0);
  EXPECT_EQ(std::string(block, 3), "yes");
}

TEST_F(EngineOverScript, AcknowledgedTransportWaitsAfterEachPacketButTheLast) {
  Make(/*needsAck=*/true, 4096);
  ASSERT_EQ(Login(), kResultOk);
  int acksSent = 0;
  answer_ = [](ScriptedTransport& t, const TzePacketHeader& h) {
    t.incoming.push_back(MakePacket(h.msgId, "done"));
  };
  auto loginHook = transport_->onSend;
  // Wraps the scripted server: acks from the engine are counted and never reach the server; every
  // packet that is not the last is acked by the peer before the normal handling runs.
  transport_->onSend = [&](ScriptedTransport& t, const std::vector<uint8_t>& m) {
    const TzePacketHeader h = ReadPacketHeader(m.data());
    if (h.msgId == MsgPacketAck) {
      ++acksSent;
      return;
    }
    if (!h.lastPacket) t.incoming.push_back(MakePacket(MsgPacketAck, ""));  // the peer's ack
    loginHook(t, m);
  };
  // 2 × 4072 + 10 bytes fill two 4096-byte packets and leave 10 bytes for a third, so the engine
  // must wait for two acks.
  std::vector<uint8_t> request(2 * 4072 + 10, 'r');  // three packets
  char block[4];
  ASSERT_EQ(engine_->Request(0x801, request.data(), static_cast<uint32_t>(request.size()), false,
                             block, 4, false),
            0);
  EXPECT_EQ(std::string(block, 4), "done");
  EXPECT_TRUE(engine_->Queue().IsEmpty()) << "both acks were taken and dropped";

  // A reply in two packets is acknowledged once, with the prepared header.
  answer_ = [](ScriptedTransport& t, const TzePacketHeader& h) {
    // The first packet of the reply is not last, so the engine acks it; the last packet needs no
    // ack.
    t.incoming.push_back(MakePacket(h.msgId, "ab", 0, true, false, 4));
    t.incoming.push_back(MakePacket(h.msgId, "cd", 0, false, true, 4));
  };
  ASSERT_EQ(engine_->Request(0x802, nullptr, 0, false, block, 4, false), 0);
  EXPECT_EQ(std::string(block, 4), "abcd");
  EXPECT_EQ(acksSent, 1);
  const auto ack = ReadPacketHeader(transport_->sent.back().data());
  EXPECT_EQ(ack.msgId, MsgPacketAck);
  EXPECT_EQ(ack.clientId, 77u);
  // The engine's ack carries the client id, no timeout, and first and last flags both set.
  EXPECT_EQ(ack.timeout, 0);
  EXPECT_TRUE(ack.firstPacket && ack.lastPacket);
}

TEST_F(EngineOverScript, RequestFromInsideAWaitIsRefusedAndTheOuterGoesOn) {
  Make();
  ASSERT_EQ(Login(), kResultOk);
  std::vector<TzeResult> inner;
  int passes = 0;
  engine_->OnIdle = [&](TzeClientCommsEngine& e) {
    // Only the first idle pass tries the inner request; the outer reply is queued on the third
    // pass, so the outer request waits through several passes.
    if (inner.empty()) inner.push_back(e.Request(0x999, nullptr, 0, false, nullptr, 0, false));
    if (++passes == 3) transport_->incoming.push_back(MakePacket(0x801, "outer"));
  };
  const size_t before = transport_->sent.size();
  char block[5];
  ASSERT_EQ(engine_->Request(0x801, nullptr, 0, false, block, 5, false), 0);
  EXPECT_EQ(inner, std::vector<TzeResult>{kResultReentered});
  EXPECT_EQ(std::string(block, 5), "outer");
  // Only the outer request was sent.
  EXPECT_EQ(transport_->sent.size(), before + 1) << "the refused request sent nothing";
}

TEST_F(EngineOverScript, LostConnectionAndExpiredWaitEndWith11276) {
  Make();
  ASSERT_EQ(Login(), kResultOk);
  // The server hangs up in answer to the request.
  answer_ = [](ScriptedTransport& t, const TzePacketHeader&) { t.HangUp(t.lastId); };
  EXPECT_EQ(engine_->Request(0x801, nullptr, 0, false, nullptr, 0, false), kResultConnectionLost);
  EXPECT_FALSE(engine_->IsConnected());
  EXPECT_EQ(engine_->Request(0x801, nullptr, 0, false, nullptr, 0, false), kResultServerNotFound);

  ASSERT_EQ(Login(), kResultOk);
  // The tick clock starts at 5000 and advances 500 per idle pass; with a 2000 ms reply wait, the
  // request gives up after a few passes.
  win::ManualTickClock clock(5000);
  win::ScopedTickClock scoped(clock);
  engine_->SetReplyWait(2000);
  // answer_ is cleared, so no reply is ever pushed.
  answer_ = nullptr;  // the server never answers
  engine_->OnIdle = [&](TzeClientCommsEngine&) { clock.Advance(500); };
  EXPECT_EQ(engine_->Request(0x801, nullptr, 0, false, nullptr, 0, false), kResultConnectionLost);
  EXPECT_FALSE(engine_->IsConnected()) << "the wait ran out and hung up";
}

// A send that fails as the transports' sends fail: the transport hangs the connection up, then
// raises its exception; a fault of this end raises and leaves the connection as it was.
TEST_F(EngineOverScript, AConnectionThatFailsWhileARequestIsSentIsLost) {
  struct Case {
    const char* what;
    bool needsAck;
    // With 4096-byte packets and a 24-byte header, 100 bytes is one packet and 2 × 4072 + 10 is
    // three.
    uint32_t length;  // of the request: packets of 4072 data bytes
    int failingPacket;
    bool hangsUp;
    std::function<void()> raise;
  };
  const Case cases[] = {
      {"Winsock reset by the peer", false, 100, 1, true,
       [] { throw EzeWinsockException::CreateWS(10054); }},
      {"NetBIOS session closed at the second of three packets", true, 2 * 4072 + 10, 2, true,
       [] { throw EzeNetBIOSException::CreateNB(0x0A); }},
      {"a fault of this end", false, 100, 1, false,
       [] { throw EzeCommsException("Communications: out of buffers", 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Make(c.needsAck, 4096);
    ASSERT_EQ(Login(), kResultOk);
    // Remembered before the send, to ask later what that connection ended with.
    const uint32_t connection = engine_->ConnectionNumber();
    const auto server = transport_->onSend;
    int packets = 0;
    transport_->onSend = [&](ScriptedTransport& t, const std::vector<uint8_t>& m) {
      const TzePacketHeader h = ReadPacketHeader(m.data());
      // The failing packet, counted from 1, hangs up first when the case says so and then throws.
      if (++packets == c.failingPacket) {
        if (c.hangsUp) t.HangUp(t.lastId);
        c.raise();
      }
      // Packets that are not the last are acked by the peer, which lets an acknowledged send move
      // on to its next packet.
      if (!h.lastPacket) t.incoming.push_back(MakePacket(MsgPacketAck, ""));
    };
    const std::vector<uint8_t> request(c.length, 'r');
    const auto send = [&] {
      return engine_->Request(0x801, request.data(), c.length, false, nullptr, 0, false);
    };
    // A failure that came with a hang-up is turned into the lost-connection result; without one,
    // the exception reaches the caller and the engine stays connected.
    if (c.hangsUp) {
      EXPECT_EQ(send(), kResultConnectionLost);
      EXPECT_FALSE(engine_->IsConnected());
      EXPECT_EQ(engine_->ConnectionAnswer(connection), kResultConnectionLost);
    } else {
      EXPECT_THROW(send(), EzeCommsException);
      EXPECT_TRUE(engine_->IsConnected());
    }
    // No packet is sent after the one that failed.
    EXPECT_EQ(packets, c.failingPacket);
    // Nothing of the failed request is left behind: the next one goes out and is answered.
    transport_->onSend = server;
    answer_ = [](ScriptedTransport& t, const TzePacketHeader& h) {
      t.incoming.push_back(MakePacket(h.msgId, "ok"));
    };
    if (!engine_->IsConnected()) {
      ASSERT_EQ(Login(), kResultOk);
    }
    char reply[2];
    EXPECT_EQ(engine_->Request(0x802, nullptr, 0, false, reply, 2, false), kResultOk);
    EXPECT_EQ(std::string(reply, 2), "ok");
  }
}

TEST_F(EngineOverScript, LoginOutcomes) {
  struct Case {
    const char* what;
    LoginAnswer answer;
    TzeResult expected;
    bool connected;
  };
  LoginAnswer refused;
  refused.error = kResultInvalidUserPassword;
  LoginAnswer old;
  old.version = 15599;
  LoginAnswer newer;
  newer.version = 15700;
  LoginAnswer checkFails;
  checkFails.checkError = 0x2C07;
  LoginAnswer checkUnreadable;
  checkUnreadable.checkHangsUp = true;
  LoginAnswer goneAtCheck;
  goneAtCheck.checkHangsUp = true;
  goneAtCheck.goneAfterCheck = true;
  const Case cases[] = {
      {"accepted", LoginAnswer(), kResultOk, true},
      {"newer server", newer, kResultOk, true},
      {"refused", refused, kResultInvalidUserPassword, false},
      {"server too old", old, kResultServerVersion, false},
      {"login check fails", checkFails, kResultInvalidUserPassword, true},
      {"hung up at the check by a server still there", checkUnreadable, kResultInvalidUserPassword,
       false},
      {"server gone at the check", goneAtCheck, kResultConnectionLost, false},
  };
  for (const Case& c : cases) {
    Make();
    login_ = c.answer;
    EXPECT_EQ(Login("pw"), c.expected) << c.what;
    EXPECT_EQ(engine_->IsConnected(), c.connected) << c.what;
    // The server name is kept only for a successful login.
    EXPECT_EQ(engine_->ServerName(), c.expected == 0 ? "SRV" : "") << c.what;
    // Whether the server was still there was asked with a call of its own, hung up at once.
    EXPECT_EQ(transport_->ConnectionCount(), c.connected ? 1 : 0) << c.what;
  }
  Make();
  // With every call refused, the login cannot reach the server at all.
  transport_->refuseCalls = true;
  EXPECT_EQ(Login(), kResultServerNotFound);
}

TEST_F(EngineOverScript, LoginSetsSeedAndKeepAliveSettings) {
  for (bool mix : {false, true}) {
    Make();
    login_.passwordMix = mix;
    ASSERT_EQ(Login("secret"), kResultOk);
    // With the mix, the seed is the login seed XORed with ElfHash of the password; without it, the
    // login seed as sent.
    const uint32_t expected = mix ? (0x5EED1u ^ ElfHash(std::string("secret"))) : 0x5EED1u;
    EXPECT_EQ(transport_->Seed(), expected) << mix;
    EXPECT_EQ(engine_->ClientId(), 77u);
    // The login request carries both names and never the password.
    const auto& request = transport_->sent[0];
    ASSERT_EQ(request.size(), kPacketHeaderSize + kLoginRequestSize);
    // At data offset 24 the client name is stored as a length byte followed by the name, and the
    // user name the same way at offset 56.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(request.data()) + 24, 7),
              "\x06"
              "CLIENT");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(request.data()) + 56, 5), "\x04USER");
    // The password's text appears nowhere in the login request.
    EXPECT_EQ(std::string(request.begin(), request.end()).find("secret"), std::string::npos);
  }
  // After the loop, the keep-alive settings are those of the last login reply: 6000, 3000 and 4.
  EXPECT_EQ(KeepAliveInterval(), 6000);
  EXPECT_EQ(KeepAliveSweepPeriod(), 3000);
  EXPECT_EQ(KeepAliveMaxUnanswered(), 4);
}

// A keep-alive setting the reply leaves at 0 (or cannot hold) keeps its default: the session is
// not dropped within milliseconds of the login.
TEST_F(EngineOverScript, ZeroKeepAliveSettingsInTheLoginReplyKeepTheDefaults) {
  struct Case {
    const char* name;
    LoginAnswer answer;
    int32_t interval, sweep, maxUnanswered;
  };
  LoginAnswer zeros;
  // Each zero falls back to its default: 5000 interval, 2500 sweep, 5 unanswered.
  zeros.keepAlive = zeros.sweep = zeros.maxUnanswered = 0;
  LoginAnswer oneZero;
  // Only the sweep falls back; the other two keep the reply's 6000 and 4.
  oneZero.sweep = 0;
  LoginAnswer negative;
  // 0x80000000 does not fit a positive int32, so the interval keeps its default of 5000.
  negative.keepAlive = 0x80000000u;
  LoginAnswer shortReply;
  // Eight bytes hold only the client id and version; the login still succeeds with client id 77.
  shortReply.replySize = 8;  // client id and version only: seed and settings read as 0
  const Case cases[] = {
      {"all zero", zeros, 5000, 2500, 5},
      {"sweep zero", oneZero, 6000, 2500, 4},
      {"interval past 2^31", negative, 5000, 3000, 4},
      {"short reply", shortReply, 5000, 2500, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set to 1 before each login, so the expected values show that the engine uses its defaults,
    // not whatever was set before.
    SetKeepAliveSettings(1, 1, 1);
    Make();
    login_ = c.answer;
    ASSERT_EQ(Login(), kResultOk);
    EXPECT_EQ(engine_->ClientId(), 77u);
    EXPECT_EQ(KeepAliveInterval(), c.interval);
    EXPECT_EQ(KeepAliveSweepPeriod(), c.sweep);
    EXPECT_EQ(KeepAliveMaxUnanswered(), c.maxUnanswered);
  }
}

TEST(EngineServerNames, SingleUserTransportListsTheLocalServer) {
  // With the single-user protocol class, the server list holds one entry, "local server", and
  // replaces what the vector held.
  TzeClientCommsEngine engine("CLIENT", std::make_unique<ScriptedTransport>(true, 65536),
                              ProtocolClassOf(TzeProtocolType::ptSingleUser));
  std::vector<std::string> names = {"old"};
  engine.GetServerNames(names);
  EXPECT_EQ(names, std::vector<std::string>{"local server"});
}

// A transport that counts its discovery broadcasts.
class BroadcastCounter : public ScriptedTransport {
 public:
  BroadcastCounter() : ScriptedTransport(false, 24576) {}
  // Counts each datagram sent and sends nothing.
  void SendDatagram(const std::string&, const uint8_t*, size_t) override { ++broadcasts; }
  int broadcasts = 0;
};

// A broadcast is resent every 500 ms (or every DiscoveryTime when that is shorter) until the wait
// is over; the test clock moves 100 ms per pass, so the count of broadcasts tells the wait.
TEST(EngineServerNames, DiscoveryLastsTheWaitAskedOrTheTransportsDiscoveryTime) {
  struct Case {
    int32_t waitMs;
    int broadcasts;
  };
  // With 4000 ms broadcasts go out at 0, 500, … 3500, eight in all; kDiscoveryTimeWait uses the
  // 500 ms DiscoveryTime and a negative wait still sends one.
  for (const Case c : {Case{TzeClientCommsEngine::kDiscoveryTimeWait, 1}, Case{4000, 8},
                       Case{-5, 1}}) {
    win::ManualTickClock clock(1000);
    win::ScopedTickClock useClock(clock);
    auto t = std::make_unique<BroadcastCounter>();
    BroadcastCounter* transport = t.get();
    TzeClientCommsEngine engine("CLIENT", std::move(t));
    // Each idle pass moves the clock 100 ms, so a 500 ms period spans five passes.
    engine.OnIdle = [&](TzeClientCommsEngine&) { clock.Advance(100); };
    std::vector<std::string> names;
    engine.GetServerNames(names, c.waitMs);
    EXPECT_EQ(transport->broadcasts, c.broadcasts) << c.waitMs;  // DiscoveryTime is 500 here
  }
}

TEST_F(EngineOverScript, DisconnectLogsOutAndHangsUp) {
  Make();
  ASSERT_EQ(Login(), kResultOk);
  answer_ = [](ScriptedTransport& t, const TzePacketHeader& h) {
    t.incoming.push_back(MakePacket(h.msgId, ""));
  };
  engine_->Disconnect();
  EXPECT_FALSE(engine_->IsConnected());
  // The last packet sent before the hang-up is the logout.
  EXPECT_EQ(ReadPacketHeader(transport_->sent.back().data()).msgId, MsgLogout);
  EXPECT_EQ(transport_->ConnectionCount(), 0);
}

}  // namespace
}  // namespace ze
