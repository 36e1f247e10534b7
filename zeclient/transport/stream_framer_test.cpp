/*
 * Checks TzeStreamFramer against streams built by hand: packets from Packet and four-byte
 * keep-alives, fed through FreeSpace, FreeSize and Commit the way a socket receive would. The
 * tests cover messages and keep-alives arriving back to back across two reads, a message that
 * exactly fills the buffer, in-place hand-out that lasts until room is made, and length fields
 * that break the stream.
 */
#include "zeclient/transport/stream_framer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "zeclient/base/le_bytes.h"
#include "zeclient/transport/packet.h"

namespace ze {
namespace {

std::vector<uint8_t> Packet(uint32_t id, const std::string& data) {
  std::vector<uint8_t> p(kPacketHeaderSize + data.size());
  TzePacketHeader h;
  h.msgId = id;
  h.packetLength = static_cast<uint32_t>(p.size());
  h.totalLength = static_cast<uint32_t>(data.size());
  h.firstPacket = h.lastPacket = true;
  WritePacketHeader(h, p.data());
  std::memcpy(p.data() + kPacketHeaderSize, data.data(), data.size());
  return p;
}

// A keep-alive is the 32-bit value 10 on its own, in little-endian order.
const std::vector<uint8_t> kKeepAlive = {10, 0, 0, 0};

// Copies the bytes in as one receive; the assertion fails the test if they do not fit.
void Feed(TzeStreamFramer& f, const std::vector<uint8_t>& bytes) {
  uint8_t* space = f.FreeSpace();
  ASSERT_LE(bytes.size(), f.FreeSize());
  std::memcpy(space, bytes.data(), bytes.size());
  f.Commit(bytes.size());
}

std::vector<uint8_t> Bytes(std::span<uint8_t> m) { return std::vector<uint8_t>(m.begin(), m.end()); }

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(StreamFramer, FramesBackToBackMessagesAndKeepAlives) {
  TzeStreamFramer f(24576);
  const auto a = Packet(0x801, "first");
  const auto b = Packet(0x802, std::string(100, 'x'));
  // Two messages and keep-alives in one read, the second message split over two reads.
  const auto all = Join({kKeepAlive, a, kKeepAlive, kKeepAlive, b});
  // The last 30 bytes, all of them part of b, are held back so that b arrives over two reads.
  Feed(f, std::vector<uint8_t>(all.begin(), all.end() - 30));
  std::span<uint8_t> m;
  EXPECT_EQ(f.Next(m), TzeStreamFramer::Item::kKeepAlive);
  ASSERT_EQ(f.Next(m), TzeStreamFramer::Item::kMessage);
  EXPECT_EQ(Bytes(m), a);
  EXPECT_EQ(f.Next(m), TzeStreamFramer::Item::kKeepAlive);
  EXPECT_EQ(f.Next(m), TzeStreamFramer::Item::kKeepAlive);
  EXPECT_EQ(f.Next(m), TzeStreamFramer::Item::kNone);
  Feed(f, std::vector<uint8_t>(all.end() - 30, all.end()));
  ASSERT_EQ(f.Next(m), TzeStreamFramer::Item::kMessage);
  EXPECT_EQ(Bytes(m), b);
  EXPECT_EQ(f.Next(m), TzeStreamFramer::Item::kNone);
  EXPECT_EQ(f.Fill(), 0u);
}

TEST(StreamFramer, LargestMessageFillsTheBuffer) {
  TzeStreamFramer f(24576);
  const auto big = Packet(0x801, std::string(24576 - kPacketHeaderSize, 'z'));
  Feed(f, big);
  // A packet of exactly maxMessage bytes leaves no room at all.
  EXPECT_EQ(f.FreeSize(), 0u);
  std::span<uint8_t> m;
  ASSERT_EQ(f.Next(m), TzeStreamFramer::Item::kMessage);
  EXPECT_EQ(m.size(), 24576u);
  // FreeSize counts from start_, so the whole 24576 bytes are free again once the message has been
  // taken, even before FreeSpace moves anything.
  EXPECT_EQ(f.FreeSize(), 24576u);
}

// A message is handed out in place, and stays valid until room is made for the next receive,
// when only the part still arriving moves to the front.
TEST(StreamFramer, MessagesStayInPlaceUntilRoomIsMade) {
  TzeStreamFramer f(100);
  const auto a = Packet(0x801, std::string(40, 'a'));  // 64 bytes
  const auto b = Packet(0x802, std::string(40, 'b'));
  // All of a and the first 30 bytes of b: 94 of the 100 bytes.
  Feed(f, Join({a, std::vector<uint8_t>(b.begin(), b.begin() + 30)}));
  std::span<uint8_t> m;
  ASSERT_EQ(f.Next(m), TzeStreamFramer::Item::kMessage);
  m[30] = 'A';  // the receiver unscrambles in place
  EXPECT_EQ(f.Next(m), TzeStreamFramer::Item::kNone);
  EXPECT_EQ(f.Fill(), 30u);
  // 100 - 30 = 70, before FreeSpace has moved the 30 bytes to the front.
  EXPECT_EQ(f.FreeSize(), 70u);
  Feed(f, std::vector<uint8_t>(b.begin() + 30, b.end()));
  ASSERT_EQ(f.Next(m), TzeStreamFramer::Item::kMessage);
  EXPECT_EQ(Bytes(m), b);
  EXPECT_EQ(f.Fill(), 0u);
}

TEST(StreamFramer, LengthsThatCannotBeFramedBreakTheStream) {
  for (uint32_t length : {0u, 8u, 23u, 24577u, 0xFFFFFFFFu}) {
    TzeStreamFramer f(24576);
    auto p = Packet(0x801, "data");
    StoreU32(p.data() + 4, length);
    // Eight bytes hold the length at offset 4. 0, 8 and 23 are below the header size, while 24577
    // and the all-ones value exceed the 24576 limit.
    Feed(f, std::vector<uint8_t>(p.begin(), p.begin() + 8));  // the length alone decides
    std::span<uint8_t> m;
    EXPECT_EQ(f.Next(m), TzeStreamFramer::Item::kBroken) << length;
  }
}

}  // namespace
}  // namespace ze
