#include "zeclient/transport/stream_framer.h"

#include <cstring>

#include "zeclient/base/le_bytes.h"
#include "zeclient/transport/packet.h"

namespace ze {
namespace {

constexpr size_t kLengthOffset = 4;

}  // namespace

TzeStreamFramer::TzeStreamFramer(size_t maxMessage) : buffer_(maxMessage) {}

void TzeStreamFramer::Commit(size_t count) { fill_ += count <= FreeSize() ? count : FreeSize(); }

void TzeStreamFramer::Consume(size_t count) {
  std::memmove(buffer_.data(), buffer_.data() + count, fill_ - count);
  fill_ -= count;
}

TzeStreamFramer::Item TzeStreamFramer::Next(std::vector<uint8_t>& message) {
  if (fill_ >= kKeepAliveSize && LoadU32(buffer_.data()) == MsgKeepAlive) {
    Consume(kKeepAliveSize);
    return Item::kKeepAlive;
  }
  if (fill_ < kLengthOffset + 4) return Item::kNone;
  const uint32_t length = LoadU32(buffer_.data() + kLengthOffset);
  // A length that could never be framed would stall the stream (or loop on a zero length) for
  // good.
  if (length < kPacketHeaderSize || length > buffer_.size()) return Item::kBroken;
  if (fill_ < length) return Item::kNone;
  message.assign(buffer_.begin(), buffer_.begin() + length);
  Consume(length);
  return Item::kMessage;
}

}  // namespace ze
