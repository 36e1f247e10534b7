// Datagram broadcasts reach every listener of the port on the machine, so these tests run one at a
// time.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/sockets/socket_test_support.h"
#include "platform/sockets/winsock.h"

namespace win::testing_sockets {
namespace {

class BroadcastTest : public WinsockTest {};

TEST_F(BroadcastTest, LoopbackBroadcastArrivesWithTheSendersAddress) {
  NoticeWindow window;
  SOCKET listener = Open(SOCK_DGRAM);
  // Broadcasts reach a socket bound to any address, not one bound to a single address.
  SOCKADDR_IN bound = BindAny(listener, "0.0.0.0");
  ASSERT_EQ(WSAAsyncSelect(listener, window.hwnd(), kSocketMessage, FD_READ | FD_WRITE), 0);

  SOCKET sender = Open(SOCK_DGRAM);
  SOCKADDR_IN from = BindAny(sender, "127.0.0.1");
  SOCKADDR_IN to = Address("127.255.255.255", ntohs(bound.sin_port));
  const std::string discovery("\x06\x00\x00\x00", 4);

  // Without SO_BROADCAST a broadcast is refused.
  EXPECT_EQ(sendto(sender, discovery.data(), 4, 0, Sa(to), sizeof to), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEACCES);

  int on = -1;
  ASSERT_EQ(setsockopt(sender, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<char*>(&on), sizeof on),
            0);
  ASSERT_EQ(sendto(sender, discovery.data(), 4, 0, Sa(to), sizeof to), 4);
  ASSERT_TRUE(window.WaitFor(listener, FD_READ));

  u_long waiting = 0;
  ASSERT_EQ(ioctlsocket(listener, FIONREAD, &waiting), 0);
  EXPECT_EQ(waiting, 4u);
  char buffer[128];
  SOCKADDR_IN peer;
  int length = sizeof peer;
  ASSERT_EQ(recvfrom(listener, buffer, sizeof buffer, 0, Sa(peer), &length), 4);
  EXPECT_EQ(std::string(buffer, 4), discovery);
  EXPECT_EQ(length, static_cast<int>(sizeof(SOCKADDR_IN)));
  EXPECT_EQ(peer.sin_family, AF_INET);
  EXPECT_EQ(peer.sin_addr.S_addr, from.sin_addr.S_addr);
  EXPECT_EQ(peer.sin_port, from.sin_port);

  // A datagram longer than the buffer is an error, as Winsock reports it; the next read is
  // notified again.
  const std::string longer(200, 'L');
  ASSERT_EQ(sendto(sender, longer.data(), 200, 0, Sa(to), sizeof to), 200);
  ASSERT_TRUE(window.WaitFor(listener, FD_READ, 2));
  length = sizeof peer;
  EXPECT_EQ(recvfrom(listener, buffer, sizeof buffer, 0, Sa(peer), &length), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
  EXPECT_EQ(window.Count(listener, FD_WRITE), 1);
}

}  // namespace
}  // namespace win::testing_sockets
