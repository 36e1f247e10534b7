// Pieces shared by the IPX emulation tests: a configuration directory that puts this process on a
// node of its own, and IPX sockets and addresses.
#pragma once

#include <cstring>
#include <fstream>
#include <string>

#include "platform/sockets/socket_test_support.h"
#include "platform/testing/test_support.h"

namespace win::testing_sockets {

// Writes [IPX] Node into platform.ini of the test's own configuration directory.
inline void SetIpxNode(const testing_support::ScopedConfigDir& config, const std::string& node) {
  std::ofstream ini(config.path() / "platform.ini", std::ios::trunc);
  ini << "[IPX]\nNode=" << node << "\n";
}

inline SOCKADDR_IPX IpxAddress(const unsigned char (&node)[6], u_short socketNumber) {
  SOCKADDR_IPX address;
  address.sa_family = AF_IPX;
  std::memcpy(address.sa_nodenum, node, 6);
  address.sa_socket = htons(socketNumber);
  return address;
}

class IpxTest : public WinsockTest {
 protected:
  using WinsockTest::Sa;
  static SOCKADDR* Sa(SOCKADDR_IPX& address) { return reinterpret_cast<SOCKADDR*>(&address); }

  SOCKET OpenIpx(int type) {
    SOCKET s = socket(AF_IPX, type, type == SOCK_STREAM ? NSPROTO_SPX : NSPROTO_IPX);
    EXPECT_NE(s, INVALID_SOCKET) << WSAGetLastError();
    sockets_.push_back(s);
    return s;
  }
  // An IPX datagram socket bound to `socketNumber` on this process's node.
  SOCKET BoundDatagram(u_short socketNumber) {
    SOCKET s = OpenIpx(SOCK_DGRAM);
    const unsigned char any[6] = {};
    SOCKADDR_IPX address = IpxAddress(any, socketNumber);
    EXPECT_EQ(bind(s, Sa(address), sizeof address), 0) << WSAGetLastError();
    return s;
  }

  testing_support::ScopedConfigDir config_;
};

}  // namespace win::testing_sockets
