/*
 * Tests for the server's wire core, run against a recording link and a scripted client for one
 * connection, covering login, request dispatch, packet splitting and acknowledgements, batching,
 * the silent switch and concurrent sessions. Each test builds a Fixture, which connects the link
 * back to the core and announces the connection before any traffic. The client logs in (a login,
 * then a login check), sends requests and takes replies from its queue. Assertions read the
 * client's decoded replies, the counters in WireStats, session states in the core, and what the
 * link recorded as sent or hung up.
 */
#include "server/wire_core.h"

#include <gtest/gtest.h>

#include "server/test_requests.h"
#include "server/wire_test_support.h"
#include "zeclient/base/result_codes.h"

namespace zesrv {
namespace {

using testing::ClientReply;
using testing::RecordingLink;
using testing::WireClient;

// Connection id of each Fixture's client; the sessions test opens a second one at kConnection + 1.
constexpr uint32_t kConnection = 7;

// Baseline options: user ADMIN stored as the ElfHash of "secret", with the diagnostic requests
// (echo, fill, batch) switched on. Tests copy this, change fields, then build a Fixture from the
// copy.
ServerOptions Options() {
  ServerOptions options;
  options.users.Add("ADMIN", ze::ElfHash(std::string("secret")));
  options.testRequests = true;
  return options;
}

// A wire core over a recording link, with the client's end of one connection.
struct Fixture {
  // The link gets a pointer back to the core, and the connection is announced before any traffic,
  // so a session exists in kAwaitingLogin state before the client sends anything.
  explicit Fixture(ServerOptions o = Options()) : options(std::move(o)) {
    link.core = &core;
    core.Connected(kConnection);
  }
  ServerOptions options;
  WireStats stats;
  RecordingLink link;
  // The core holds references to options, link and stats, and the client to core and link. Members
  // initialise in declaration order, so these must stay declared below the objects they refer to.
  WireCore core{options, link, stats};
  WireClient client{core, link, kConnection};
};

// Reads a 32-bit field at a byte offset into a reply's data, where offsets are the kLoginReply*
// constants.
uint32_t ReplyU32(const ClientReply& reply, size_t offset) {
  return ze::LoadU32(reply.data.data() + offset);
}

// The keep-alive settings in the options come back in the login reply, so the client learns them
// from the server.
TEST(WireCoreLogin, MixedPasswordOpensSessionAndReplyCarriesSettings) {
  ServerOptions options = Options();
  options.keepAliveInterval = 300;
  options.keepAliveSweepPeriod = 100;
  options.keepAliveMaxUnanswered = 3;
  Fixture f(options);
  const auto outcome = f.client.Login("admin", "secret");  // user names ignore case
  ASSERT_TRUE(outcome.login);
  EXPECT_EQ(outcome.login->msgId, ze::MsgLogin);
  EXPECT_EQ(outcome.login->errorCode, 0);
  ASSERT_EQ(outcome.login->data.size(), ze::kLoginReplySize);
  EXPECT_NE(ReplyU32(*outcome.login, ze::kLoginReplyClientId), 0u);
  EXPECT_EQ(ReplyU32(*outcome.login, ze::kLoginReplyVersion), 15600u);
  EXPECT_EQ(ReplyU32(*outcome.login, ze::kLoginReplyKeepAlive), 300u);
  EXPECT_EQ(ReplyU32(*outcome.login, ze::kLoginReplySweep), 100u);
  EXPECT_EQ(ReplyU32(*outcome.login, ze::kLoginReplyMaxUnanswered), 3u);
  // passwordMix is left at its default here, and the reply flags it as 1.
  EXPECT_EQ(outcome.login->data[ze::kLoginReplyPasswordMix], 1);
  ASSERT_TRUE(outcome.check);
  EXPECT_EQ(outcome.check->msgId, ze::MsgLoginCheck);
  EXPECT_EQ(outcome.check->errorCode, 0);
  EXPECT_EQ(f.stats.logins, 1u);
  // Only a passed login check brings the session to kReady and counts a login.
  EXPECT_EQ(f.core.FindSession(kConnection)->state, SessionState::kReady);

  // From here on traffic is scrambled both ways and still understood.
  const std::vector<uint8_t> payload = TestPattern(3000);
  // 3000 bytes make a round trip that depends on both ends using the same scramble key after the
  // check.
  const auto echo = f.client.Request(kMsgTestEcho, payload);
  ASSERT_TRUE(echo);
  EXPECT_EQ(echo->data, payload);
}

// With the password mixed into the key, a wrong password shows only at the check. The server then
// hangs up, drops the session and counts a failed check, not a login.
TEST(WireCoreLogin, WrongMixedPasswordIsHungUpAtTheCheck) {
  Fixture f;
  const auto outcome = f.client.Login("ADMIN", "guess");
  ASSERT_TRUE(outcome.login);
  EXPECT_EQ(outcome.login->errorCode, 0);  // the password cannot be known before the check
  EXPECT_FALSE(outcome.check);             // no reply the client could misread
  EXPECT_EQ(f.link.hungUp, std::vector<uint32_t>{kConnection});
  EXPECT_EQ(f.stats.failedChecks, 1u);
  EXPECT_EQ(f.stats.logins, 0u);
  EXPECT_EQ(f.core.SessionCount(), 0u);
}

// With passwordMix off, the key comes from the seed alone, so any password passes the check.
TEST(WireCoreLogin, WithoutMixTheSeedAloneKeysTheSession) {
  ServerOptions options = Options();
  options.passwordMix = false;
  Fixture f(options);
  const auto outcome = f.client.Login("ADMIN", "anything");
  ASSERT_TRUE(outcome.check);
  EXPECT_EQ(outcome.login->data[ze::kLoginReplyPasswordMix], 0);
  EXPECT_EQ(outcome.check->errorCode, 0);
}

// An unknown user and the refuseLogin switch give the same answer: kResultInvalidUserPassword with
// empty data and no check. The connection stays open, with the session still in kAwaitingLogin.
TEST(WireCoreLogin, RefusalsAnswer2734AndLeaveTheConnectionOpenForAnotherTry) {
  struct Case {
    const char* name;
    bool refuseSwitch;
    std::string user;
  };
  for (const Case& c : {Case{"unknown user", false, "NOBODY"}, Case{"refuse switch", true,
                                                                      "ADMIN"}}) {
    SCOPED_TRACE(c.name);
    ServerOptions options = Options();
    options.refuseLogin = c.refuseSwitch;
    Fixture f(options);
    const auto outcome = f.client.Login(c.user, "secret");
    ASSERT_TRUE(outcome.login);
    EXPECT_EQ(outcome.login->msgId, ze::MsgLogin);
    EXPECT_EQ(outcome.login->errorCode, ze::kResultInvalidUserPassword);
    EXPECT_TRUE(outcome.login->data.empty());
    EXPECT_FALSE(outcome.check);
    EXPECT_TRUE(f.link.hungUp.empty());
    EXPECT_EQ(f.stats.refusedLogins, 1u);
    EXPECT_EQ(f.core.FindSession(kConnection)->state, SessionState::kAwaitingLogin);
  }
  // A refused login followed by a correct one on the same connection succeeds.
  Fixture f;
  ASSERT_EQ(f.client.Login("NOBODY", "secret").login->errorCode, ze::kResultInvalidUserPassword);
  EXPECT_EQ(f.client.Login("ADMIN", "secret").check->errorCode, 0);
}

// Before the login passes (and after the logout) nothing but a login is served: a request is
// refused at its first packet and none of its data is kept, however long it is; its answer goes
// when its last packet has come, so a client that acknowledges packets still reads it as the
// reply.
TEST(WireCoreLogin, RequestsOutsideASessionAreRefusedAtTheirFirstPacketAndNotKept) {
  struct Case {
    const char* name;
    bool loggedOut;
    bool needsAck;
    uint32_t msgId;
    uint16_t expected;
  };
  // A logout outside a session is answered kResultOk, and any other request
  // kResultInvalidUserPassword. Each reply carries the request's own message id.
  const Case cases[] = {
      {"before login", false, false, kMsgTestEcho, ze::kResultInvalidUserPassword},
      {"before login, acknowledged", false, true, kMsgTestEcho, ze::kResultInvalidUserPassword},
      {"long logout before login", false, true, ze::MsgLogout, ze::kResultOk},
      {"after logout", true, false, kMsgTestEcho, ze::kResultInvalidUserPassword},
      {"after logout, acknowledged", true, true, ze::MsgLoginCheck,
       ze::kResultInvalidUserPassword},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.link.needsAck = c.needsAck;
    f.link.maxMsgSize = 4096;
    if (c.loggedOut) {
      ASSERT_EQ(f.client.Login("ADMIN", "secret").check->errorCode, 0);
      ASSERT_EQ(f.client.Request(ze::MsgLogout)->errorCode, 0);
    }
    // At a 4096-byte packet with a 24-byte header, each packet carries 4072 data bytes. 300000 /
    // 4072 gives 73 full packets plus 2744 bytes, so 74 packets.
    const std::vector<uint8_t> payload = TestPattern(300000);  // 74 packets
    ASSERT_TRUE(f.client.Send(c.msgId, payload, false, 4096));
    // When acknowledged, each of the 73 non-final packets still gets its acknowledgement, even
    // though the request is already refused.
    EXPECT_EQ(f.client.acksReceived, c.needsAck ? 73 : 0);
    // Zero capacity shows that no buffer was ever reserved for the refused request's data.
    EXPECT_EQ(f.core.FindSession(kConnection)->incoming.Request().data.capacity(), 0u);
    const auto reply = f.client.Take();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->msgId, c.msgId);
    EXPECT_EQ(reply->errorCode, c.expected);
    EXPECT_FALSE(f.client.Take()) << "a second reply";
    EXPECT_TRUE(f.link.hungUp.empty());
  }

