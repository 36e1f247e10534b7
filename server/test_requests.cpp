/*
 * Answers the three diagnostic requests and builds them for the client side. AnswerTestRequest
 * caps the reply limit, then either echoes the request or reads a fill or batch layout through
 * little-endian readers at the offsets below. A request too short for its layout or asking past
 * the limit becomes an invalid-parameter reply under the request's own id. Fill and batch data
 * come from TestPattern, and the Make builders write the same offsets the answers read.
 */
#include "server/test_requests.h"

#include <algorithm>
#include <span>

#include "server/reply_packets.h"
#include "zeclient/base/le_bytes.h"
#include "zeclient/base/result_codes.h"

namespace zesrv {
namespace {

// Fill request layout.
constexpr size_t kFillOffLength = 0;
// The stream flag is the last byte at 6, so a fill request is 7 bytes (kTestFillRequestSize).
constexpr size_t kFillOffError = 4;
constexpr size_t kFillOffStream = 6;

// Batch request: a count, then entries.
constexpr size_t kBatchOffCount = 0;
constexpr size_t kBatchEntriesOffset = 4;
constexpr size_t kEntryOffMsgId = 0;
constexpr size_t kEntryOffLength = 4;
constexpr size_t kEntryOffError = 8;
// Byte 11 of each entry is left zero, so entries are 12 bytes apart.
constexpr size_t kEntryOffStream = 10;

// A refusal keeps the request's message id and carries no data.
TestReply Refused(const AssembledRequest& request) {
  TestReply reply;
  reply.msgId = request.msgId;
  reply.errorCode = ze::kResultInvalidParameter;
  return reply;
}

TestReply AnswerFill(const AssembledRequest& request, size_t maxReply) {
  const std::span<const uint8_t> in(request.data);
  if (in.size() < kTestFillRequestSize) return Refused(request);
  const uint32_t length = ze::GetU32(in, kFillOffLength);
  if (length > maxReply) return Refused(request);
  TestReply reply;
  reply.msgId = request.msgId;
  reply.errorCode = ze::GetU16(in, kFillOffError);
  reply.isStream = ze::GetU8(in, kFillOffStream) != 0;
  reply.data = TestPattern(length);
  return reply;
}

TestReply AnswerBatch(const AssembledRequest& request, size_t maxReply) {
  const std::span<const uint8_t> in(request.data);
  if (in.size() < kBatchEntriesOffset) return Refused(request);
  const uint32_t count = ze::GetU32(in, kBatchOffCount);
  // Count is bounded before the multiply, and the product is taken in size_t, so a huge count
  // cannot wrap the length check.
  if (count > kMaxTestBatchEntries ||
      in.size() < kBatchEntriesOffset + size_t{count} * kTestBatchEntrySize)
    return Refused(request);

  std::vector<TestBatchEntry> entries(count);
  size_t total = 0;
  size_t longest = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t at = kBatchEntriesOffset + size_t{i} * kTestBatchEntrySize;
    TestBatchEntry& e = entries[i];
    e.msgId = ze::GetU32(in, at + kEntryOffMsgId);
    e.length = ze::GetU32(in, at + kEntryOffLength);
    e.errorCode = ze::GetU16(in, at + kEntryOffError);
    e.isStream = ze::GetU8(in, at + kEntryOffStream) != 0;
    // Each entry adds its sub-header and data, and the sum is checked after every entry, so the
    // request is refused as soon as it passes the limit.
    total += ze::kBatchSubHeaderSize + e.length;
    if (total > maxReply) return Refused(request);
    longest = std::max<size_t>(longest, e.length);
  }

  // One pattern sized to the longest entry serves all items, since byte i never depends on the
  // length; items only view it, so it must outlive BuildBatch.
  const std::vector<uint8_t> pattern = TestPattern(longest);
  std::vector<BatchItem> items(count);
  for (uint32_t i = 0; i < count; ++i) {
    items[i].msgId = entries[i].msgId;
    items[i].errorCode = entries[i].errorCode;
    items[i].isStream = entries[i].isStream;
    items[i].data = std::span<const uint8_t>(pattern).first(entries[i].length);
  }
  TestReply reply;
  // The reply goes out under the batch message id, not the request's.
  reply.msgId = ze::MsgBatch;
  reply.isBatch = true;
  reply.data = BuildBatch(items);
  return reply;
}

}  // namespace

uint8_t TestPatternByte(size_t i) {
  // The index is truncated to 32 bits, multiplied and the top byte kept: i=0 gives 0, i=1 gives
  // 158.
  return static_cast<uint8_t>((static_cast<uint32_t>(i) * 2654435761u) >> 24);
}

std::vector<uint8_t> TestPattern(size_t length) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = TestPatternByte(i);
  return bytes;
}

std::optional<TestReply> AnswerTestRequest(const AssembledRequest& request, size_t maxReply) {
  // A caller's larger limit is cut to kMaxTestReply.
  maxReply = std::min(maxReply, kMaxTestReply);
  switch (request.msgId) {
    case kMsgTestEcho: {
      TestReply reply;
      reply.msgId = request.msgId;
      reply.isStream = request.isStream;
      // An echo ignores the limit and keeps error code 0.
      reply.data = request.data;
      return reply;
    }
    case kMsgTestFill:
      return AnswerFill(request, maxReply);
    case kMsgTestBatch:
      return AnswerBatch(request, maxReply);
    default:
      // No reply lets the caller treat the id as unknown.
      return std::nullopt;
  }
}

std::vector<uint8_t> MakeTestFillRequest(uint32_t length, uint16_t errorCode, bool isStream) {
  std::vector<uint8_t> request(kTestFillRequestSize);
  ze::StoreU32(request.data() + kFillOffLength, length);
  ze::StoreU16(request.data() + kFillOffError, errorCode);
  request[kFillOffStream] = isStream ? 1 : 0;
  return request;
}

std::vector<uint8_t> MakeTestBatchRequest(const std::vector<TestBatchEntry>& entries) {
  // Zero-filled so each entry's padding byte stays zero.
  std::vector<uint8_t> request(kBatchEntriesOffset + entries.size() * kTestBatchEntrySize, 0);
  ze::StoreU32(request.data() + kBatchOffCount, static_cast<uint32_t>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    uint8_t* p = request.data() + kBatchEntriesOffset + i * kTestBatchEntrySize;
    ze::StoreU32(p + kEntryOffMsgId, entries[i].msgId);
    ze::StoreU32(p + kEntryOffLength, entries[i].length);
    ze::StoreU16(p + kEntryOffError, entries[i].errorCode);
    p[kEntryOffStream] = entries[i].isStream ? 1 : 0;
  }
  return request;
}

}  // namespace zesrv
