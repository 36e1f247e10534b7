// One transport of the server: its protocol object in the server role, the wire core's link over
// it and a wire core of its own (connection ids are the transport's). It answers discovery beside
// the core. Made, used and ended on the server thread, whose message loop pumps every transport.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "server/protocol_link.h"
#include "server/server_options.h"
#include "server/wire_core.h"
#include "zeclient/transport/comms_protocol.h"

namespace zesrv {

// What an endpoint asks of its server before it serves.
struct ServingGate {
  // At each new connection: false when the server may serve no more (it is stopping at once);
  // the connection is then not served.
  std::function<bool()> admit;
  // False once the server stopped serving: whatever still arrives is dropped unanswered.
  std::function<bool()> serving;
};

class ServerEndpoint {
 public:
  using Log = WireCore::Log;

  // Starts the transport: listening and hearing discovery once it returns. Raises (a
  // std::exception) with the transport's reason when it cannot. Without a gate every connection
  // is served.
  ServerEndpoint(ServerTransport transport, const ServerOptions& options, WireStats& stats,
                 Log log, ServingGate gate = {});
  // Unhooks the core before the transport goes, so no event of the ending transport reaches it.
  ~ServerEndpoint();
  ServerEndpoint(const ServerEndpoint&) = delete;
  ServerEndpoint& operator=(const ServerEndpoint&) = delete;

  ServerTransport Transport() const { return transport_; }
  // What a client calls: an IP address, a NetBIOS name, ...
  std::string Address() const { return protocol_->GetNetName(); }
  WireCore& Core() { return *core_; }

 private:
  void Hook();
  void Unhook();
  void Say(const std::string& line);

  const ServerTransport transport_;
  const ServerOptions& options_;
  Log log_;
  ServingGate gate_;
  std::unique_ptr<ze::TzeBaseCommsProtocol> protocol_;
  std::unique_ptr<ProtocolLink> link_;
  std::unique_ptr<WireCore> core_;
};

}  // namespace zesrv