  // A login request is kept only to a login's worth; the connection may still log in.
  Fixture f;
  // One byte past kMaxLoginRequestLength is refused with kResultNoMemory rather than buffered.
  const auto huge = f.client.Request(ze::MsgLogin, TestPattern(kMaxLoginRequestLength + 1));
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->errorCode, ze::kResultNoMemory);
  EXPECT_EQ(f.core.FindSession(kConnection)->incoming.Request().data.capacity(), 0u);
  EXPECT_EQ(f.client.Login("ADMIN", "secret").check->errorCode, 0);
}

// The version in the login reply comes from options.version, not a fixed value.
TEST(WireCoreLogin, ReportedVersionFollowsTheSwitch) {
  ServerOptions options = Options();
  options.version = 15599;
  Fixture f(options);
  const auto outcome = f.client.Login("ADMIN", "secret");
  EXPECT_EQ(ReplyU32(*outcome.login, ze::kLoginReplyVersion), 15599u);
}

// 40 zero bytes are too short to be a login request, so the answer is a parameter error rather
// than a refusal.
TEST(WireCoreLogin, ShortLoginRequestIsAnsweredWithInvalidParameter) {
  Fixture f;
  const std::vector<uint8_t> shortRequest(40, 0);
  const auto reply = f.client.Request(ze::MsgLogin, shortRequest);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->errorCode, ze::kResultInvalidParameter);
}

