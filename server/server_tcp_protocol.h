// The TCP/IP transport in the server's role, bound to the address the server is told rather than
// to the address the machine's settings give every program: several servers (and the clients of
// a test) can then share one machine, each on its own loopback address.
// Discovery answers give that address whichever socket heard the question (the one on the
// server's address, or the one on every address that hears broadcasts).
#pragma once

#include <cstdint>
#include <string>

#include "zeclient/transport/tcpip_protocol.h"

namespace zesrv {

class ServerTcpProtocol : public ze::TzeTCPIPProtocol {
 public:
  // `bindAddress` in network byte order; INADDR_ANY listens on every address, and the address it
  // then gives (GetNetName) is this machine's own.
  ServerTcpProtocol(const std::string& name, uint32_t bindAddress);

  uint32_t BindAddress() const { return bindAddress_; }

  // SO_SNDBUF and SO_RCVBUF of a connection once SendWithoutDelay has made it ready: room for a
  // whole largest message each way.
  static constexpr int32_t kConnectionBufferSize = 256 * 1024;

  // Lets a connection's packets leave as soon as they are sent. A reply cut into packets goes out
  // as several sends back to back; held for the acknowledgement of the one before (Nagle's rule),
  // each would wait out the client's delayed acknowledgement.
  void SendWithoutDelay(uint32_t connection);
  // Acknowledges at once what has arrived on the connection, once the bytes of the receive are
  // all handled (unless a reply has carried the acknowledgement meanwhile). The client keeps
  // Nagle's rule for its own long requests and holds each packet back until the one before is
  // acknowledged: after a packet that is not its request's last, the server's acknowledgement must
  // not be delayed.
  void AcknowledgeNow(uint32_t connection);

 protected:
  ze::TzeSocket MakeStreamSocket() override;
  ze::TzeSockAddr StreamBindAddress() override;
  ze::TzeSockAddr DatagramBindAddress() override;
  void PrepareSendSocket(ze::TzeSocket socket) override;

 private:
  ze::TzeSockAddr Make(uint32_t address, uint16_t port) const;

  uint32_t bindAddress_;
};

}  // namespace zesrv
