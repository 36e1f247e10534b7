/*
 * Turns message frames into bytes and back. The layout is a 48-byte little-endian header followed
 * by data. EncodeFrame writes each field at its fixed offset through Put32/Put64, and DecodeFrame
 * reads them back through Get32/Get64. Decoding rejects a bad length or kind as soon as those
 * bytes are present, without waiting for the rest of the frame.
 */
#include "platform/messages/remote_frame.h"

namespace win::detail {
namespace {

// These offsets must match the header layout in remote_frame.h.
constexpr size_t kLengthAt = 0;
constexpr size_t kKindAt = 4;
constexpr size_t kSequenceAt = 8;
constexpr size_t kHwndAt = 16;
constexpr size_t kMessageAt = 24;
constexpr size_t kStatusAt = 28;
constexpr size_t kWParamAt = 32;
constexpr size_t kLParamAt = 40;

// Writes the lowest byte first, so the bytes on the wire do not depend on the host's byte order.
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
  return v;
}
uint64_t Get64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}

// Assumes the kinds are numbered without gaps from kPost to kAnswer.
bool KnownKind(uint32_t kind) {
  return kind >= static_cast<uint32_t>(FrameKind::kPost) &&
         kind <= static_cast<uint32_t>(FrameKind::kAnswer);
}

}  // namespace

void EncodeFrame(const Frame& frame, const uint8_t* data, size_t dataLength,
                 std::vector<uint8_t>& out) {
  // Appends to whatever out already holds. p is taken only after the resize, because the resize
  // may move the buffer.
  const size_t start = out.size();
  out.resize(start + kFrameHeaderSize + dataLength);
  uint8_t* p = out.data() + start;
  Put32(p + kLengthAt, static_cast<uint32_t>(kFrameHeaderSize + dataLength));
  Put32(p + kKindAt, static_cast<uint32_t>(frame.kind));
  Put64(p + kSequenceAt, frame.sequence);
  Put64(p + kHwndAt, frame.hwnd);
  Put32(p + kMessageAt, frame.message);
  Put32(p + kStatusAt, frame.status);
  Put64(p + kWParamAt, frame.wParam);
  Put64(p + kLParamAt, frame.lParam);
  for (size_t i = 0; i < dataLength; ++i) p[kFrameHeaderSize + i] = data[i];
}

DecodeResult DecodeFrame(const uint8_t* bytes, size_t length, Frame& frame, size_t& consumed) {
  // A bad length is reported as soon as its 4 bytes are in, instead of waiting for 48.
  if (length < 4) return DecodeResult::kNeedMore;
  const uint32_t frameLength = Get32(bytes + kLengthAt);
  if (frameLength < kFrameHeaderSize || frameLength > kMaxFrameSize) return DecodeResult::kBroken;
  if (length < kFrameHeaderSize) return DecodeResult::kNeedMore;
  const uint32_t kind = Get32(bytes + kKindAt);
  if (!KnownKind(kind)) return DecodeResult::kBroken;
  if (length < frameLength) return DecodeResult::kNeedMore;
  frame.kind = static_cast<FrameKind>(kind);
  frame.sequence = Get64(bytes + kSequenceAt);
  frame.hwnd = Get64(bytes + kHwndAt);
  frame.message = Get32(bytes + kMessageAt);
  frame.status = Get32(bytes + kStatusAt);
  frame.wParam = Get64(bytes + kWParamAt);
  frame.lParam = Get64(bytes + kLParamAt);
  frame.dataLength = frameLength - kFrameHeaderSize;
  // data points into bytes, so it is valid only while the caller keeps that buffer.
  frame.data = frame.dataLength > 0 ? bytes + kFrameHeaderSize : nullptr;
  consumed = frameLength;
  return DecodeResult::kFrame;
}

}  // namespace win::detail