TEST(WireCoreRequests, EachRequestGetsOneReplyWithItsId) {
  struct Case {
    const char* name;
    bool loggedIn;
    uint32_t msgId;
    uint16_t expected;
  };
  // An unknown id such as 0xF801 gives kResultNotSupported inside a session. Before login it gives
  // kResultInvalidUserPassword, except a logout, which always succeeds.
  const Case cases[] = {
      {"unknown request", true, 0xF801, ze::kResultNotSupported},
      {"login check again", true, ze::MsgLoginCheck, 0},
      {"second login", true, ze::MsgLogin, ze::kResultInvalidUserPassword},
      {"logout", true, ze::MsgLogout, 0},
      {"request before login", false, 0x101, ze::kResultInvalidUserPassword},
      {"check before login", false, ze::MsgLoginCheck, ze::kResultInvalidUserPassword},
      {"logout before login", false, ze::MsgLogout, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    if (c.loggedIn) {
      ASSERT_EQ(f.client.Login("ADMIN", "secret").check->errorCode, 0);
    }
    const std::vector<uint8_t> data(100, 0x5A);
    // The second login is sent at 64 bytes so that it is refused as a second login, not rejected
    // as a short request.
    const auto reply = f.client.Request(c.msgId, c.msgId == ze::MsgLogin
                                                     ? std::vector<uint8_t>(64, 0)
                                                     : data);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->msgId, c.msgId);
    EXPECT_EQ(reply->errorCode, c.expected);
    EXPECT_FALSE(f.client.Take()) << "a second reply";
  }
}

