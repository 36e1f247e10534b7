/*
 * Builds one server transport and ties it to a wire core. MakeProtocol chooses and prepares the
 * protocol object. The constructor stacks a ProtocolLink and a WireCore on it, then Hook routes
 * connection, hang-up, message and datagram events to the core or to discovery answers, before the
 * transport starts listening. The ServingGate is asked as events arrive, so a server that stopped
 * serving takes no new connection and drops input. Teardown unhooks first, then ends the core, the
 * link and the protocol, in reverse order of building.
 */
#include "server/server_endpoint.h"

#include <stdexcept>

#include "platform/netbios/netbios.h"
#include "server/server_tcp_protocol.h"
#include "zeclient/transport/discovery.h"
#include "zeclient/transport/ipxspx_protocol.h"
#include "zeclient/transport/netbios_protocol.h"
#include "zeclient/transport/single_user_protocol.h"
#include "zeclient/transport/winsock_access.h"

namespace zesrv {
namespace {

// Only TCP/IP takes the options' address, which must be a dotted IPv4 text; every other transport
// takes only the server name.
std::unique_ptr<ze::TzeBaseCommsProtocol> MakeProtocol(ServerTransport transport,
                                                       const ServerOptions& options) {
  switch (transport) {
    case ServerTransport::kTcpIp: {
      uint32_t address = 0;
      if (!ze::LoadWinsock()) throw std::runtime_error("no sockets");
      if (!ze::TextToInAddr(options.address, address))
        throw std::runtime_error("\"" + options.address + "\" is not an IPv4 address");
      return std::make_unique<ServerTcpProtocol>(options.name, address);
    }
    case ServerTransport::kNetBIOS:
      win::RegisterNetapi32();
      return std::make_unique<ze::TzeNetBIOSProtocol>(options.name, /*isServer=*/true);
    case ServerTransport::kIpxSpx:
      if (!ze::LoadWinsock()) throw std::runtime_error("no sockets");
      return std::make_unique<ze::TzeIPXSPXProtocol>(options.name, /*isServer=*/true);
    case ServerTransport::kSingleUser:
      return std::make_unique<ze::TzeSingleUserProtocol>(options.name, /*isServer=*/true);
  }
  // Reached only for a transport value the switch does not list.
  throw std::runtime_error("not built into this server");
}

}  // namespace

ServerEndpoint::ServerEndpoint(ServerTransport transport, const ServerOptions& options,
                               WireStats& stats, Log log, ServingGate gate)
    : transport_(transport), options_(options), log_(std::move(log)), gate_(std::move(gate)) {
  // Built in this order because the link refers to the protocol and the core refers to the link.
  protocol_ = MakeProtocol(transport, options);
  link_ = std::make_unique<ProtocolLink>(*protocol_);
  if (transport == ServerTransport::kTcpIp) {
    // MakeProtocol returns a ServerTcpProtocol for kTcpIp, and this cast relies on that.
    auto& tcp = static_cast<ServerTcpProtocol&>(*protocol_);
    // tcp is captured by reference; it stays valid because protocol_ is reset after link_.
    link_->acknowledgeNow = [&tcp](uint32_t connection) { tcp.AcknowledgeNow(connection); };
  }
  core_ = std::make_unique<WireCore>(options, *link_, stats);
  // Connection ids are the transport's own: its lines say which transport they belong to.
  if (log_) core_->log = [this](const std::string& line) { Say(line); };
  // The handlers are in place before the transport starts, so events raised from Startup onward
  // reach them.
  Hook();
  try {
    protocol_->Startup();
    protocol_->Listen();
    protocol_->StartReceiveDatagrams();
  } catch (...) {
    Unhook();
    throw;
  }
  // Only Winsock-based transports report whether broadcasts reach them.
  if (auto* winsock = dynamic_cast<ze::TzeWinsockProtocol*>(protocol_.get());
      winsock && !winsock->HearsBroadcasts())
    Say("discovery broadcasts are not heard: another program holds the discovery port on every "
        "address; discovery sent to " + Address() + " still is");
}

ServerEndpoint::~ServerEndpoint() {
  // The transport's handlers point at this object and its core, so they go first, then each layer
  // before the one it refers to.
  Unhook();
  core_.reset();
  link_.reset();
  protocol_.reset();
}

void ServerEndpoint::Say(const std::string& line) {
  if (log_) log_(std::string(TransportName(transport_)) + ": " + line);
}

void ServerEndpoint::Hook() {
  if (auto* winsock = dynamic_cast<ze::TzeWinsockProtocol*>(protocol_.get())) {
    winsock->OnAcceptStarved = [this](bool starved) {
      Say(starved ? "no descriptors left: new connections wait until one is freed"
                  : "taking new connections again");
    };
  }
  ze::TzeBaseCommsProtocol& p = *protocol_;
  p.OnNewConnection = [this](ze::TzeBaseCommsProtocol& protocol, uint32_t id) {
    // Left to end with the transport: the server stops right after this round of messages.
    if (gate_.admit && !gate_.admit()) return;
    if (transport_ == ServerTransport::kTcpIp) {
      try {
        // A failure here is logged, but the connection is still handed to the core.
        static_cast<ServerTcpProtocol&>(protocol).SendWithoutDelay(id);
      } catch (const std::exception& e) {
        Say("connection " + std::to_string(id) + ": " + e.what());
      }
    }
    core_->Connected(id);
  };
  p.OnHangUp = [this](ze::TzeBaseCommsProtocol& protocol, uint32_t id) {
    // The server's own hang-ups are logged by the core with their reason; these are the peer's
    // or the network's doing. A server that has stopped serving has said its last line.
    const ze::TzeHangUpCause cause = protocol.HangUpCause();
    // kRequested hang-ups are the server's own, and the core logs those with their reason.
    if (cause != ze::TzeHangUpCause::kRequested && (!gate_.serving || gate_.serving())) {
      const ze::TzeConnection* connection = protocol.FindConnection(id);
      const std::string peer = connection ? connection->PeerText() : std::string();
      Say("connection " + std::to_string(id) + (peer.empty() ? std::string() : " from " + peer) +
          " dropped: " + ze::HangUpCauseText(cause));
    }
    // Called whether or not a line was logged, so the core forgets the connection even once
    // serving stopped.
    core_->Disconnected(id);
  };
  p.OnReceiveMsg = [this](ze::TzeBaseCommsProtocol&, uint32_t id, uint8_t* data, size_t length) {
    // Input that arrives after serving stopped is dropped before it reaches the core.
    if (gate_.serving && !gate_.serving()) return true;
    core_->Received(id, std::span<uint8_t>(data, length));
    return true;
  };
  p.OnReceiveDatagram = [this](ze::TzeBaseCommsProtocol& protocol, const std::string& sender,
                               const uint8_t* data, size_t length) {
    // Any datagram other than a find-servers request, or any datagram after serving stopped, is
    // ignored.
    if (!ze::IsFindServers(data, length) || (gate_.serving && !gate_.serving())) return;
    // The answer goes back to the sender alone, with an address it can call.
    const std::vector<uint8_t> answer = ze::MakeServerAnswer(options_.name, protocol.GetNetName());
    try {
      protocol.SendDatagram(sender, answer.data(), answer.size());
    } catch (const std::exception& e) {
      Say("discovery answer to " + sender + " failed: " + e.what());
    }
  };
}

void ServerEndpoint::Unhook() {
  // Clears every handler that Hook set, including the Winsock-only one.
  if (auto* winsock = dynamic_cast<ze::TzeWinsockProtocol*>(protocol_.get()))
    winsock->OnAcceptStarved = nullptr;
  ze::TzeBaseCommsProtocol& p = *protocol_;
  p.OnNewConnection = nullptr;
  p.OnHangUp = nullptr;
  p.OnReceiveMsg = nullptr;
  p.OnReceiveDatagram = nullptr;
}

}  // namespace zesrv
