// The IPX/SPX address family over loopback UDP and TCP (see ipx_emulation.h).
#include "platform/sockets/ipx_emulation.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/kernel/settings.h"
#include "platform/sockets/ipx_host.h"

namespace win::wsock {
namespace {

// SOCKADDR_IPX, 14 bytes.
constexpr int kIpxAddressLength = 14;
constexpr size_t kFamilyOffset = 0;   // u16, host order
constexpr size_t kNetOffset = 2;      // 4 bytes
constexpr size_t kNodeOffset = 6;     // 6 bytes
constexpr size_t kSocketOffset = 12;  // u16, network byte order
constexpr size_t kNodeSize = 6;

// IPX_ADDRESS_DATA, 24 bytes.
constexpr int kAddressDataLength = 24;
constexpr size_t kAdapterOffset = 0;   // int
constexpr size_t kDataNetOffset = 4;   // 4 bytes
constexpr size_t kDataNodeOffset = 8;  // 6 bytes
constexpr size_t kWanOffset = 14;      // byte
constexpr size_t kStatusOffset = 15;   // byte
constexpr size_t kMaxPacketOffset = 16;  // int
constexpr size_t kLinkSpeedOffset = 20;  // u32, in 100 bit/s
constexpr int32_t kMaxPacket = 1467;     // an Ethernet frame less the IPX header
constexpr uint32_t kLinkSpeed = 100000;  // 10 Mbit/s

constexpr uint16_t kPortOffset = 0x2000;
constexpr char kDefaultNode[] = "127.0.0.1";

// The node number of an IPv4 address (network byte order): two zero bytes, then the address.
void NodeOf(uint32_t address, unsigned char* node) {
  node[0] = 0;
  node[1] = 0;
  std::memcpy(node + 2, &address, sizeof address);
}

}  // namespace

bool LocalIpxNode(uint32_t* address) {
  return ipxhost::ParseDottedIpv4(PlatformSetting("IPX", "Node", kDefaultNode), address);
}

uint16_t PortOfIpxSocket(uint16_t ipxSocket) {
  const uint16_t number = ntohs(ipxSocket);
  if (number == 0) return 0;
  return htons(static_cast<uint16_t>(number - kPortOffset));
}

uint16_t IpxSocketOfPort(uint16_t port) {
  const uint16_t number = ntohs(port);
  if (number == 0) return 0;
  return htons(static_cast<uint16_t>(number + kPortOffset));
}

int ToIpxHost(const SOCKADDR* name, int namelen, IpxUse use, host::InetAddress* address,
              bool* broadcast) {
  *broadcast = false;
  if (name == nullptr || namelen < kIpxAddressLength) return WSAEFAULT;
  const auto* bytes = reinterpret_cast<const unsigned char*>(name);
  uint16_t family;
  std::memcpy(&family, bytes + kFamilyOffset, sizeof family);
  if (family != AF_IPX) return WSAEAFNOSUPPORT;
  const unsigned char* node = bytes + kNodeOffset;
  uint16_t socketNumber;
  std::memcpy(&socketNumber, bytes + kSocketOffset, sizeof socketNumber);
  address->port = PortOfIpxSocket(socketNumber);

  bool zero = true;
  bool ones = true;
  for (size_t i = 0; i < kNodeSize; ++i) {
    zero = zero && node[i] == 0x00;
    ones = ones && node[i] == 0xFF;
  }
  if (zero) {
    if (use == IpxUse::kPeer) return WSAEADDRNOTAVAIL;
    return LocalIpxNode(&address->addr) ? 0 : WSAENETDOWN;
  }
  if (ones) {
    if (use == IpxUse::kBind) return WSAEADDRNOTAVAIL;
    *broadcast = true;
    address->addr = 0;
    return 0;
  }
  // Only nodes that stand for an address of this machine exist.
  if (node[0] != 0 || node[1] != 0) {
    return use == IpxUse::kBind ? WSAEADDRNOTAVAIL : WSAEHOSTUNREACH;
  }
  std::memcpy(&address->addr, node + 2, sizeof address->addr);
  return 0;
}

int FromIpxHost(const host::InetAddress& address, SOCKADDR* name, int* namelen) {
  if (name == nullptr || namelen == nullptr) return 0;  // the caller did not want it
  if (*namelen < kIpxAddressLength) return WSAEFAULT;
  auto* bytes = reinterpret_cast<unsigned char*>(name);
  std::memset(bytes, 0, kIpxAddressLength);
  const uint16_t family = AF_IPX;
  std::memcpy(bytes + kFamilyOffset, &family, sizeof family);
  // Net 00000000: every node of the emulation is on this one.
  NodeOf(address.addr, bytes + kNodeOffset);
  const uint16_t socketNumber = IpxSocketOfPort(address.port);
  std::memcpy(bytes + kSocketOffset, &socketNumber, sizeof socketNumber);
  *namelen = kIpxAddressLength;
  return 0;
}

int IpxBindImplicitly(int fd) {
  host::InetAddress bound;
  int rc = host::LocalAddress(fd, &bound);
  if (rc < 0) return WsaFromErrno(-rc);
  if (bound.port != 0) return 0;
  host::InetAddress address;
  if (!LocalIpxNode(&address.addr)) return WSAENETDOWN;
  rc = host::Bind(fd, address);
  return rc < 0 ? WsaFromErrno(-rc) : 0;
}

int IpxRegister(SocketState& state) {
  host::InetAddress bound;
  int rc = host::LocalAddress(state.fd, &bound);
  if (rc < 0) return WsaFromErrno(-rc);
  ipxhost::Registration entry;
  rc = ipxhost::Register(bound.addr, bound.port, &entry);
  // A socket no broadcast could find would wait for answers that never come: refuse the bind.
  if (rc < 0) return WSAENETDOWN;
  std::lock_guard lock(SocketLock());
  ipxhost::Unregister(&state.ipxEntry);
  state.ipxEntry = entry;
  return 0;
}

void IpxUnregister(SocketState& state) {
  std::lock_guard lock(SocketLock());
  ipxhost::Unregister(&state.ipxEntry);
}

int IpxBroadcast(SocketState& state, const char* buf, int len, host::IoFlags flags,
                 uint16_t port) {
  // As on a real network, a broadcast needs the socket's permission.
  int allowed = 0;
  int rc = host::GetIntOption(state.fd, host::IntOption::kBroadcast, &allowed);
  if (rc < 0) return Fail(WsaFromErrno(-rc));
  if (allowed == 0) return Fail(WSAEACCES);
  // Each listener gets its copy; one that has gone meanwhile does not stop the others, as no
  // sender of a broadcast learns who heard it.
  for (uint32_t node : ipxhost::ListenersOf(port)) {
    host::InetAddress to;
    to.addr = node;
    to.port = port;
    const long sent = host::SendTo(state.fd, buf, static_cast<size_t>(len), flags, to);
    if (sent == -EMSGSIZE) return Fail(WSAEMSGSIZE);
  }
  return len;
}

int IpxAddressData(char* optval, int* optlen) {
  if (optval == nullptr || optlen == nullptr || *optlen < kAddressDataLength) return WSAEFAULT;
  int32_t adapter;
  std::memcpy(&adapter, optval + kAdapterOffset, sizeof adapter);
  if (adapter != 0) return WSAEINVAL;  // the emulated machine has one adapter
  uint32_t node;
  if (!LocalIpxNode(&node)) return WSAENETDOWN;
  auto* bytes = reinterpret_cast<unsigned char*>(optval);
  std::memset(bytes + kDataNetOffset, 0, 4);
  NodeOf(node, bytes + kDataNodeOffset);
  bytes[kWanOffset] = 0;
  bytes[kStatusOffset] = 0;
  std::memcpy(bytes + kMaxPacketOffset, &kMaxPacket, sizeof kMaxPacket);
  std::memcpy(bytes + kLinkSpeedOffset, &kLinkSpeed, sizeof kLinkSpeed);
  *optlen = kAddressDataLength;
  return 0;
}

}  // namespace win::wsock