// With testRequests off, the echo id is treated as unknown and its reply has no data.
TEST(WireCoreRequests, DiagnosticRequestsAreUnknownWithoutTheirSwitch) {
  ServerOptions options = Options();
  options.testRequests = false;
  Fixture f(options);
  ASSERT_EQ(f.client.Login("ADMIN", "secret").check->errorCode, 0);
  const auto reply = f.client.Request(kMsgTestEcho, TestPattern(10));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->errorCode, ze::kResultNotSupported);
  EXPECT_TRUE(reply->data.empty());
}

// Logout ends the session: later requests are refused as if never logged in, and the logout is
// counted.
TEST(WireCoreRequests, AfterLogoutRequestsAreRefused) {
  Fixture f;
  ASSERT_EQ(f.client.Login("ADMIN", "secret").check->errorCode, 0);
  ASSERT_EQ(f.client.Request(ze::MsgLogout)->errorCode, 0);
  EXPECT_EQ(f.client.Request(kMsgTestEcho)->errorCode, ze::kResultInvalidUserPassword);
  EXPECT_EQ(f.stats.logouts, 1u);
}

TEST(WireCorePackets, LongRequestAndReplyTravelInPacketsWithAcknowledgements) {
  for (const bool needsAck : {false, true}) {
    SCOPED_TRACE(needsAck ? "acknowledged" : "streamed");
    ServerOptions options = Options();
    // packetSize limits the server's reply packets; the client sends its request at 4096 bytes.
    options.packetSize = 1000;
    Fixture f(options);
    f.link.needsAck = needsAck;
    f.link.maxMsgSize = 4096;
    ASSERT_EQ(f.client.Login("ADMIN", "secret").check->errorCode, 0);

    const std::vector<uint8_t> payload = TestPattern(10000);
    ASSERT_TRUE(f.client.Send(kMsgTestEcho, payload, /*isStream=*/true, /*packetSize=*/4096));
    // 10000 bytes at 4072 per packet make 4072 + 4072 + 1856, so 3 packets and 2 acknowledgements.
    EXPECT_EQ(f.client.acksReceived, needsAck ? 2 : 0);  // 3 packets, 2 not final
    if (needsAck) {
      // The reply goes one packet at a time: nothing more until the client acknowledges.
      EXPECT_EQ(f.link.sent.size(), 1u);
    }
    // Resetting the count leaves only the reply's packets counted.
    f.client.packetsReceived = 0;
    const auto reply = f.client.Take();
    ASSERT_TRUE(reply);
    // 1000 - 24 = 976 data bytes per packet, and 10000 / 976 rounds up to 11.
    EXPECT_EQ(f.client.packetsReceived, 11);  // 10000 bytes in packets of 976
    EXPECT_TRUE(reply->isStream);
    EXPECT_EQ(reply->data, payload);
  }
}

// The single-user transport hands a message to the peer inside the send, and the peer answers
// (its acknowledgements, its next packets, its close) before that send returns.
TEST(WireCorePackets, APeerThatAnswersInsideTheSendIsServedInOrder) {
  ServerOptions options = Options();
  options.packetSize = 1000;
  Fixture f(options);
  f.link.needsAck = true;
  f.link.maxMsgSize = 4096;
  bool nested = false;
  // Runs inside each link send, so the client's answer reaches the core before that send returns.
  f.link.duringSend = [&](uint32_t) {
    // The server's own acknowledgements are for the client's sending side to take.
    if (nested || ze::LoadU32(f.link.sent.back().bytes.data()) == ze::MsgPacketAck) return;
    // The flag keeps sends made by Collect from starting another nested Collect.
    nested = true;
    f.client.Collect();  // acknowledges a reply packet at once, from inside the send
    nested = false;
  };
  ASSERT_EQ(f.client.Login("ADMIN", "secret").check->errorCode, 0);
  const std::vector<uint8_t> payload = TestPattern(10000);
  const auto reply = f.client.Request(kMsgTestEcho, payload, false, 4096);
  ASSERT_TRUE(reply) << "a reply packet waits for an acknowledgement that came early";
  EXPECT_EQ(reply->data, payload);
  // Three request packets at 4072 bytes each give two acknowledgements, as in the streamed case.
  EXPECT_EQ(f.client.acksReceived, 2);
}

