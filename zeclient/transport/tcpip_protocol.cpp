#include "zeclient/transport/tcpip_protocol.h"

#include <memory>

#include "platform/kernel/settings.h"
#include "zeclient/base/exceptions.h"
#include "zeclient/base/protocol_class.h"

namespace ze {
namespace {

const char kSettingsSection[] = "TCP/IP";
const char kBroadcastText[] = "255.255.255.255";

}  // namespace

TzeTCPIPProtocol::TzeTCPIPProtocol(const std::string& text, bool isServer)
    : TzeWinsockProtocol(text, isServer, TzeWinsockKind::kTcp) {
  InitLocalAddress();
}

TzeTCPIPProtocol::~TzeTCPIPProtocol() = default;

void TzeTCPIPProtocol::InitLocalAddress() {
  const std::string configured = win::PlatformSetting(kSettingsSection, "LocalAddress", "");
  uint32_t address = 0;
  if (!configured.empty() && TextToInAddr(configured, address)) {
    localAddressConfigured_ = true;
  } else {
    std::string hostName;
    if (!GetLocalTcpAddr(hostName, address))
      throw EzeWinsockException(GeneralStrings(), kGenWinsockNoLocalAddress);
  }
  localAddress_ = address;
  SetNetName(InAddrToText(address));
}

TzeSocket TzeTCPIPProtocol::MakeStreamSocket() {
  const TzeSocket socket = WsSocket(win::AF_INET, win::SOCK_STREAM, 0);
  // A client with a configured address calls from it, so that the server sees the address this
  // end gives as its own; the port is the system's choice. Without one, the system picks the
  // address as it routes the call. A server binds its socket to the stream port at start-up.
  if (IsServer() || !localAddressConfigured_) return socket;
  try {
    const TzeSockAddr source = Make(localAddress_, 0);
    CheckWinsockResult(Ws().bind(socket, source.Get(), source.Length()));
  } catch (...) {
    WsClose(socket);
    throw;
  }
  return socket;
}

TzeSocket TzeTCPIPProtocol::MakeDatagramSocket() {
  const TzeSocket socket = WsSocket(win::AF_INET, win::SOCK_DGRAM, 0);
  if (!IsServer()) return socket;
  // The servers of one machine share the discovery port: each on its own address, and each
  // beside them on every address for the broadcasts.
  const int32_t on = 1;
  try {
    WsSetSockOpt(socket, win::SOL_SOCKET, win::SO_REUSEADDR, sizeof on, &on);
  } catch (...) {
    WsClose(socket);
    throw;
  }
  return socket;
}

TzeSockAddr TzeTCPIPProtocol::Make(uint32_t address, uint16_t port) const {
  TzeSockAddr a;
  a.isIpx = false;
  a.in.sin_family = win::AF_INET;
  a.in.sin_port = Ws().htons(port);
  a.in.sin_addr.S_addr = address;
  return a;
}

TzeSockAddr TzeTCPIPProtocol::StreamBindAddress() { return Make(localAddress_, kTcpStreamPort); }

TzeSockAddr TzeTCPIPProtocol::DatagramBindAddress() {
  // Broadcasts only reach a socket bound to every address; a configured address is the way to
  // keep several ends apart on one machine.
  const uint32_t address = localAddressConfigured_ ? localAddress_ : win::INADDR_ANY;
  return Make(address, IsServer() ? kUdpServerPort : kUdpClientPort);
}

bool TzeTCPIPProtocol::BroadcastBindAddress(TzeSockAddr& address) {
  // A server whose datagram socket sits on one address hears no broadcasts there.
  if (!IsServer()) return false;
  address = DatagramBindAddress();
  if (address.in.sin_addr.S_addr == win::INADDR_ANY) return false;
  address.in.sin_addr.S_addr = win::INADDR_ANY;
  return true;
}

void TzeTCPIPProtocol::PrepareSendSocket(TzeSocket socket) {
  // Answers go back to the address a datagram came from: with a configured address, send from it.
  if (!localAddressConfigured_) return;
  const TzeSockAddr source = Make(localAddress_, 0);
  CheckWinsockResult(Ws().bind(socket, source.Get(), source.Length()));
}

bool TzeTCPIPProtocol::ResolveCallAddress(const std::string& text, TzeSockAddr& address,
                                          std::string& name) {
  uint32_t in = 0;
  std::string official;
  if (TextToInAddr(text, in)) {
    name.clear();
  } else if (LookupHost(text, official, in)) {
    name = official;
  } else {
    return false;
  }
  address = Make(in, kTcpStreamPort);
  return true;
}

bool TzeTCPIPProtocol::ResolveDatagramAddress(const std::string& name, TzeSockAddr& address) {
  const uint16_t port = IsServer() ? kUdpClientPort : kUdpServerPort;
  std::string text = name;
  if (text.empty()) text = win::PlatformSetting(kSettingsSection, "DiscoveryBroadcast", "");
  uint32_t in = 0;
  std::string official;
  // The all-ones address reads as "no address" to the text conversion: take it as it is.
  if (text.empty() || text == kBroadcastText) {
    in = win::INADDR_BROADCAST;
  } else if (!TextToInAddr(text, in) && !LookupHost(text, official, in)) {
    if (!name.empty()) return false;
    in = win::INADDR_BROADCAST;  // an unusable setting: fall back to the plain broadcast
  }
  address = Make(in, port);
  return true;
}

std::string TzeTCPIPProtocol::SenderText(const TzeSockAddr& address) {
  return InAddrToText(address.in.sin_addr.S_addr);
}

std::string TzeTCPIPProtocol::PeerText(const TzeSockAddr& address) {
  return SenderText(address) + ":" + std::to_string(Ws().ntohs(address.in.sin_port));
}

void RegisterTCPIPProtocol() {
  RegisterProtocolFactory(TzeProtocolType::ptTCPIP, [](const std::string& name, bool isServer) {
    return std::unique_ptr<TzeBaseCommsProtocol>(
        std::make_unique<TzeTCPIPProtocol>(name, isServer));
  });
}

}  // namespace ze
