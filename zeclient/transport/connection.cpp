/*
 * Tracks a connection's keep-alive state: HeardFrom zeroes the unanswered count and restarts the
 * timer, KeepAliveSent counts each keep-alive sent, and MayRetry compares that count with the
 * allowed maximum.
 */
#include "zeclient/transport/connection.h"

#include "zeclient/transport/keep_alive.h"

namespace ze {
namespace {

constexpr size_t kConnectionNameMax = 63;

}  // namespace

TzeConnection::TzeConnection(TzeBaseCommsProtocol& protocol, const std::string& name)
    : protocol_(protocol), name_(name.substr(0, kConnectionNameMax)) {}

void TzeConnection::HeardFrom(bool owed) {
  unanswered_ = 0;
  StartTimer(keepAliveTimer_, KeepAliveInterval());
  owed_ = owed;
}

bool TzeConnection::MayRetry() const { return unanswered_ < KeepAliveMaxUnanswered(); }

bool TzeConnection::TakeKeepAliveOwed() {
  // Reading and clearing happen together, so one request for a keep-alive is answered at most
  // once.
  const bool owed = owed_;
  owed_ = false;
  return owed;
}

}  // namespace ze
