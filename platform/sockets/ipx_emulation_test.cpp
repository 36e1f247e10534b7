// The IPX address family over loopback: addresses, datagrams and SPX streams between nodes.
#include "platform/sockets/ipx_emulation.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/sockets/ipx_socket_testing.h"

namespace win::testing_sockets {
namespace {

constexpr unsigned char kNode41[6] = {0x00, 0x00, 0x7F, 0x00, 0x00, 0x29};  // 127.0.0.41
constexpr unsigned char kNode42[6] = {0x00, 0x00, 0x7F, 0x00, 0x00, 0x2A};  // 127.0.0.42

std::string Bytes(const void* data, size_t size) {
  return std::string(static_cast<const char*>(data), size);
}

TEST_F(IpxTest, AddressQueryDescribesThisProcessNode) {
  SetIpxNode(config_, "127.0.0.41");
  SOCKET s = OpenIpx(SOCK_DGRAM);
  const unsigned char any[6] = {};
  SOCKADDR_IPX zero = IpxAddress(any, 0);
  ASSERT_EQ(bind(s, Sa(zero), 14), 0) << WSAGetLastError();

  char block[24] = {};  // IPX_ADDRESS_DATA for adapter 0
  int length = sizeof block;
  ASSERT_EQ(getsockopt(s, NSPROTO_IPX, IPX_ADDRESS, block, &length), 0) << WSAGetLastError();
  EXPECT_EQ(length, 24);
  EXPECT_EQ(Bytes(block + 4, 4), Bytes("\0\0\0\0", 4));
  EXPECT_EQ(Bytes(block + 8, 6), Bytes(kNode41, 6));

  // The bound name is on the same node, with a socket number of its own.
  SOCKADDR_IPX name;
  int nameLength = sizeof name;
  ASSERT_EQ(getsockname(s, Sa(name), &nameLength), 0);
  EXPECT_EQ(nameLength, 14);
  EXPECT_EQ(name.sa_family, AF_IPX);
  EXPECT_EQ(Bytes(name.sa_nodenum, 6), Bytes(kNode41, 6));
  EXPECT_NE(name.sa_socket, 0);

  // Errors: another adapter, a short block, an IPX option on a TCP socket, TCP options on SPX.
  block[0] = 1;
  length = sizeof block;
  EXPECT_EQ(getsockopt(s, NSPROTO_IPX, IPX_ADDRESS, block, &length), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
  block[0] = 0;
  length = 20;
  EXPECT_EQ(getsockopt(s, NSPROTO_IPX, IPX_ADDRESS, block, &length), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  length = sizeof block;
  EXPECT_EQ(getsockopt(Open(SOCK_DGRAM), NSPROTO_IPX, IPX_ADDRESS, block, &length), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOPROTOOPT);
  int value = 0;
  length = sizeof value;
  EXPECT_EQ(getsockopt(OpenIpx(SOCK_STREAM), IPPROTO_TCP, TCP_NODELAY,
                       reinterpret_cast<char*>(&value), &length),
            SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOPROTOOPT);
}

TEST_F(IpxTest, SocketKindsAndABrokenNodeSetting) {
  SetIpxNode(config_, "127.0.0.41");
  struct Case {
    int type, protocol, error;
  } cases[] = {
      {SOCK_STREAM, NSPROTO_SPX, 0},      {SOCK_STREAM, NSPROTO_SPXII, 0},
      {SOCK_DGRAM, NSPROTO_IPX, 0},       {SOCK_DGRAM, NSPROTO_IPX + 4, 0},
      {SOCK_STREAM, NSPROTO_IPX, WSAEPROTONOSUPPORT}, {SOCK_DGRAM, NSPROTO_SPX, WSAEPROTONOSUPPORT},
      {SOCK_RAW, NSPROTO_IPX, WSAESOCKTNOSUPPORT},
  };
  for (const Case& c : cases) {
    SOCKET s = socket(AF_IPX, c.type, c.protocol);
    if (c.error == 0) {
      EXPECT_NE(s, INVALID_SOCKET) << c.type << "/" << c.protocol;
      closesocket(s);
    } else {
      EXPECT_EQ(s, INVALID_SOCKET) << c.type << "/" << c.protocol;
      EXPECT_EQ(WSAGetLastError(), c.error) << c.type << "/" << c.protocol;
    }
  }
  SetIpxNode(config_, "node seven");
  EXPECT_EQ(socket(AF_IPX, SOCK_DGRAM, NSPROTO_IPX), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAENETDOWN);
}

TEST_F(IpxTest, DatagramsCarryTheSendersNodeAndKeepClearOfTheTcpIpPorts) {
  SetIpxNode(config_, "127.0.0.42");
  NoticeWindow window;
  // The TCP/IP transport's discovery port on the same address does not stand in the way.
  SOCKET udp = Open(SOCK_DGRAM);
  // As a TCP/IP server's would, it shares the port with the servers of other tests.
  const int reuse = 1;
  ASSERT_EQ(setsockopt(udp, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse),
                       sizeof reuse),
            0);
  SOCKADDR_IN tcpip = Address("127.0.0.42", 24677);
  ASSERT_EQ(bind(udp, reinterpret_cast<SOCKADDR*>(&tcpip), sizeof tcpip), 0);
  SOCKET server = BoundDatagram(0x6065);
  ASSERT_EQ(WSAAsyncSelect(server, window.hwnd(), kSocketMessage, FD_READ), 0);

  // The sender is on another node and was never bound: it is bound to its node on first use.
  SetIpxNode(config_, "127.0.0.41");
  SOCKET client = OpenIpx(SOCK_DGRAM);
  SOCKADDR_IPX to = IpxAddress(kNode42, 0x6065);
  ASSERT_EQ(sendto(client, "\x06\0\0\0", 4, 0, Sa(to), 14), 4) << WSAGetLastError();
  ASSERT_TRUE(window.WaitFor(server, FD_READ));

  char buffer[128];
  SOCKADDR_IPX from;
  int fromLength = 12;  // too short for an IPX address
  EXPECT_EQ(recvfrom(server, buffer, sizeof buffer, 0, Sa(from), &fromLength), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  fromLength = sizeof from;
  ASSERT_EQ(recvfrom(server, buffer, sizeof buffer, 0, Sa(from), &fromLength), 4);
  EXPECT_EQ(fromLength, 14);
  EXPECT_EQ(from.sa_family, AF_IPX);
  EXPECT_EQ(Bytes(from.sa_netnum, 4), Bytes("\0\0\0\0", 4));
  EXPECT_EQ(Bytes(from.sa_nodenum, 6), Bytes(kNode41, 6));

  // The answer goes back to the address it came from.
  ASSERT_EQ(sendto(server, "\x07\0\0\0", 4, 0, Sa(from), 14), 4);
  fromLength = sizeof from;
  ASSERT_EQ(recvfrom(client, buffer, sizeof buffer, 0, Sa(from), &fromLength), 4);
  EXPECT_EQ(Bytes(from.sa_nodenum, 6), Bytes(kNode42, 6));
  EXPECT_EQ(ntohs(from.sa_socket), 0x6065);

  // A node that is no address of this machine cannot be reached; the zero node is nobody.
  const unsigned char foreign[6] = {0x00, 0x60, 0x8C, 0x12, 0x34, 0x56};
  SOCKADDR_IPX away = IpxAddress(foreign, 0x6065);
  EXPECT_EQ(sendto(client, "x", 1, 0, Sa(away), 14), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEHOSTUNREACH);
  const unsigned char zero[6] = {};
  SOCKADDR_IPX nobody = IpxAddress(zero, 0x6065);
  EXPECT_EQ(sendto(client, "x", 1, 0, Sa(nobody), 14), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEADDRNOTAVAIL);
  EXPECT_EQ(sendto(client, "x", 1, 0, Sa(to), 13), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  // An IPv4 address is not an IPX one.
  EXPECT_EQ(sendto(client, "x", 1, 0, reinterpret_cast<SOCKADDR*>(&tcpip), sizeof tcpip),
            SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
}

TEST_F(IpxTest, SpxStreamBetweenTwoNodes) {
  NoticeWindow window;
  SetIpxNode(config_, "127.0.0.42");
  SOCKET listener = OpenIpx(SOCK_STREAM);
  const unsigned char any[6] = {};
  SOCKADDR_IPX here = IpxAddress(any, 0x6265);
  ASSERT_EQ(bind(listener, Sa(here), 14), 0) << WSAGetLastError();
  ASSERT_EQ(WSAAsyncSelect(listener, window.hwnd(), kSocketMessage, FD_ACCEPT), 0);
  ASSERT_EQ(listen(listener, 5), 0);

  SetIpxNode(config_, "127.0.0.41");
  SOCKET caller = OpenIpx(SOCK_STREAM);
  ASSERT_EQ(WSAAsyncSelect(caller, window.hwnd(), kSocketMessage, FD_CONNECT | FD_READ), 0);
  SOCKADDR_IPX server = IpxAddress(kNode42, 0x6265);
  EXPECT_EQ(connect(caller, Sa(server), 14), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  ASSERT_TRUE(window.WaitFor(caller, FD_CONNECT));
  EXPECT_EQ(window.For(caller).front().error, 0);
  ASSERT_TRUE(window.WaitFor(listener, FD_ACCEPT));

  SOCKADDR_IPX peer;
  int peerLength = sizeof peer;
  SOCKET accepted = accept(listener, Sa(peer), &peerLength);
  ASSERT_NE(accepted, INVALID_SOCKET);
  sockets_.push_back(accepted);
  EXPECT_EQ(peerLength, 14);
  EXPECT_EQ(Bytes(peer.sa_nodenum, 6), Bytes(kNode41, 6));
  peerLength = sizeof peer;
  ASSERT_EQ(getpeername(caller, Sa(peer), &peerLength), 0);
  EXPECT_EQ(Bytes(peer.sa_nodenum, 6), Bytes(kNode42, 6));
  EXPECT_EQ(ntohs(peer.sa_socket), 0x6265);

  ASSERT_EQ(send(accepted, "hello", 5, 0), 5);
  ASSERT_TRUE(window.WaitFor(caller, FD_READ));
  char buffer[16];
  ASSERT_EQ(recv(caller, buffer, sizeof buffer, 0), 5);
  EXPECT_EQ(Bytes(buffer, 5), "hello");
  int type = 0;
  int length = sizeof type;
  ASSERT_EQ(getsockopt(accepted, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &length), 0);
  EXPECT_EQ(type, SOCK_STREAM);

  // A call to a node off this machine ends like a call nobody answers: with FD_CONNECT's error.
  SOCKET lost = OpenIpx(SOCK_STREAM);
  ASSERT_EQ(WSAAsyncSelect(lost, window.hwnd(), kSocketMessage, FD_CONNECT), 0);
  const unsigned char foreign[6] = {0x00, 0x60, 0x8C, 0x12, 0x34, 0x56};
  SOCKADDR_IPX away = IpxAddress(foreign, 0x6265);
  EXPECT_EQ(connect(lost, Sa(away), 14), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  ASSERT_TRUE(window.WaitFor(lost, FD_CONNECT));
  EXPECT_EQ(window.For(lost).front().error, WSAEHOSTUNREACH);
}

}  // namespace
}  // namespace win::testing_sockets
