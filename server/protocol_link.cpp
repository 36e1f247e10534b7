#include "server/protocol_link.h"

#include "platform/messages/messages.h"

namespace zesrv {
namespace {

// The keep-alive sweep is the only timer of a transport's notify window.
constexpr win::UINT_PTR kSweepTimerId = 1;

}  // namespace

void ProtocolLink::Send(uint32_t connection, const uint8_t* data, size_t length) {
  // The transport's own table stays all zero on the server, so this adds no scrambling of its
  // own to what the wire core has done.
  protocol_.SendMsg(connection, data, length);
}

void ProtocolLink::HangUp(uint32_t connection) { protocol_.HangUp(connection); }

size_t ProtocolLink::MaxMsgSize() const {
  return static_cast<size_t>(protocol_.MaxMsgSize());
}

std::string ProtocolLink::PeerText(uint32_t connection) const {
  const ze::TzeConnection* c = protocol_.FindConnection(connection);
  return c ? c->PeerText() : std::string();
}

void ProtocolLink::StopKeepAlives() {
  if (protocol_.NotifyWindow() != 0) win::KillTimer(protocol_.NotifyWindow(), kSweepTimerId);
}

}  // namespace zesrv
