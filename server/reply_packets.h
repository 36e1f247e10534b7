// Replies on their way out: a message cut into packets no larger than the transport (or a test
// switch) allows, and the data of a batch message (id 255) that carries several replies at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "zeclient/transport/packet.h"

namespace zesrv {

struct OutgoingPacket {
  std::vector<uint8_t> bytes;  // header and data, not yet scrambled
  bool last = false;
};

// Cuts a message into packets of at most `packetSize` bytes (header included; it must exceed
// the header). Every packet repeats the id, total length, client id and error code; a message
// without data is one bare header with both first and last set.
std::vector<OutgoingPacket> CutIntoPackets(uint32_t msgId, uint32_t clientId, uint16_t errorCode,
                                           bool isStream, std::span<const uint8_t> data,
                                           size_t packetSize);

// One reply inside a batch.
struct BatchItem {
  uint32_t msgId = 0;
  uint16_t errorCode = 0;
  bool isStream = false;
  std::span<const uint8_t> data;
};

// The data of a batch message: each reply as a 12-byte sub-record header and its data, back to
// back, in the order given.
std::vector<uint8_t> BuildBatch(std::span<const BatchItem> items);

}  // namespace zesrv
