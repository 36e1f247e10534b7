// The IPX/SPX address family, emulated on this machine's loopback.
//
//   node       Each process is one node: [IPX] Node of platform.ini, a dotted IPv4 address of this
//              machine (default 127.0.0.1), which stands in the last four bytes of the six-byte
//              node number (127.0.0.5 is node 00-00-7F-00-00-05). The net number is 00000000;
//              a destination on another net is taken as being on this one.
//   sockets    IPX socket number n is port (n - 0x2000) mod 65536 of the node's address: a UDP
//              port for IPX datagrams, a TCP port for SPX streams. The sockets the transport uses,
//              0x6065, 0x6165 and 0x6265, are ports 16485, 16741 and 16997, clear of the TCP/IP
//              transport's 24677 and 24933. Socket number 0 in a bind asks for a free one.
//   broadcast  A datagram to node FF-FF-FF-FF-FF-FF (the socket needs SO_BROADCAST) is sent once
//              to every node that has a datagram socket bound to the destination socket number.
//              Such sockets enter themselves in <runtime directory>/ipx for as long as they are
//              open (ipx_host.h), and that is where the broadcast finds them. The processes that
//              share a runtime directory form one network: a test with a configuration directory
//              of its own is a network of its own, and its broadcasts reach no other test.
//
// A socket that connects or sends before it is bound is first bound to its node with a free
// socket number, so that its peers see which node it is on. IPX_ADDRESS (getsockopt, level
// NSPROTO_IPX) describes the one adapter, number 0, with this process's net and node.
#pragma once

#include <cstdint>

#include "platform/sockets/host_socket.h"
#include "platform/sockets/socket_table.h"
#include "platform/sockets/winsock.h"

namespace win::wsock {

// This process's node as an IPv4 address (network byte order); false when [IPX] Node is not a
// dotted address.
bool LocalIpxNode(uint32_t* address);

// Ports and socket numbers, both in network byte order.
uint16_t PortOfIpxSocket(uint16_t ipxSocket);
uint16_t IpxSocketOfPort(uint16_t port);

enum class IpxUse { kBind, kPeer };
// A SOCKADDR_IPX to the host end point. For a bind an all-zero node is this node; for a peer the
// broadcast node sets *broadcast (the address then holds only the port). 0 or a Winsock error:
// WSAEHOSTUNREACH for a node that is not one of this machine's.
int ToIpxHost(const SOCKADDR* name, int namelen, IpxUse use, host::InetAddress* address,
              bool* broadcast);
int FromIpxHost(const host::InetAddress& address, SOCKADDR* name, int* namelen);

// Binds a socket that is not bound yet to this node with a free socket number. 0 or an error.
int IpxBindImplicitly(int fd);
// Enters a bound datagram socket in the rendezvous directory. 0 or an error.
int IpxRegister(SocketState& state);
void IpxUnregister(SocketState& state);
// Sends one copy to every node listening on the port. Bytes sent or SOCKET_ERROR.
int IpxBroadcast(SocketState& state, const char* buf, int len, host::IoFlags flags,
                 uint16_t port);
// getsockopt IPX_ADDRESS: fills the 24-byte IPX_ADDRESS_DATA block. 0 or an error.
int IpxAddressData(char* optval, int* optlen);

}  // namespace win::wsock
