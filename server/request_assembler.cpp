#include "server/request_assembler.h"

#include <algorithm>

namespace zesrv {

RequestAssembler::Outcome RequestAssembler::Add(const ze::TzePacketHeader& header,
                                                std::span<const uint8_t> data,
                                                size_t keepAtMost) {
  if (header.firstPacket) {
    // The buffer of the last request serves the next one (no allocation per request), unless it
    // grew large or this request keeps nothing.
    std::vector<uint8_t> buffer = std::move(request_.data);
    request_ = AssembledRequest{};
    const size_t limit = std::min(keepAtMost, maxRequestLength_);
    if (limit > 0 && buffer.capacity() <= kReusedCapacity) {
      buffer.clear();
      request_.data = std::move(buffer);
    }
    request_.first = header;
    request_.msgId = header.msgId;
    request_.totalLength = header.totalLength;
    request_.isStream = header.isStream;
    request_.tooLarge = header.totalLength > limit;
    // Room for the whole request at once, up to a bound: a header that claims more than ever
    // arrives costs no more than that.
    if (!request_.tooLarge)
      request_.data.reserve(std::min<size_t>(header.totalLength, kReusedCapacity));
    received_ = 0;
    arriving_ = true;
  } else if (!arriving_ || header.msgId != request_.msgId) {
    return Outcome::kDropped;
  }

  // Bytes beyond the announced total are not part of the request.
  const uint32_t wanted = request_.totalLength - received_;
  const uint32_t taken = static_cast<uint32_t>(std::min<size_t>(data.size(), wanted));
  if (!request_.tooLarge) request_.data.insert(request_.data.end(), data.begin(),
                                               data.begin() + taken);
  received_ += taken;

  if (received_ == request_.totalLength) {
    arriving_ = false;
    return Outcome::kComplete;
  }
  if (header.lastPacket) {
    request_.cutShort = true;
    arriving_ = false;
    return Outcome::kComplete;
  }
  return Outcome::kIncomplete;
}

}  // namespace zesrv
