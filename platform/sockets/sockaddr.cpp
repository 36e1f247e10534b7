// Socket addresses in the Windows layout, read and written field by field. Every family the
// sockets carry is decided here: AF_INET on the host's own sockets, AF_IPX emulated over them
// (ipx_emulation.h).
#include <cstring>

#include "platform/sockets/ipx_emulation.h"
#include "platform/sockets/socket_table.h"

namespace win::wsock {
namespace {

constexpr int kInetAddressLength = 16;  // SOCKADDR_IN
constexpr int kIpxAddressLength = 14;   // SOCKADDR_IPX

// Offsets of SOCKADDR_IN.
constexpr size_t kFamilyOffset = 0;
constexpr size_t kPortOffset = 2;
constexpr size_t kAddressOffset = 4;

}  // namespace

int ToInet(const SOCKADDR* name, int namelen, host::InetAddress* address) {
  // A null name, or one too short to hold the two-byte family, is WSAEFAULT before the family is
  // looked at.
  if (name == nullptr || namelen < 2) return WSAEFAULT;
  const auto* bytes = reinterpret_cast<const unsigned char*>(name);
  uint16_t family;
  // The family is copied out byte by byte, so the caller's buffer need not be aligned for a
  // uint16_t read.
  std::memcpy(&family, bytes + kFamilyOffset, sizeof family);
  switch (family) {
    case AF_INET:
      if (namelen < kInetAddressLength) return WSAEFAULT;
      // Port and address are copied as raw bytes, so both stay in the network order the Windows
      // structure holds; nothing is swapped here.
      std::memcpy(&address->port, bytes + kPortOffset, sizeof address->port);
      std::memcpy(&address->addr, bytes + kAddressOffset, sizeof address->addr);
      return 0;
    case AF_IPX:
      // An IPX name that reaches this plain conversion is checked for length only and then
      // refused: a 14-byte one gives WSAEAFNOSUPPORT, a 10-byte one WSAEFAULT. IPX sockets are
      // converted by ToIpxHost through ToHostAddress instead.
      return namelen < kIpxAddressLength ? WSAEFAULT : WSAEAFNOSUPPORT;
    default:
      return WSAEAFNOSUPPORT;
  }
}

int OpenFamilySocket(int af, int type, int protocol, int* fd) {
  switch (af) {
    case AF_INET: {
      host::SocketType hostType;
      // Protocol 0 takes the type's default. For example, SOCK_STREAM with IPPROTO_UDP falls to
      // the last branch and gives WSAEPROTONOSUPPORT, while SOCK_RAW gives WSAESOCKTNOSUPPORT
      // whatever the protocol.
      if (type == SOCK_STREAM && (protocol == 0 || protocol == IPPROTO_TCP)) {
        hostType = host::SocketType::kStream;
      } else if (type == SOCK_DGRAM && (protocol == 0 || protocol == IPPROTO_UDP)) {
        hostType = host::SocketType::kDatagram;
      } else if (type != SOCK_STREAM && type != SOCK_DGRAM) {
        return WSAESOCKTNOSUPPORT;
      } else {
        return WSAEPROTONOSUPPORT;
      }
      int rc = host::OpenInetSocket(hostType, protocol);
      // The host call answers a descriptor, or a negated errno that is turned into its Winsock
      // number.
      if (rc < 0) return WsaFromErrno(-rc);
      *fd = rc;
      return 0;
    }
    case AF_IPX: {
      // SPX streams ride on TCP, IPX datagrams (of any packet type) on UDP.
      host::SocketType hostType;
      // An SPX stream must name its protocol: SOCK_STREAM with protocol 0 is WSAEPROTONOSUPPORT
      // here, unlike AF_INET.
      if (type == SOCK_STREAM && (protocol == NSPROTO_SPX || protocol == NSPROTO_SPXII)) {
        hostType = host::SocketType::kStream;
      } else if (type == SOCK_DGRAM && (protocol == 0 || (protocol >= NSPROTO_IPX &&
                                                          protocol <= NSPROTO_IPX + 255))) {
        // The accepted datagram protocols run from NSPROTO_IPX through NSPROTO_IPX + 255, and all
        // of them map to the same UDP socket.
        hostType = host::SocketType::kDatagram;
      } else if (type != SOCK_STREAM && type != SOCK_DGRAM) {
        return WSAESOCKTNOSUPPORT;
      } else {
        return WSAEPROTONOSUPPORT;
      }
      // Without a usable node this machine is not on the IPX network.
      uint32_t node;
      // The node is checked only after type and protocol, so a bad type or protocol still reports
      // its own error first.
      if (!LocalIpxNode(&node)) return WSAENETDOWN;
      // Protocol 0 lets the host pick TCP or UDP from the type, because the IPX protocol number
      // means nothing to the host.
      int rc = host::OpenInetSocket(hostType, 0);
      if (rc < 0) return WsaFromErrno(-rc);
      *fd = rc;
      return 0;
    }
    default:
      return WSAEAFNOSUPPORT;
  }
}

int FromInet(const host::InetAddress& address, SOCKADDR* name, int* namelen) {
  if (name == nullptr || namelen == nullptr) return 0;  // the caller did not want it
  // For example, a 14-byte buffer (the IPX length) is too short for an AF_INET answer and gives
  // WSAEFAULT.
  if (*namelen < kInetAddressLength) return WSAEFAULT;
  auto* bytes = reinterpret_cast<unsigned char*>(name);
  // All 16 bytes are cleared first, so the structure's padding after the address is zero.
  std::memset(bytes, 0, kInetAddressLength);
  const uint16_t family = AF_INET;
  std::memcpy(bytes + kFamilyOffset, &family, sizeof family);
  std::memcpy(bytes + kPortOffset, &address.port, sizeof address.port);
  std::memcpy(bytes + kAddressOffset, &address.addr, sizeof address.addr);
  *namelen = kInetAddressLength;
  return 0;
}

int AddressLength(const SocketState& state) {
  // Any family other than AF_IPX is given the AF_INET length.
  return state.family == AF_IPX ? kIpxAddressLength : kInetAddressLength;
}

int ToHostAddress(const SocketState& state, const SOCKADDR* name, int namelen, AddressUse use,
                  host::InetAddress* address, bool* broadcast) {
  *broadcast = false;
  if (state.family == AF_IPX) {
    // The bind/peer distinction is passed through to the IPX conversion, which treats the two uses
    // differently.
    return ToIpxHost(name, namelen, use == AddressUse::kBind ? IpxUse::kBind : IpxUse::kPeer,
                     address, broadcast);
  }
  return ToInet(name, namelen, address);
}

int FromHostAddress(const SocketState& state, const host::InetAddress& address, SOCKADDR* name,
                    int* namelen) {
  if (state.family == AF_IPX) return FromIpxHost(address, name, namelen);
  return FromInet(address, name, namelen);
}

}  // namespace win::wsock
