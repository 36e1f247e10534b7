#include "zeclient/transport/stream_framer.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "zeclient/base/le_bytes.h"
#include "zeclient/transport/packet.h"

namespace ze {
namespace {

constexpr size_t kLengthOffset = 4;

}  // namespace

TzeStreamFramer::TzeStreamFramer(size_t maxMessage, size_t capacity)
    : buffer_(std::max(maxMessage, capacity)), maxMessage_(maxMessage) {}

uint8_t* TzeStreamFramer::FreeSpace() {
  if (start_ > 0) {
    // Only a message still arriving (or nothing) is left to move.
    std::memmove(buffer_.data(), buffer_.data() + start_, fill_ - start_);
    fill_ -= start_;
    start_ = 0;
  }
  return buffer_.data() + fill_;
}

void TzeStreamFramer::Commit(size_t count) {
  // Bytes are written at FreeSpace(), which left the unread ones at the front.
  fill_ += count <= buffer_.size() - fill_ ? count : buffer_.size() - fill_;
}

std::vector<uint8_t> TzeStreamFramer::Release() {
  start_ = fill_ = 0;
  return std::move(buffer_);
}

TzeStreamFramer::Item TzeStreamFramer::Next(std::span<uint8_t>& message) {
  const size_t held = fill_ - start_;
  uint8_t* front = buffer_.data() + start_;
  if (held >= kKeepAliveSize && LoadU32(front) == MsgKeepAlive) {
    start_ += kKeepAliveSize;
    return Item::kKeepAlive;
  }
  if (held < kLengthOffset + 4) return Item::kNone;
  const uint32_t length = LoadU32(front + kLengthOffset);
  // A length that could never be framed would stall the stream (or loop on a zero length) for
  // good.
  if (length < kPacketHeaderSize || length > maxMessage_) return Item::kBroken;
  if (held < length) return Item::kNone;
  message = std::span<uint8_t>(front, length);
  start_ += length;
  return Item::kMessage;
}

}  // namespace ze
