/*
 * Implements the Winsock transport over IPX/SPX: streams use SPX sockets and discovery uses IPX
 * datagrams, both bound to this end's IPX address, which is read once in the constructor and
 * published as the net name in text form. The base class asks this class for sockets, bind
 * addresses and resolved destinations; each destination is first parsed as IPX address text and
 * then built into a socket address by Make. Servers and clients bind different IPX datagram
 * sockets and each sends to the other role's socket, so a query reaches servers and its answer
 * reaches the client.
 */
#include "zeclient/transport/ipxspx_protocol.h"

#include <cstring>
#include <memory>

#include "zeclient/base/protocol_class.h"
#include "zeclient/transport/transport_factories.h"

namespace ze {
namespace {

// The full text form is 26 characters, so a sender's text is returned whole.
constexpr size_t kSenderTextMax = 31;

}  // namespace

TzeIPXSPXProtocol::TzeIPXSPXProtocol(const std::string& text, bool isServer)
    : TzeWinsockProtocol(text, isServer, TzeWinsockKind::kIpx) {
  // Must run before anything reads GetNetName, because it is what sets the net name.
  InitLocalAddress();
}

TzeIPXSPXProtocol::~TzeIPXSPXProtocol() = default;

void TzeIPXSPXProtocol::InitLocalAddress() {
  localAddress_ = GetLocalIpxAddr();
  SetNetName(IpxAddrToText(localAddress_));
}

TzeSocket TzeIPXSPXProtocol::MakeStreamSocket() {
  return WsSocket(win::AF_IPX, win::SOCK_STREAM, win::NSPROTO_SPX);
}

TzeSocket TzeIPXSPXProtocol::MakeDatagramSocket() {
  return WsSocket(win::AF_IPX, win::SOCK_DGRAM, win::NSPROTO_IPX);
}

TzeSockAddr TzeIPXSPXProtocol::Make(const TzeIpxAddress& address, uint16_t socketNumber) const {
  TzeSockAddr a;
  a.isIpx = true;
  a.ipx.sa_family = win::AF_IPX;
  std::memcpy(a.ipx.sa_netnum, address.net.data(), address.net.size());
  std::memcpy(a.ipx.sa_nodenum, address.node.data(), address.node.size());
  // The socket number goes into the address in network byte order.
  a.ipx.sa_socket = Ws().htons(socketNumber);
  return a;
}

TzeSockAddr TzeIPXSPXProtocol::StreamBindAddress() {
  return Make(localAddress_, kSpxStreamSocket);
}

TzeSockAddr TzeIPXSPXProtocol::DatagramBindAddress() {
  return Make(localAddress_, IsServer() ? kIpxServerSocket : kIpxClientSocket);
}

bool TzeIPXSPXProtocol::ResolveCallAddress(const std::string& text, TzeSockAddr& address,
                                           std::string& name) {
  TzeIpxAddress destination;
  // Host names and dotted IP text fail here, so Call gets no address and makes no connection.
  if (!TextToIpxAddr(text, destination)) return false;
  // IPX call addresses carry no name part, so any earlier name is cleared.
  name.clear();
  address = Make(destination, kSpxStreamSocket);
  return true;
}

bool TzeIPXSPXProtocol::ResolveDatagramAddress(const std::string& name, TzeSockAddr& address) {
  // Each side sends to the socket the other side binds: a client sends to the server socket, and a
  // server answers on the client socket.
  const uint16_t socketNumber = IsServer() ? kIpxClientSocket : kIpxServerSocket;
  TzeIpxAddress destination;
  if (name.empty()) {
    // The destination starts zeroed, so an empty name means net 00000000 with node
    // FF-FF-FF-FF-FF-FF, the broadcast a client's discovery uses.
    destination.node.fill(0xFF);  // every node of net 0, this network
  } else if (!TextToIpxAddr(name, destination)) {
    return false;
  }
  address = Make(destination, socketNumber);
  return true;
}

std::string TzeIPXSPXProtocol::SenderText(const TzeSockAddr& address) {
  TzeIpxAddress sender;
  std::memcpy(sender.net.data(), address.ipx.sa_netnum, sender.net.size());
  std::memcpy(sender.node.data(), address.ipx.sa_nodenum, sender.node.size());
  return IpxAddrToText(sender).substr(0, kSenderTextMax);
}

void RegisterIPXSPXProtocol() {
  RegisterProtocolFactory(TzeProtocolType::ptIPXSPX, [](const std::string& name, bool isServer) {
    return std::unique_ptr<TzeBaseCommsProtocol>(
        std::make_unique<TzeIPXSPXProtocol>(name, isServer));
  });
}

}  // namespace ze
