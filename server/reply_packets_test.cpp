/*
 * Checks packet cutting at the edges of the data room and its refusal of a size that leaves none.
 * It also checks the layout of a batch's sub-records. Every result is read back with the client's
 * own header readers.
 */
#include "server/reply_packets.h"

#include <gtest/gtest.h>

#include "zeclient/base/le_bytes.h"

namespace zesrv {
namespace {

// Each byte depends on its index, so a chunk that is missing, repeated or out of order changes the
// joined data.
std::vector<uint8_t> Bytes(size_t n) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 13 + 1);
  return b;
}

TEST(CutIntoPackets, SizesAtTheRoomBoundary) {
  struct Case {
    size_t dataLength;
    std::vector<size_t> packetLengths;
  };
  // Packets of 100 bytes carry 76 data bytes.
  const Case cases[] = {{0, {24}}, {1, {25}}, {76, {100}}, {77, {100, 25}}, {200, {100, 100, 72}}};
  // For 77 bytes: one full packet of 76 data bytes (100 in all), then 1 byte behind a 24-byte
  // header (25).
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dataLength);
    const std::vector<uint8_t> data = Bytes(c.dataLength);
    // Every one of these values must repeat in each packet's header, as checked below.
    const auto packets = CutIntoPackets(0x801, 42, 0x2202, true, data, 100);
    ASSERT_EQ(packets.size(), c.packetLengths.size());
    std::vector<uint8_t> joined;
    for (size_t i = 0; i < packets.size(); ++i) {
      const auto& bytes = packets[i].bytes;
      ASSERT_EQ(bytes.size(), c.packetLengths[i]);
      const ze::TzePacketHeader h = ze::ReadPacketHeader(bytes.data());
      EXPECT_EQ(h.msgId, 0x801u);
      EXPECT_EQ(h.packetLength, bytes.size());
      EXPECT_EQ(h.totalLength, c.dataLength);
      EXPECT_EQ(h.clientId, 42u);
      EXPECT_EQ(h.errorCode, 0x2202);
      EXPECT_TRUE(h.isStream);
      EXPECT_EQ(h.firstPacket, i == 0);
      EXPECT_EQ(h.lastPacket, i + 1 == packets.size());
      EXPECT_EQ(packets[i].last, h.lastPacket);
      // The data sits after the 24-byte header; joined across packets it must equal the input
      // exactly.
      joined.insert(joined.end(), bytes.begin() + 24, bytes.end());
    }
    EXPECT_EQ(joined, data);
  }
}

TEST(CutIntoPackets, PacketSizeMustLeaveRoomForData) {
  // 24 is the header size, which leaves no room for data.
  EXPECT_THROW(CutIntoPackets(1, 0, 0, false, {}, 24), std::invalid_argument);
}

TEST(BuildBatch, SubRecordsFollowOneAnotherWithTheirHeaders) {
  const std::vector<uint8_t> a = Bytes(5);
  const BatchItem items[] = {{0x801, 0, false, a}, {0x802, 0x2202, true, {}}};
  const std::vector<uint8_t> batch = BuildBatch(items);
  // Two 12-byte sub-headers plus the first item's 5 bytes; the second item's empty data adds
  // nothing.
  ASSERT_EQ(batch.size(), 12u + 5u + 12u);
  const ze::TzeBatchSubHeader first = ze::ReadBatchSubHeader(batch.data());
  EXPECT_EQ(first.msgId, 0x801u);
  EXPECT_EQ(first.length, 17u);
  EXPECT_EQ(first.errorCode, 0);
  EXPECT_FALSE(first.isStream);
  EXPECT_EQ(std::vector<uint8_t>(batch.begin() + 12, batch.begin() + 17), a);
  // The second record starts at 17, the first record's length.
  const ze::TzeBatchSubHeader second = ze::ReadBatchSubHeader(batch.data() + 17);
  EXPECT_EQ(second.msgId, 0x802u);
  EXPECT_EQ(second.length, 12u);
  EXPECT_EQ(second.errorCode, 0x2202);
  EXPECT_TRUE(second.isStream);
}

}  // namespace
}  // namespace zesrv
