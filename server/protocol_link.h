// The wire core's link over a transport object in the server role.
#pragma once

#include <functional>

#include "server/wire_link.h"
#include "zeclient/transport/comms_protocol.h"

namespace zesrv {

class ProtocolLink : public WireLink {
 public:
  explicit ProtocolLink(ze::TzeBaseCommsProtocol& protocol) : protocol_(protocol) {}

  void Send(uint32_t connection, const uint8_t* data, size_t length) override;
  void SendPart(uint32_t connection, const uint8_t* data, size_t length, bool more) override {
    protocol_.SendMsgPart(connection, data, length, more);
  }
  void HangUp(uint32_t connection) override;
  bool NeedsAck() const override { return protocol_.NeedsAck(); }
  size_t MaxMsgSize() const override;
  void StopKeepAlives() override;
  std::string PeerText(uint32_t connection) const override;
  void AcknowledgeNow(uint32_t connection) override {
    if (acknowledgeNow) acknowledgeNow(connection);
  }

  // How the transport acknowledges at once (TCP/IP); none elsewhere.
  std::function<void(uint32_t connection)> acknowledgeNow;

 private:
  ze::TzeBaseCommsProtocol& protocol_;
};

}  // namespace zesrv
