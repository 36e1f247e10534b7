// The packet header that opens every packet between client and server, the message ids the
// transport layer and the comms engine use themselves, and the sub-record header of a batch reply.
//
// Packet header, 24 bytes, little-endian:
//   offset width field
//     0    u32   message id
//     4    u32   packet length (24 + data bytes in this packet)
//     8    u32   total data length of the whole message
//    12    u32   client id (given at login; 0 before)
//    16    u16   error code (a reply's result; requests send 0)
//    18    u16   timeout in ms (requests 10000, acknowledgements 0; never read by the client)
//    20    u8    first packet of its message
//    21    u8    last packet of its message
//    22    u8    data is a stream
//    23    u8    reserved (written as 0, never read)
//    24    ...   packet length - 24 data bytes
//
// Batch sub-record header, 12 bytes, little-endian:
//     0    u32   message id of the sub-reply
//     4    u32   sub-record length including these 12 bytes
//     8    u16   error code
//    10    u8    data is a stream
//    11    u8    reserved (written as 0, never read)
#pragma once

#include <cstddef>
#include <cstdint>

namespace ze {

// Message ids of the transport and the comms engine (database requests start at 0x101).
constexpr uint32_t MsgLogout = 2;
constexpr uint32_t MsgPacketAck = 5;
constexpr uint32_t MsgFindServers = 6;
constexpr uint32_t MsgServerAnswer = 7;
constexpr uint32_t MsgLoginCheck = 9;
constexpr uint32_t MsgKeepAlive = 10;
constexpr uint32_t MsgLogin = 11;
constexpr uint32_t MsgBatch = 255;

// A keep-alive travels as these 4 bytes alone, without a packet header.
constexpr size_t kKeepAliveSize = 4;

constexpr size_t kPacketHeaderSize = 24;
constexpr size_t kBatchSubHeaderSize = 12;

// Timeout field of every request the client sends.
constexpr uint16_t kRequestTimeoutMs = 10000;

struct TzePacketHeader {
  uint32_t msgId = 0;
  uint32_t packetLength = kPacketHeaderSize;
  uint32_t totalLength = 0;
  uint32_t clientId = 0;
  uint16_t errorCode = 0;
  uint16_t timeout = 0;
  bool firstPacket = false;
  bool lastPacket = false;
  bool isStream = false;
};

// Reads the header from the first 24 bytes of a packet; the caller has checked the size.
TzePacketHeader ReadPacketHeader(const uint8_t* packet);
// Writes the header into the first 24 bytes of a packet.
void WritePacketHeader(const TzePacketHeader& header, uint8_t* packet);

// The first little-endian u32 of a message (its id), or 0 when it is shorter than 4 bytes.
uint32_t MessageIdOf(const uint8_t* message, size_t length);

// The acknowledgement of a non-final packet: a bare header.
TzePacketHeader MakeAckHeader(uint32_t clientId);

struct TzeBatchSubHeader {
  uint32_t msgId = 0;
  uint32_t length = kBatchSubHeaderSize;
  uint16_t errorCode = 0;
  bool isStream = false;
};

TzeBatchSubHeader ReadBatchSubHeader(const uint8_t* record);
void WriteBatchSubHeader(const TzeBatchSubHeader& header, uint8_t* record);

}  // namespace ze
