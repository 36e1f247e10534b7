// TzeTCPIPProtocol: the Winsock transport over TCP (streams) and UDP (discovery datagrams).
//
//   stream: the server listens and clients call on TCP port 24677
//   discovery: to a server on UDP port 24677, answers to a client on UDP port 24933
//
// Addresses come from platform.ini of the configuration directory, section [TCP/IP]:
//   LocalAddress        this end's address (dotted). Empty (the default): the first address of
//                       this machine's host name. When set, the server's sockets, a client's
//                       calls and every datagram socket are bound to it, so each end can sit on
//                       its own loopback address (127.0.0.x) and a server sees a client's calls
//                       come from the address the client names as its own.
//   DiscoveryBroadcast  where discovery datagrams go (default 255.255.255.255). A single
//                       address, such as a server's own 127.0.0.x, makes discovery work where
//                       broadcasts do not reach.
// Without LocalAddress, datagram sockets are bound to every local address: a host whose name
// resolves to a loopback address (127.0.1.1) still hears broadcasts and answers. A server whose
// datagram socket is bound to one address (where broadcasts are not delivered) hears them on a
// second socket bound to every address; the servers of a machine share the port.
#pragma once

#include <string>

#include "zeclient/transport/transport_factories.h"
#include "zeclient/transport/winsock_protocol.h"

namespace ze {

constexpr uint16_t kTcpStreamPort = 24677;
constexpr uint16_t kUdpServerPort = 24677;
constexpr uint16_t kUdpClientPort = 24933;

class TzeTCPIPProtocol : public TzeWinsockProtocol {
 public:
  // Raises EzeWinsockException 136 without Winsock and 138 when the local address is unknown.
  TzeTCPIPProtocol(const std::string& text, bool isServer);
  ~TzeTCPIPProtocol() override;

  // The local address in network byte order.
  uint32_t LocalAddress() const { return localAddress_; }

 protected:
  // A client's stream socket is bound to the configured local address (any port).
  TzeSocket MakeStreamSocket() override;
  TzeSocket MakeDatagramSocket() override;
  TzeSockAddr StreamBindAddress() override;
  TzeSockAddr DatagramBindAddress() override;
  bool BroadcastBindAddress(TzeSockAddr& address) override;
  void PrepareSendSocket(TzeSocket socket) override;
  bool ResolveCallAddress(const std::string& text, TzeSockAddr& address,
                          std::string& name) override;
  bool ResolveDatagramAddress(const std::string& name, TzeSockAddr& address) override;
  std::string SenderText(const TzeSockAddr& address) override;
  // The address and the port.
  std::string PeerText(const TzeSockAddr& address) override;

 private:
  void InitLocalAddress();
  TzeSockAddr Make(uint32_t address, uint16_t port) const;

  uint32_t localAddress_ = 0;
  bool localAddressConfigured_ = false;
};

}  // namespace ze
