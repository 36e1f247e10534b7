// Puts a client's request back together from its packets. A client sends one request at a time
// and waits for its reply, so a connection has at most one request arriving: a first packet
// always starts a new one (whatever was still arriving is given up), and a later packet must
// carry the same message id.
//
// The data is reserved for the total the first header announces up to 1 MB, and grows beyond
// that only as packets come, so a header that claims more than is ever sent costs little; a
// request whose total passes the limit is still followed to its end (so the stream stays in step)
// but its data is not kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "zeclient/transport/packet.h"

namespace zesrv {

struct AssembledRequest {
  ze::TzePacketHeader first;  // the header of the first packet
  uint32_t msgId = 0;
  uint32_t totalLength = 0;
  bool isStream = false;
  std::vector<uint8_t> data;  // empty when tooLarge
  bool tooLarge = false;      // the total passed the limit: the data was not kept
  bool cutShort = false;      // the last packet came before the total was reached
};

class RequestAssembler {
 public:
  // The largest buffer kept from one request for the next, and reserved up front.
  static constexpr size_t kReusedCapacity = 1024 * 1024;

  enum class Outcome {
    kIncomplete,  // more packets are due
    kComplete,    // Request() holds a whole request
    kDropped,     // a later packet that belongs to no request under way
  };

  explicit RequestAssembler(size_t maxRequestLength) : maxRequestLength_(maxRequestLength) {}

  // One packet: its header and the data behind it.
  Outcome Add(const ze::TzePacketHeader& header, std::span<const uint8_t> data) {
    return Add(header, data, maxRequestLength_);
  }
  // The same with a lower limit for the request this packet starts (a first packet): a request
  // the session will not serve keeps nothing (0).
  Outcome Add(const ze::TzePacketHeader& header, std::span<const uint8_t> data,
              size_t keepAtMost);

  // The request just completed; valid until the next Add.
  AssembledRequest& Request() { return request_; }
  const AssembledRequest& Request() const { return request_; }
  bool Arriving() const { return arriving_; }

 private:
  size_t maxRequestLength_;
  AssembledRequest request_;
  uint32_t received_ = 0;
  bool arriving_ = false;
};

}  // namespace zesrv
