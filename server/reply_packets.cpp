/*
 * Builds the outgoing form of replies, without scrambling or sending them. CutIntoPackets fills
 * one packet header once, then changes only its length and first/last flags for each slice of the
 * data. BuildBatch lays several replies back to back, each behind a 12-byte sub-record header.
 */
#include "server/reply_packets.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace zesrv {

std::vector<OutgoingPacket> CutIntoPackets(uint32_t msgId, uint32_t clientId, uint16_t errorCode,
                                           bool isStream, std::span<const uint8_t> data,
                                           size_t packetSize) {
  // If the header filled the whole packet, room would be zero and the loop below would never move
  // offset on.
  if (packetSize <= ze::kPacketHeaderSize)
    throw std::invalid_argument("packet size leaves no room for data");
  // The header's totalLength is 32 bits wide, so a longer reply cannot be announced.
  if (data.size() > UINT32_MAX) throw std::length_error("reply too long for one message");

  ze::TzePacketHeader header;
  header.msgId = msgId;
  header.totalLength = static_cast<uint32_t>(data.size());
  header.clientId = clientId;
  header.errorCode = errorCode;
  header.timeout = 0;
  header.isStream = isStream;

  const size_t room = packetSize - ze::kPacketHeaderSize;
  std::vector<OutgoingPacket> packets;
  // With 200 data bytes and room 76: (200 + 75) / 76 = 3 packets. Empty data still gets one.
  packets.reserve(data.empty() ? 1 : (data.size() + room - 1) / room);
  size_t offset = 0;
  // A do-while, so empty data still yields one header-only packet with both first and last set.
  do {
    const size_t n = std::min(room, data.size() - offset);
    OutgoingPacket packet;
    packet.bytes.resize(ze::kPacketHeaderSize + n);
    // packetLength includes the header: the last of 200 bytes carries 200 - 152 = 48, so it is 24
    // + 48 = 72.
    header.packetLength = static_cast<uint32_t>(packet.bytes.size());
    header.firstPacket = offset == 0;
    header.lastPacket = offset + n == data.size();
    ze::WritePacketHeader(header, packet.bytes.data());
    if (n > 0) std::memcpy(packet.bytes.data() + ze::kPacketHeaderSize, data.data() + offset, n);
    packet.last = header.lastPacket;
    packets.push_back(std::move(packet));
    offset += n;
  } while (offset < data.size());
  return packets;
}

std::vector<uint8_t> BuildBatch(std::span<const BatchItem> items) {
  size_t total = 0;
  for (const BatchItem& item : items) total += ze::kBatchSubHeaderSize + item.data.size();
  if (total > UINT32_MAX) throw std::length_error("batch too long for one message");

  std::vector<uint8_t> batch(total);
  size_t offset = 0;
  for (const BatchItem& item : items) {
    ze::TzeBatchSubHeader sub;
    sub.msgId = item.msgId;
    // The length counts its own sub-header, so offset += length lands on the next record; an item
    // without data gives 12.
    sub.length = static_cast<uint32_t>(ze::kBatchSubHeaderSize + item.data.size());
    sub.errorCode = item.errorCode;
    sub.isStream = item.isStream;
    ze::WriteBatchSubHeader(sub, batch.data() + offset);
    if (!item.data.empty())
      std::memcpy(batch.data() + offset + ze::kBatchSubHeaderSize, item.data.data(),
                  item.data.size());
    offset += sub.length;
  }
  return batch;
}

}  // namespace zesrv
