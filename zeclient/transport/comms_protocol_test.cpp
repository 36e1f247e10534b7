/*
 * Tests TzeBaseCommsProtocol's shared logic through ScriptedTransport under a manual tick clock:
 * the keep-alive sweep's sends and hang-ups, DoReceiveMsg's handling of keep-alives and malformed
 * messages, HangUp's reporting, and seeding. Each sweep is driven by advancing the clock one sweep
 * period and pumping once. Keep-alive settings are reset before and after every test, so one
 * test's changes cannot reach another.
 */
#include "zeclient/transport/comms_protocol.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/kernel/tick.h"
#include "zeclient/base/le_bytes.h"
#include "zeclient/transport/keep_alive.h"
#include "zeclient/transport/scripted_transport_testing.h"

namespace ze {
namespace {

using testing::MakePacket;
using testing::ScriptedTransport;

// Four bytes that DoReceiveMsg takes for a keep-alive: answered by the sweep, never passed to
// OnReceiveMsg.
const std::vector<uint8_t> kKeepAlive = {10, 0, 0, 0};

class ProtocolBase : public ::testing::Test {
 protected:
  void SetUp() override { ResetKeepAliveSettings(); }
  void TearDown() override { ResetKeepAliveSettings(); }

  // Lets the sweep timer fall due once and serves it.
  void NextSweep() {
    clock_.Advance(KeepAliveSweepPeriod());
    transport_.PumpMessages();
  }
  int KeepAlivesSent() const { return transport_.keepAlivesSent; }

  // The clock starts at tick 1000, the value SetSeed(0) reads. clock_ is declared before scoped_,
  // so it exists before it is installed and outlives it.
  win::ManualTickClock clock_{1000};
  win::ScopedTickClock scoped_{clock_};
  ScriptedTransport transport_{false, 24576, true};
  std::vector<uint32_t> hungUp_;
};

TEST_F(ProtocolBase, SilentPeerGetsKeepAlivesThenIsHungUp) {
  transport_.OnHangUp = [&](TzeBaseCommsProtocol&, uint32_t id) { hungUp_.push_back(id); };
  const uint32_t id = transport_.AddPeer();
  // Never heard from: its timer counts as expired at the first sweep.
  for (int sweep = 1; sweep <= 5; ++sweep) {
    NextSweep();
    EXPECT_EQ(KeepAlivesSent(), sweep);
    ASSERT_TRUE(hungUp_.empty()) << "sweep " << sweep;
  }
  // The sixth sweep finds MayRetry false and hangs up with kSilentPeer instead of sending.
  NextSweep();
  EXPECT_EQ(hungUp_, std::vector<uint32_t>{id});
  EXPECT_EQ(transport_.FindConnection(id), nullptr);
  EXPECT_EQ(KeepAlivesSent(), 5);
}

TEST_F(ProtocolBase, KeepAliveFromPeerIsAnsweredOnceAndCountsAsLife) {
  int received = 0;
  transport_.OnReceiveMsg = [&](TzeBaseCommsProtocol&, uint32_t, uint8_t*, size_t) {
    ++received;
    return true;
  };
  const uint32_t id = transport_.AddPeer();
  NextSweep();
  NextSweep();
  ASSERT_EQ(transport_.FindConnection(id)->Unanswered(), 2);
  // True because a keep-alive returns early as taken; it also clears the two unanswered ones.
  EXPECT_TRUE(transport_.Deliver(id, kKeepAlive));
  EXPECT_EQ(received, 0);
  EXPECT_EQ(transport_.FindConnection(id)->Unanswered(), 0);
  NextSweep();  // owed: answered although the peer was heard within the interval
  EXPECT_EQ(KeepAlivesSent(), 3);
  EXPECT_EQ(transport_.FindConnection(id)->Unanswered(), 1);
}

TEST_F(ProtocolBase, AnyMessageClearsAnOwedKeepAlive) {
  const uint32_t id = transport_.AddPeer();
  transport_.Deliver(id, kKeepAlive);
  transport_.Deliver(id, MakePacket(0x801, "x"));  // no handler: dropped, reported as taken
  // The packet's HeardFrom(false) leaves nothing owed and the timer running, so neither sweep
  // condition holds.
  NextSweep();
  EXPECT_EQ(KeepAlivesSent(), 0);
}

TEST_F(ProtocolBase, MalformedMessagesNeverReachTheHandler) {
  int received = 0;
  transport_.OnReceiveMsg = [&](TzeBaseCommsProtocol&, uint32_t, uint8_t*, size_t) {
    ++received;
    return true;
  };
  const uint32_t id = transport_.AddPeer();
  auto packet = MakePacket(0x801, "payload");
  auto longer = packet;
  StoreU32(longer.data() + 4, 40);  // claims more than arrived
  const std::vector<std::vector<uint8_t>> bad = {
      {}, {1, 2}, std::vector<uint8_t>(packet.begin(), packet.begin() + 23), longer};
  // Each one ends at an early return in DoReceiveMsg (too short for an id, or a header length that
  // disagrees with the bytes delivered), which reports it as taken.
  for (const auto& m : bad) EXPECT_TRUE(transport_.Deliver(id, m));
  EXPECT_EQ(received, 0);
  transport_.Deliver(id, packet);
  EXPECT_EQ(received, 1);
}

TEST_F(ProtocolBase, HangUpOfUnknownIdStillReports) {
  transport_.OnHangUp = [&](TzeBaseCommsProtocol&, uint32_t id) { hungUp_.push_back(id); };
  // DoHangUp fires without a connection; RemoveConnection finds nothing and returns.
  transport_.HangUp(4711);
  EXPECT_EQ(hungUp_, std::vector<uint32_t>{4711});
}

TEST_F(ProtocolBase, HangUpFromInsideTheHandlerReportsOnce) {
  const uint32_t id = transport_.AddPeer();
  transport_.OnHangUp = [&](TzeBaseCommsProtocol& p, uint32_t gone) {
    hungUp_.push_back(gone);
    // The connection is already marked HangingUp, so this inner call returns before reporting.
    p.HangUp(gone);
  };
  transport_.HangUp(id);
  EXPECT_EQ(hungUp_, std::vector<uint32_t>{id});
}

TEST_F(ProtocolBase, MessagesAreUnscrambledForTheHandler) {
  const TzeScrambleTable zero{};
  EXPECT_EQ(transport_.ScrambleTable(), zero) << "a new protocol scrambles nothing";
  transport_.SetSeed(0x12345);
  EXPECT_NE(transport_.ScrambleTable(), zero);
  std::vector<uint8_t> seen;
  transport_.OnReceiveMsg = [&](TzeBaseCommsProtocol&, uint32_t, uint8_t* data, size_t length) {
    seen.assign(data, data + length);
    return true;
  };
  const uint32_t id = transport_.AddPeer();
  const auto packet = MakePacket(0x801, "some data beyond the first eight bytes");
  transport_.Deliver(id, packet);
  EXPECT_EQ(seen, packet);
}

TEST_F(ProtocolBase, SetSeedZeroTakesTheTickCount) {
  // Zero takes the manual clock's tick count, 1000, and the table is built from that.
  transport_.SetSeed(0);
  EXPECT_EQ(transport_.Seed(), 1000u);
  TzeScrambleTable expected{};
  BuildScrambleTable(1000, expected);
  EXPECT_EQ(transport_.ScrambleTable(), expected);
}

}  // namespace
}  // namespace ze