TEST(WireCorePackets, AHangUpInsideASendEndsTheReplyThere) {
  ServerOptions options = Options();
  options.packetSize = 1000;
  Fixture f(options);
  f.link.needsAck = true;
  ASSERT_EQ(f.client.Login("ADMIN", "secret").check->errorCode, 0);
  // The peer closes while the first reply packet is on its way, and acknowledges it as well.
  f.link.duringSend = [&](uint32_t connection) {
    // Clearing the hook first makes it fire for the first reply packet only.
    f.link.duringSend = nullptr;
    std::vector<uint8_t> ack(ze::kPacketHeaderSize);
    ze::WritePacketHeader(ze::MakeAckHeader(f.client.clientId), ack.data());
    f.core.Disconnected(connection);
    f.client.SendRaw(ack);  // a stray packet after the close starts a new, empty session
  };
  f.link.sent.clear();
  // 5000 bytes at packetSize 1000 need several reply packets, but only the first goes out before
  // the close.
  ASSERT_TRUE(f.client.Send(kMsgTestFill, MakeTestFillRequest(5000, 0, false)));
  EXPECT_EQ(f.link.sent.size(), 1u) << "nothing more is sent for a session that is gone";
  // The one session left is the empty one started by the stray acknowledgement.
  EXPECT_EQ(f.core.SessionCount(), 1u);
}

// A packetSize above the transport limit is cut down to MaxMsgSize, here 4096.
TEST(WireCorePackets, PacketSizeNeverPassesTheTransportLimit) {
  ServerOptions options = Options();
  options.packetSize = 60000;
  Fixture f(options);
  f.link.maxMsgSize = 4096;
  ASSERT_EQ(f.client.Login("ADMIN", "secret").check->errorCode, 0);
  ASSERT_TRUE(f.client.Send(kMsgTestFill, MakeTestFillRequest(100000, 0, false)));
  for (const auto& sent : f.link.sent) EXPECT_LE(sent.bytes.size(), 4096u);
  const auto reply = f.client.Take();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->data, TestPattern(100000));
}

TEST(WireCorePackets, MalformedTrafficIsAnsweredOrEndsTheConnection) {
  Fixture f;
  ASSERT_EQ(f.client.Login("ADMIN", "secret").check->errorCode, 0);

  // Shorter than a header: nothing to read, nothing answered.
  std::vector<uint8_t> runt(10, 0);
  // A runt of 10 bytes, shorter than a header, is ignored without an answer or a hang-up.
  f.core.Received(kConnection, runt);
  // A later packet that starts no request: dropped.
  std::vector<OutgoingPacket> stray = CutIntoPackets(0xF801, f.client.clientId, 0, false,
                                                     TestPattern(10), 100);
  // Header bytes 20 and 21 are the first-packet and last-packet flags.
  stray[0].bytes[20] = 0;  // not a first packet
  stray[0].bytes[21] = 0;  // nor the last
  f.client.SendRaw(stray[0].bytes);
  EXPECT_FALSE(f.client.Take());

  // A request whose last packet comes before its total: answered, not waited on for ever.
  std::vector<OutgoingPacket> cut = CutIntoPackets(0xF801, f.client.clientId, 0, false,
                                                   TestPattern(10), 100);
  // Offset 8 is the total length. A last packet that brings less than the total ends the request
  // with a parameter error.
  ze::StoreU32(cut[0].bytes.data() + 8, 500);  // claims 500 bytes, brings 10, says "last"
  f.client.SendRaw(cut[0].bytes);
  const auto reply = f.client.Take();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->errorCode, ze::kResultInvalidParameter);
  EXPECT_TRUE(f.link.hungUp.empty());

  // A length field that disagrees with the packet: the stream is no longer trustworthy.
  std::vector<uint8_t> liar = CutIntoPackets(0xF801, f.client.clientId, 0, false, {}, 100)[0].bytes;
  // Offset 4 is the packet length. A value of 30 on a 24-byte packet means the stream cannot be
  // framed, so the connection is hung up and its session removed.
  ze::StoreU32(liar.data() + 4, 30);
  f.client.SendRaw(liar);
  EXPECT_EQ(f.link.hungUp, std::vector<uint32_t>{kConnection});
  EXPECT_EQ(f.core.SessionCount(), 0u);
}

