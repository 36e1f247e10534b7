/*
 * Converts packet and batch sub-record headers between the structs and their little-endian bytes
 * at fixed offsets. Each reader mirrors its writer field by field, except that the reserved byte
 * is written as 0 and never read. Flag bytes are written as 1 or 0, and any nonzero byte reads as
 * true.
 */
#include "zeclient/transport/packet.h"

#include "zeclient/base/le_bytes.h"

namespace ze {
namespace {

// Packet header offsets (see the table in packet.h).
constexpr size_t kOffMsgId = 0;
// Each offset is the previous one plus its width: 4-byte ids and lengths up to 16, 2-byte fields
// at 16 and 18, then single bytes at 20 to 23, 24 in all.
constexpr size_t kOffPacketLength = 4;
constexpr size_t kOffTotalLength = 8;
constexpr size_t kOffClientId = 12;
constexpr size_t kOffErrorCode = 16;
constexpr size_t kOffTimeout = 18;
constexpr size_t kOffFirst = 20;
constexpr size_t kOffLast = 21;
constexpr size_t kOffStream = 22;
constexpr size_t kOffReserved = 23;

// Batch sub-record offsets.
constexpr size_t kSubOffMsgId = 0;
// Same scheme for the 12-byte sub-record: two u32 fields, one u16, then two single bytes.
constexpr size_t kSubOffLength = 4;
constexpr size_t kSubOffErrorCode = 8;
constexpr size_t kSubOffStream = 10;
constexpr size_t kSubOffReserved = 11;

}  // namespace

TzePacketHeader ReadPacketHeader(const uint8_t* p) {
  TzePacketHeader h;
  h.msgId = LoadU32(p + kOffMsgId);
  h.packetLength = LoadU32(p + kOffPacketLength);
  h.totalLength = LoadU32(p + kOffTotalLength);
  h.clientId = LoadU32(p + kOffClientId);
  h.errorCode = LoadU16(p + kOffErrorCode);
  h.timeout = LoadU16(p + kOffTimeout);
  // Any nonzero byte counts as set, not only the 1 that WritePacketHeader stores.
  h.firstPacket = p[kOffFirst] != 0;
  h.lastPacket = p[kOffLast] != 0;
  h.isStream = p[kOffStream] != 0;
  return h;
}

void WritePacketHeader(const TzePacketHeader& h, uint8_t* p) {
  StoreU32(p + kOffMsgId, h.msgId);
  StoreU32(p + kOffPacketLength, h.packetLength);
  StoreU32(p + kOffTotalLength, h.totalLength);
  StoreU32(p + kOffClientId, h.clientId);
  StoreU16(p + kOffErrorCode, h.errorCode);
  StoreU16(p + kOffTimeout, h.timeout);
  p[kOffFirst] = h.firstPacket ? 1 : 0;
  p[kOffLast] = h.lastPacket ? 1 : 0;
  p[kOffStream] = h.isStream ? 1 : 0;
  p[kOffReserved] = 0;
}

uint32_t MessageIdOf(const uint8_t* message, size_t length) {
  // A message shorter than 4 bytes gives 0, which none of the listed ids uses; a 4-byte keep-alive
  // yields its id.
  return length >= 4 ? LoadU32(message) : 0;
}

TzePacketHeader MakeAckHeader(uint32_t clientId) {
  TzePacketHeader h;
  h.msgId = MsgPacketAck;
  // An acknowledgement carries no data: its length is the bare 24-byte header and its total length
  // is 0.
  h.packetLength = kPacketHeaderSize;
  h.totalLength = 0;
  h.clientId = clientId;
  h.errorCode = 0;
  h.timeout = 0;
  h.firstPacket = true;
  h.lastPacket = true;
  h.isStream = false;
  return h;
}

TzeBatchSubHeader ReadBatchSubHeader(const uint8_t* p) {
  TzeBatchSubHeader h;
  h.msgId = LoadU32(p + kSubOffMsgId);
  // The length includes the 12 header bytes; it is not checked against anything here.
  h.length = LoadU32(p + kSubOffLength);
  h.errorCode = LoadU16(p + kSubOffErrorCode);
  h.isStream = p[kSubOffStream] != 0;
  return h;
}

void WriteBatchSubHeader(const TzeBatchSubHeader& h, uint8_t* p) {
  StoreU32(p + kSubOffMsgId, h.msgId);
  StoreU32(p + kSubOffLength, h.length);
  StoreU16(p + kSubOffErrorCode, h.errorCode);
  p[kSubOffStream] = h.isStream ? 1 : 0;
  p[kSubOffReserved] = 0;
}

}  // namespace ze
