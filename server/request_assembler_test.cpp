/*
 * Drives RequestAssembler packet by packet. Covers joining up to the announced total, an empty
 * request, stray and foreign packets, a new first packet that replaces the request under way, a
 * last packet that arrives early, and a request over the limit.
 */
#include "server/request_assembler.h"

#include <gtest/gtest.h>

#include <vector>

namespace zesrv {
namespace {

using Outcome = RequestAssembler::Outcome;

// Only the id, total and first/last flags are set; these decide how packets join.
ze::TzePacketHeader Header(uint32_t msgId, uint32_t total, bool first, bool last) {
  ze::TzePacketHeader h;
  h.msgId = msgId;
  h.totalLength = total;
  h.firstPacket = first;
  h.lastPacket = last;
  return h;
}

// The start value lets chunks continue one run: Bytes(4,0), Bytes(4,4) and the first two of
// Bytes(5,8) together equal Bytes(10,0).
std::vector<uint8_t> Bytes(size_t n, uint8_t start) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(start + i);
  return b;
}

TEST(RequestAssembler, PacketsJoinInOrderUntilTheTotal) {
  RequestAssembler a(1000);
  // Total 10, 4 bytes taken, 6 still wanted.
  EXPECT_EQ(a.Add(Header(0x801, 10, true, false), Bytes(4, 0)), Outcome::kIncomplete);
  EXPECT_EQ(a.Add(Header(0x801, 10, false, false), Bytes(4, 4)), Outcome::kIncomplete);
  // The last packet brings more than is missing: only the missing bytes count.
  EXPECT_EQ(a.Add(Header(0x801, 10, false, true), Bytes(5, 8)), Outcome::kComplete);
  // After 8 bytes only 2 were wanted, so 2 of the 5 were kept: exactly bytes 0 to 9.
  EXPECT_EQ(a.Request().data, Bytes(10, 0));
  EXPECT_FALSE(a.Request().cutShort);
  EXPECT_FALSE(a.Arriving());
}

TEST(RequestAssembler, EmptyRequestIsCompleteAtOnce) {
  RequestAssembler a(1000);
  // A total of 0 is reached on arrival, so the request completes from the count, not from the last
  // flag.
  EXPECT_EQ(a.Add(Header(ze::MsgLoginCheck, 0, true, true), {}), Outcome::kComplete);
  EXPECT_TRUE(a.Request().data.empty());
}

TEST(RequestAssembler, StrayPacketsAreDropped) {
  RequestAssembler a(1000);
  // Nothing is arriving yet, so a packet that is not a first packet belongs to no request.
  EXPECT_EQ(a.Add(Header(0x801, 10, false, true), Bytes(10, 0)), Outcome::kDropped);
  ASSERT_EQ(a.Add(Header(0x801, 10, true, false), Bytes(4, 0)), Outcome::kIncomplete);
  // A different id while 0x801 is under way: dropped, and the 4 bytes received so far stay.
  EXPECT_EQ(a.Add(Header(0x802, 10, false, true), Bytes(6, 4)), Outcome::kDropped);
  // The request under way is still waiting for its own packet.
  EXPECT_EQ(a.Add(Header(0x801, 10, false, true), Bytes(6, 4)), Outcome::kComplete);
  EXPECT_EQ(a.Request().data, Bytes(10, 0));
}

TEST(RequestAssembler, NewFirstPacketGivesUpTheRequestUnderWay) {
  RequestAssembler a(1000);
  ASSERT_EQ(a.Add(Header(0x801, 10, true, false), Bytes(4, 0)), Outcome::kIncomplete);
  // A first packet resets the assembler; the 4 bytes of 0x801 are given up.
  EXPECT_EQ(a.Add(Header(0x802, 3, true, true), Bytes(3, 50)), Outcome::kComplete);
  EXPECT_EQ(a.Request().msgId, 0x802u);
  EXPECT_EQ(a.Request().data, Bytes(3, 50));
}

TEST(RequestAssembler, LastPacketBeforeTheTotalCompletesCutShort) {
  RequestAssembler a(1000);
  // 10 of 100 bytes came, but the last flag ends the request anyway.
  EXPECT_EQ(a.Add(Header(0x801, 100, true, true), Bytes(10, 0)), Outcome::kComplete);
  EXPECT_TRUE(a.Request().cutShort);
}

TEST(RequestAssembler, OversizedRequestIsFollowedButNotKept) {
  RequestAssembler a(8);
  // Total 12 is over the limit of 8: bytes are counted but not kept, so the request still
  // completes at 12.
  EXPECT_EQ(a.Add(Header(0x801, 12, true, false), Bytes(6, 0)), Outcome::kIncomplete);
  EXPECT_EQ(a.Add(Header(0x801, 12, false, true), Bytes(6, 6)), Outcome::kComplete);
  EXPECT_TRUE(a.Request().tooLarge);
  EXPECT_TRUE(a.Request().data.empty());
  // A header announcing 4 GB allocates nothing up front.
  EXPECT_EQ(a.Add(Header(0x801, 0xFFFFFFFF, true, false), Bytes(6, 0)), Outcome::kIncomplete);
  EXPECT_LE(a.Request().data.capacity(), 8u);
}

}  // namespace
}  // namespace zesrv