// With batchReplies on, every reply after the login goes out wrapped in a batch message, and the
// client's queue unwraps it.
TEST(WireCoreBatches, BatchSwitchWrapsEveryReplyAfterTheLogin) {
  ServerOptions options = Options();
  options.batchReplies = true;
  Fixture f(options);
  const auto outcome = f.client.Login("ADMIN", "secret");
  ASSERT_TRUE(outcome.check);
  EXPECT_EQ(outcome.check->errorCode, 0);

  ASSERT_TRUE(f.client.Send(0xF801, {}));
  // On the wire: one message 255.
  ASSERT_EQ(f.link.sent.size(), 1u);
  std::vector<uint8_t> wire = f.link.sent.front().bytes;
  // ScrambleMessage with the client's table turns the recorded bytes back to plain so the message
  // id can be read.
  ze::ScrambleMessage(f.client.table, wire.data(), wire.size());
  EXPECT_EQ(ze::LoadU32(wire.data()), ze::MsgBatch);
  // Through the client's queue: the reply itself.
  const auto reply = f.client.Take();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->msgId, 0xF801u);
  EXPECT_EQ(reply->errorCode, ze::kResultNotSupported);
}

TEST(WireCoreBatches, BatchRequestDeliversEachSubReplyInOrder) {
  Fixture f;
  ASSERT_EQ(f.client.Login("ADMIN", "secret").check->errorCode, 0);
  // Each entry gives a message id, data length, error code and stream flag. The 70000-byte stream
  // checks a large sub-reply inside one batch.
  const std::vector<TestBatchEntry> entries = {
      {0xF801, 40, 0, false}, {0xF802, 0, ze::kResultEof, false}, {0xF803, 70000, 0, true}};
  ASSERT_TRUE(f.client.Send(kMsgTestBatch, MakeTestBatchRequest(entries)));
  // Sub-replies come out of the client's queue in request order, each with its own id, code, flag
  // and data.
  for (const TestBatchEntry& e : entries) {
    const auto reply = f.client.Take();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->msgId, e.msgId);
    EXPECT_EQ(reply->errorCode, e.errorCode);
    EXPECT_EQ(reply->isStream, e.isStream);
    EXPECT_EQ(reply->data, TestPattern(e.length));
  }
  EXPECT_FALSE(f.client.Take());
}

// The silent switch takes effect once the login passes: keep-alives stop, and the core sends
// nothing more.
TEST(WireCoreSilence, SilentSwitchStopsEverythingAfterTheLogin) {
  ServerOptions options = Options();
  options.silentAfterLogin = true;
  Fixture f(options);
  ASSERT_EQ(f.client.Login("ADMIN", "secret").check->errorCode, 0);
  EXPECT_TRUE(f.link.keepAlivesStopped);
  EXPECT_TRUE(f.core.Silent());
  // The send still succeeds; only the server's output is suppressed.
  EXPECT_TRUE(f.client.Send(kMsgTestEcho, TestPattern(10)));
  EXPECT_TRUE(f.link.sent.empty());
}

// Two logins on one core get different client ids and scramble tables. Each echo still works, and
// a disconnect removes only its own session.
TEST(WireCoreSessions, ClientsGetDistinctIdsAndKeys) {
  Fixture f;
  WireClient other(f.core, f.link, kConnection + 1);
  f.core.Connected(kConnection + 1);
  ASSERT_EQ(f.client.Login("ADMIN", "secret").check->errorCode, 0);
  ASSERT_EQ(other.Login("ADMIN", "secret").check->errorCode, 0);
  EXPECT_NE(f.client.clientId, other.clientId);
  EXPECT_NE(f.client.table, other.table);
  EXPECT_EQ(f.client.Request(kMsgTestEcho, TestPattern(50))->data, TestPattern(50));
  EXPECT_EQ(other.Request(kMsgTestEcho, TestPattern(60))->data, TestPattern(60));
  f.core.Disconnected(kConnection);
  EXPECT_EQ(f.core.SessionCount(), 1u);
}

}  // namespace
}  // namespace zesrv
