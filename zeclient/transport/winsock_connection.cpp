/*
 * Sends scrambled messages over a connected socket it owns, keeping stream order when the socket
 * cannot take everything at once. Send writes directly while nothing waits; whatever the socket
 * refuses goes into queue_ and blocked_ is set, until write readiness calls SendPending, which
 * clears blocked_ and drains the queue front first. Messages sent with `more` gather at the front
 * of scrambled_ and leave in a single send with the one that ends the run.
 */
#include "zeclient/transport/winsock_connection.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "zeclient/transport/comms_protocol.h"

namespace ze {

// The framer holds a whole message plus kReceiveRoom; socket_ is set only once every option call
// has succeeded, so a raise leaves the socket with the caller.
TzeWinsockConnection::TzeWinsockConnection(TzeBaseCommsProtocol& protocol, win::HWND window,
                                           TzeWinsockKind kind, TzeSocket socket,
                                           const std::string& name, size_t maxMessage)
    : TzeConnection(protocol, name),
      socket_(kNoSocket),
      kind_(kind),
      window_(window),
      framer_(maxMessage, maxMessage + kReceiveRoom),
      scrambled_(maxMessage) {
  // TCP_NODELAY is cleared only when found set, sparing a system call in the usual case.
  if (kind_ == TzeWinsockKind::kTcp) {
    int32_t noDelay = 0;
    WsGetSockOpt(socket, win::IPPROTO_TCP, win::TCP_NODELAY, sizeof noDelay, &noDelay);
    if (noDelay != 0) {
      noDelay = 0;
      WsSetSockOpt(socket, win::IPPROTO_TCP, win::TCP_NODELAY, sizeof noDelay, &noDelay);
    }
  }
  const int32_t size = kSocketBufferSize;
  WsSetSockOpt(socket, win::SOL_SOCKET, win::SO_RCVBUF, sizeof size, &size);
  WsSetSockOpt(socket, win::SOL_SOCKET, win::SO_SNDBUF, sizeof size, &size);
  socket_ = socket;
}

TzeWinsockConnection::~TzeWinsockConnection() { WsClose(socket_); }

void TzeWinsockConnection::StartEvents() {
  WsAsyncSelect(socket_, window_, win::FD_READ | win::FD_WRITE | win::FD_CLOSE);
}

int TzeWinsockConnection::Send(const uint8_t* data, size_t length, bool more) {
  const TzeBaseCommsProtocol& protocol = Protocol();
  // Anything queued must leave first, so this message, with the bytes gathered before it, goes to
  // the back of the queue.
  if (blocked_ || !queue_.empty()) {
    // Behind what waits, in order (with what was gathered before it).
    Pending pending;
    pending.data.resize(gathered_ + length);
    std::memcpy(pending.data.data(), scrambled_.data(), gathered_);
    protocol.ScrambleInto(data, length, pending.data.data() + gathered_);
    gathered_ = 0;
    queue_.push_back(std::move(pending));
    // When not blocked the queue is pushed at once, so these bytes are not held until the next
    // write notification.
    return blocked_ ? 0 : PushQueue();
  }
  // Nothing waits: the message leaves at once from the connection's own scrambled copy (or from
  // the caller's bytes, when nothing is scrambled and nothing was gathered; they are only read).
  const uint8_t* out = data;
  size_t total = length;
  // A copy is needed to gather, to join earlier gathered bytes, or to scramble; otherwise the
  // caller's bytes are sent as they are.
  if (more || gathered_ > 0 || protocol.Scrambling()) {
    // The buffer only grows and is reused for every message.
    if (scrambled_.size() < gathered_ + length) scrambled_.resize(gathered_ + length);
    protocol.ScrambleInto(data, length, scrambled_.data() + gathered_);
    total = gathered_ + length;
    out = scrambled_.data();
  }
  if (more) {
    gathered_ = total;
    return 0;
  }
  gathered_ = 0;
  // Data going out carries the acknowledgement itself.
  ackOwed_ = false;
  size_t sent = 0;
  while (sent < total) {
    // send takes an int, so a longer total goes in several rounds of at most INT_MAX.
    const int ask = static_cast<int>(std::min<size_t>(total - sent, INT_MAX));
    const int n = Ws().send(socket_, reinterpret_cast<const char*>(out + sent), ask, 0);
    if (n == win::SOCKET_ERROR) {
      const int code = Ws().WSAGetLastError();
      if (code != win::WSAEWOULDBLOCK) return code;
      blocked_ = true;
      Keep(out + sent, total - sent);
      return 0;
    }
    sent += static_cast<size_t>(n);
    // A short send means the socket is full: with total 100000 and 65536 taken, the 34464 left are
    // kept.
    if (n < ask && sent < total) {
      // The socket is full: the rest goes when it says it can send again.
      blocked_ = true;
      Keep(out + sent, total - sent);
      return 0;
    }
  }
  return 0;
}

void TzeWinsockConnection::SendOwedAck() {
  // The flag is cleared first, so a failed call is not repeated.
  if (!ackOwed_) return;
  ackOwed_ = false;
  if (kind_ != TzeWinsockKind::kTcp) return;
  const int32_t on = 1;
  Ws().setsockopt(socket_, win::IPPROTO_TCP, win::ZE_TCP_ACK_NOW,
                  reinterpret_cast<const char*>(&on), sizeof on);
}

void TzeWinsockConnection::Keep(const uint8_t* data, size_t length) {
  Pending pending;
  pending.data.assign(data, data + length);
  queue_.push_back(std::move(pending));
}

int TzeWinsockConnection::SendPending() {
  // Write readiness means the socket can take bytes again.
  blocked_ = false;
  return PushQueue();
}

int TzeWinsockConnection::PushQueue() {
  while (!blocked_ && !queue_.empty()) {
    Pending& head = queue_.front();
    const size_t left = head.data.size() - head.sent;
    const int ask = static_cast<int>(std::min<size_t>(left, INT_MAX));
    const int sent =
        Ws().send(socket_, reinterpret_cast<const char*>(head.data.data() + head.sent), ask, 0);
    if (sent == win::SOCKET_ERROR) {
      const int code = Ws().WSAGetLastError();
      if (code == win::WSAEWOULDBLOCK) {
        blocked_ = true;
        return 0;
      }
      return code;
    }
    head.sent += static_cast<size_t>(sent);
    // A message leaves the queue only when fully sent; otherwise head.sent marks where the next
    // send resumes.
    if (head.sent >= head.data.size())
      queue_.pop_front();
    else if (sent < ask)
      blocked_ = true;  // the socket is full: the rest waits for it to say it can send again
  }
  return 0;
}

void TzeWinsockConnection::AddToIndex(TzeList& index) {
  auto item = std::make_unique<TzeSocketIndexItem>(socket_, *this);
  index.Insert(item);
}

void TzeWinsockConnection::RemoveFromIndex(TzeList& index) {
  // Removal finds the entry by the same key AddToIndex built from the socket.
  const int32_t key = TzeSocketIndexItem::KeyOf(socket_);
  index.Delete(&key);
}

}  // namespace ze
