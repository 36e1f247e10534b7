// Diagnostic requests that let tests and benchmarks drive the wire without a database: answered
// only when the server runs with the test-requests switch; otherwise they are unknown requests
// like any other.
//
//   id      request data                                reply
//   0xFF01  any bytes                                   the same bytes, same stream flag
//   0xFF02  u32 length, u16 error code, u8 stream flag  `length` bytes of the test pattern, with
//                                                       that error code and stream flag
//   0xFF03  u32 count, then `count` entries of 12 bytes a batch message (255) carrying one
//           (u32 message id, u32 data length,           sub-reply per entry, in order, each
//            u16 error code, u8 stream flag, u8 zero)   holding that many pattern bytes
//
// All integers little-endian. A request too short for its layout, or asking for more than
// kMaxTestReply bytes (or the smaller limit the server is given), is answered with 0x2702
// (invalid parameter).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "server/request_assembler.h"

namespace zesrv {

inline constexpr uint32_t kMsgTestEcho = 0xFF01;
inline constexpr uint32_t kMsgTestFill = 0xFF02;
inline constexpr uint32_t kMsgTestBatch = 0xFF03;

inline constexpr size_t kTestFillRequestSize = 7;
inline constexpr size_t kTestBatchEntrySize = 12;
inline constexpr size_t kMaxTestReply = 64u * 1024 * 1024;
inline constexpr uint32_t kMaxTestBatchEntries = 4096;

// The test pattern: byte i of every filled reply. It does not repeat every 256 bytes, so a
// packet put together at the wrong offset shows.
uint8_t TestPatternByte(size_t i);
std::vector<uint8_t> TestPattern(size_t length);

struct TestReply {
  uint32_t msgId = 0;
  uint16_t errorCode = 0;
  bool isStream = false;
  std::vector<uint8_t> data;
  bool isBatch = false;  // data is the content of a batch message
};

// The reply to a diagnostic request, or nothing when the id is not one. A fill or batch asking
// for more than `maxReply` bytes is refused.
std::optional<TestReply> AnswerTestRequest(const AssembledRequest& request,
                                           size_t maxReply = kMaxTestReply);

// Request builders for the client side of tests and benchmarks.
std::vector<uint8_t> MakeTestFillRequest(uint32_t length, uint16_t errorCode, bool isStream);
struct TestBatchEntry {
  uint32_t msgId = 0;
  uint32_t length = 0;
  uint16_t errorCode = 0;
  bool isStream = false;
};
std::vector<uint8_t> MakeTestBatchRequest(const std::vector<TestBatchEntry>& entries);

}  // namespace zesrv
