// IPX broadcasts between emulated nodes. Each test is a network of its own (its own configuration
// and so its own rendezvous directory), but broadcasting tests still run one at a time.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/kernel/settings.h"
#include "platform/sockets/ipx_socket_testing.h"

namespace win::testing_sockets {
namespace {

constexpr unsigned char kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

class IpxBroadcastTest : public IpxTest {};

TEST_F(IpxBroadcastTest, ReachesEveryNodeListeningOnTheSocketNumber) {
  NoticeWindow window;
  SetIpxNode(config_, "127.0.0.51");
  SOCKET first = BoundDatagram(0x6065);
  SetIpxNode(config_, "127.0.0.52");
  SOCKET second = BoundDatagram(0x6065);
  SOCKET otherNumber = BoundDatagram(0x6165);
  for (SOCKET s : {first, second, otherNumber}) {
    ASSERT_EQ(WSAAsyncSelect(s, window.hwnd(), kSocketMessage, FD_READ), 0);
  }
  // An entry left behind by a process that ended without closing its socket is passed over.
  std::ofstream(std::string(RuntimeDirectory()) + "/ipx/127.0.0.59-16485") << "";

  SetIpxNode(config_, "127.0.0.53");
  SOCKET sender = OpenIpx(SOCK_DGRAM);
  SOCKADDR_IPX to = IpxAddress(kBroadcast, 0x6065);
  // Without SO_BROADCAST a broadcast is refused.
  EXPECT_EQ(sendto(sender, "\x06\0\0\0", 4, 0, Sa(to), 14), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEACCES);
  int on = -1;
  ASSERT_EQ(setsockopt(sender, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<char*>(&on), sizeof on),
            0);
  ASSERT_EQ(sendto(sender, "\x06\0\0\0", 4, 0, Sa(to), 14), 4) << WSAGetLastError();
  ASSERT_TRUE(window.WaitFor(first, FD_READ));
  ASSERT_TRUE(window.WaitFor(second, FD_READ));
  char buffer[16];
  SOCKADDR_IPX from;
  for (SOCKET s : {first, second}) {
    int fromLength = sizeof from;
    ASSERT_EQ(recvfrom(s, buffer, sizeof buffer, 0, Sa(from), &fromLength), 4);
    EXPECT_EQ(static_cast<unsigned char>(from.sa_nodenum[5]), 53);
  }
  // A connect cannot go to every node.
  SOCKET stream = OpenIpx(SOCK_STREAM);
  SOCKADDR_IPX everyone = IpxAddress(kBroadcast, 0x6265);
  EXPECT_EQ(connect(stream, Sa(everyone), 14), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEADDRNOTAVAIL);

  // A closed socket leaves the network: the next broadcast reaches only the one still open.
  closesocket(first);
  Forget(first);
  ASSERT_EQ(sendto(sender, "\x06\0\0\0", 4, 0, Sa(to), 14), 4);
  ASSERT_TRUE(window.WaitFor(second, FD_READ, 2));
  u_long waiting = 0;
  ASSERT_EQ(ioctlsocket(otherNumber, FIONREAD, &waiting), 0);
  EXPECT_EQ(waiting, 0u) << "another socket number hears nothing";
}

}  // namespace
}  // namespace win::testing_sockets
