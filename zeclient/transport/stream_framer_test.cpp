#include "zeclient/transport/stream_framer.h"

#include <gtest/gtest.h>

#include <cstring>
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

const std::vector<uint8_t> kKeepAlive = {10, 0, 0, 0};

void Feed(TzeStreamFramer& f, const std::vector<uint8_t>& bytes) {
  ASSERT_LE(bytes.size(), f.FreeSize());
  std::memcpy(f.FreeSpace(), bytes.data(), bytes.size());
  f.Commit(bytes.size());
}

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
  Feed(f, std::vector<uint8_t>(all.begin(), all.end() - 30));
  std::vector<uint8_t> m;
  EXPECT_EQ(f.Next(m), TzeStreamFramer::Item::kKeepAlive);
  ASSERT_EQ(f.Next(m), TzeStreamFramer::Item::kMessage);
  EXPECT_EQ(m, a);
  EXPECT_EQ(f.Next(m), TzeStreamFramer::Item::kKeepAlive);
  EXPECT_EQ(f.Next(m), TzeStreamFramer::Item::kKeepAlive);
  EXPECT_EQ(f.Next(m), TzeStreamFramer::Item::kNone);
  Feed(f, std::vector<uint8_t>(all.end() - 30, all.end()));
  ASSERT_EQ(f.Next(m), TzeStreamFramer::Item::kMessage);
  EXPECT_EQ(m, b);
  EXPECT_EQ(f.Next(m), TzeStreamFramer::Item::kNone);
  EXPECT_EQ(f.Fill(), 0u);
}

TEST(StreamFramer, LargestMessageFillsTheBuffer) {
  TzeStreamFramer f(24576);
  const auto big = Packet(0x801, std::string(24576 - kPacketHeaderSize, 'z'));
  Feed(f, big);
  EXPECT_EQ(f.FreeSize(), 0u);
  std::vector<uint8_t> m;
  ASSERT_EQ(f.Next(m), TzeStreamFramer::Item::kMessage);
  EXPECT_EQ(m.size(), 24576u);
  EXPECT_EQ(f.FreeSize(), 24576u);
}

TEST(StreamFramer, LengthsThatCannotBeFramedBreakTheStream) {
  for (uint32_t length : {0u, 8u, 23u, 24577u, 0xFFFFFFFFu}) {
    TzeStreamFramer f(24576);
    auto p = Packet(0x801, "data");
    StoreU32(p.data() + 4, length);
    Feed(f, std::vector<uint8_t>(p.begin(), p.begin() + 8));  // the length alone decides
    std::vector<uint8_t> m;
    EXPECT_EQ(f.Next(m), TzeStreamFramer::Item::kBroken) << length;
  }
}

}  // namespace
}  // namespace ze
