/*
 * Exercises the Winsock layer through its public calls. It checks that every entry point can be
 * found by name in the loaded library, that start-up handles versions and forced failures, and how
 * dotted addresses convert in both directions. It also checks that Windows option, family and
 * command numbers reach the right host behaviour or Windows errors. Most cases run on loopback
 * sockets selected with WSAAsyncSelect, counting the notices a NoticeWindow receives. Each fixture
 * uses its own 127.0.0.x address, so connected pairs from different tests stay apart.
 */
#include "platform/sockets/winsock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/sockets/socket_test_support.h"
#include "platform/testing/test_support.h"

namespace win::testing_sockets {
namespace {

// --- Library and start-up ----------------------------------------------------------------------

TEST(WinsockLibraryTest, AllEntryPointsAreBoundByNameInTheLibrarysOrder) {
  // Listed in the same order as the table the library registers, so a missing or misnamed entry is
  // reported under its own name.
  const char* names[] = {
      "accept", "bind", "closesocket", "connect", "getpeername", "getsockname", "getsockopt",
      "htonl", "htons", "inet_addr", "inet_ntoa", "ioctlsocket", "listen", "ntohl", "ntohs",
      "recv", "recvfrom", "select", "send", "sendto", "setsockopt", "shutdown", "socket",
      "gethostbyaddr", "gethostbyname", "gethostname", "getservbyport", "getservbyname",
      "getprotobynumber", "getprotobyname", "WSAStartup", "WSACleanup", "WSASetLastError",
      "WSAGetLastError", "WSAIsBlocking", "WSAUnhookBlockingHook", "WSASetBlockingHook",
      "WSACancelBlockingCall", "WSAAsyncGetServByName", "WSAAsyncGetServByPort",
      "WSAAsyncGetProtoByName", "WSAAsyncGetProtoByNumber", "WSAAsyncGetHostByName",
      "WSAAsyncGetHostByAddr", "WSACancelAsyncRequest", "WSAAsyncSelect"};
  // Keeps this list the same length as the registered table.
  static_assert(sizeof names / sizeof names[0] == 46);
  HMODULE module = LoadLibrary("WSOCK32");
  ASSERT_NE(module, 0u);
  // Each name must resolve; the streamed name identifies which one failed.
  for (const char* name : names) EXPECT_NE(GetProcAddress(module, name), nullptr) << name;
  // Bound entry points are the real ones.
  auto startup = reinterpret_cast<decltype(&WSAStartup)>(GetProcAddress(module, "WSAStartup"));
  // Calling through the fetched pointers proves they reach the real WSAStartup and WSACleanup. The
  // cleanup balances the start so later tests begin with no start-up outstanding.
  auto cleanup = reinterpret_cast<decltype(&WSACleanup)>(GetProcAddress(module, "WSACleanup"));
  WSADATA data;
  ASSERT_EQ(startup(0x0101, &data), 0);
  EXPECT_EQ(data.wVersion, 0x0101);
  EXPECT_EQ(cleanup(), 0);
  FreeLibrary(module);
}

// Ends with the start count back at zero, which the socket and cleanup checks at the end rely on.
TEST(WinsockLibraryTest, StartupChecksTheVersionAndCanBeMadeToFail) {
  WSADATA data;
  // The low byte is the major version: 0x0001 is 1.0, below the 1.1 floor.
  EXPECT_EQ(WSAStartup(0x0001, &data), WSAVERNOTSUPPORTED);  // 1.0
  // 0x0202 asks for 2.2, which is above the floor, so it succeeds but reports 1.1 in both version
  // fields.
  EXPECT_EQ(WSAStartup(0x0202, &data), 0);                   // 2.2 asked: 1.1 given
  EXPECT_EQ(data.wVersion, 0x0101);
  EXPECT_EQ(data.wHighVersion, 0x0101);
  EXPECT_EQ(WSACleanup(), 0);
  {
    // While this object lives, every start-up fails with WSASYSNOTREADY.
    ScopedWinsockStartupFailure failing;
    EXPECT_EQ(WSAStartup(0x0101, &data), WSASYSNOTREADY);
  }
  {
    // Any value other than empty or "0" forces the same failure through the environment.
    testing_support::ScopedEnv env("ZE_WINSOCK_STARTUP_FAILS", "1");
    EXPECT_EQ(WSAStartup(0x0101, &data), WSASYSNOTREADY);
  }
  // Nothing was started by the failures.
  EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  // With the count at zero, a further cleanup has nothing to undo and fails.
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
}

// The hidden library is refused both by its short name and by its file name.
TEST(WinsockLibraryTest, MissingSwitchHidesTheLibrary) {
  ScopedMissingLibrary missing("WSOCK32");
  EXPECT_EQ(LoadLibrary("WSOCK32"), 0u);
  EXPECT_EQ(LoadLibrary("wsock32.dll"), 0u);
}

// --- Addresses, options, errors ----------------------------------------------------------------

TEST(WinsockAddressTest, DottedTextConvertsBothWays) {
  struct Case {
    const char* text;
    u_long expected;  // host order; INADDR_NONE for refused text
  };
  const Case cases[] = {
      {"127.0.0.1", 0x7F000001},   {"10.1.2.3", 0x0A010203}, {"0x7f.1", 0x7F000001},
      {"012.0.0.1", 0x0A000001},   {"127.1.2", 0x7F010002},  {"3232235777", 0xC0A80101},
      {"1.2.3.4  ", 0x01020304},   {"", INADDR_NONE},        {"1.2.3.4.5", INADDR_NONE},
      {"256.1.1.1", INADDR_NONE},  {"host.name", INADDR_NONE}, {"1.2.3.", INADDR_NONE},
      {"08.1.1.1", INADDR_NONE},   {"255.255.255.255", INADDR_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    u_long network = inet_addr(c.text);
    // Refused text is compared as returned; accepted text is turned back to host order before
    // comparing.
    EXPECT_EQ(c.expected == INADDR_NONE ? network : ntohl(network), c.expected);
  }
  IN_ADDR address;
  address.S_addr = inet_addr("192.168.10.200");
  // The dotted text survives a round trip through inet_addr and inet_ntoa.
  EXPECT_STREQ(inet_ntoa(address), "192.168.10.200");
  // 24677 is 0x6065; swapping its two bytes gives 0x6560.
  EXPECT_EQ(htons(24677), 0x6560);
  EXPECT_EQ(ntohl(htonl(0x01020304)), 0x01020304u);
}

class WinsockSocketTest : public WinsockTest {};

TEST_F(WinsockSocketTest, WindowsOptionNumbersReachTheRightHostOptions) {
  SOCKET stream = Open(SOCK_STREAM);
  SOCKET datagram = Open(SOCK_DGRAM);
  // Starts at -1 so a value the call does not fully overwrite would show up in the comparison.
  auto get = [](SOCKET s, int level, int option) {
    int value = -1;
    int length = sizeof value;
    EXPECT_EQ(getsockopt(s, level, option, reinterpret_cast<char*>(&value), &length), 0)
        << "level " << level << " option " << option << " error " << WSAGetLastError();
    EXPECT_EQ(length, static_cast<int>(sizeof value));
    return value;
  };
  auto set = [](SOCKET s, int level, int option, int value) {
    return setsockopt(s, level, option, reinterpret_cast<const char*>(&value), sizeof value);
  };
  EXPECT_EQ(get(stream, SOL_SOCKET, SO_TYPE), SOCK_STREAM);
  EXPECT_EQ(get(datagram, SOL_SOCKET, SO_TYPE), SOCK_DGRAM);
  EXPECT_EQ(get(stream, IPPROTO_TCP, TCP_NODELAY), 0);
  ASSERT_EQ(set(stream, IPPROTO_TCP, TCP_NODELAY, 1), 0);
  EXPECT_EQ(get(stream, IPPROTO_TCP, TCP_NODELAY), 1);
  ASSERT_EQ(set(stream, SOL_SOCKET, SO_REUSEADDR, 1), 0);
  EXPECT_EQ(get(stream, SOL_SOCKET, SO_REUSEADDR), 1);
  // A true option given as -1 reads back as 1, so only zero versus nonzero is kept.
  ASSERT_EQ(set(datagram, SOL_SOCKET, SO_BROADCAST, -1), 0);  // any nonzero is true
  EXPECT_EQ(get(datagram, SOL_SOCKET, SO_BROADCAST), 1);
  // The sizes asked for must read back unchanged.
  ASSERT_EQ(set(stream, SOL_SOCKET, SO_RCVBUF, 32768), 0);
  ASSERT_EQ(set(stream, SOL_SOCKET, SO_SNDBUF, 32768), 0);
  EXPECT_EQ(get(stream, SOL_SOCKET, SO_RCVBUF), 32768);
  EXPECT_EQ(get(stream, SOL_SOCKET, SO_SNDBUF), 32768);
  EXPECT_EQ(get(stream, SOL_SOCKET, SO_ERROR), 0);

  // LINGER is a structure rather than an int, so both of its fields are checked after the round
  // trip.
  LINGER linger;
  linger.l_onoff = 1;
  linger.l_linger = 7;
  ASSERT_EQ(setsockopt(stream, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&linger),
                       sizeof linger),
            0);
  LINGER back;
  int length = sizeof back;
  ASSERT_EQ(getsockopt(stream, SOL_SOCKET, SO_LINGER, reinterpret_cast<char*>(&back), &length), 0);
  EXPECT_EQ(back.l_onoff, 1);
  EXPECT_EQ(back.l_linger, 7);

  // An unknown level fails with WSAEINVAL, while an unknown option at a known level fails with
  // WSAENOPROTOOPT.
  EXPECT_EQ(set(stream, 0x1234, SO_REUSEADDR, 1), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
  EXPECT_EQ(set(stream, SOL_SOCKET, 0x7777, 1), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOPROTOOPT);
  char small[2];
  length = sizeof small;
  // A two-byte buffer cannot hold the int result of SO_TYPE, so the call fails with WSAEFAULT.
  EXPECT_EQ(getsockopt(stream, SOL_SOCKET, SO_TYPE, small, &length), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
}

TEST_F(WinsockSocketTest, BadSocketsFamiliesAndCommandsGiveWindowsErrors) {
  // The socket call must refuse this family with WSAEAFNOSUPPORT.
  constexpr int kAppleTalk = 16;  // a family this machine does not carry
  EXPECT_EQ(socket(kAppleTalk, SOCK_DGRAM, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
  // A stream socket cannot use UDP.
  EXPECT_EQ(socket(AF_INET, SOCK_STREAM, IPPROTO_UDP), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAEPROTONOSUPPORT);
  // 987654 is a handle never handed out, so both calls fail with WSAENOTSOCK.
  EXPECT_EQ(closesocket(987654), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  char byte;
  EXPECT_EQ(recv(987654, &byte, 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);

  SOCKET s = Open(SOCK_STREAM);
  u_long value = 0;
  // An unknown ioctl command is reported as WSAEINVAL.
  EXPECT_EQ(ioctlsocket(s, 0x12345, &value), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
  // A stream socket that never connected cannot receive.
  EXPECT_EQ(recv(s, &byte, 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTCONN);
  // An address of another family is refused at bind.
  SOCKADDR_IPX ipx;
  ipx.sa_family = AF_IPX;
  EXPECT_EQ(bind(s, reinterpret_cast<SOCKADDR*>(&ipx), sizeof ipx), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
  // A selected socket cannot be made blocking again.
  NoticeWindow window;
  ASSERT_EQ(WSAAsyncSelect(s, window.hwnd(), kSocketMessage, FD_CONNECT), 0);
  value = 0;
  EXPECT_EQ(ioctlsocket(s, FIONBIO, &value), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
  // Selecting with no events drops the selection, after which switching back to blocking mode
  // succeeds.
  ASSERT_EQ(WSAAsyncSelect(s, window.hwnd(), 0, 0), 0);
  EXPECT_EQ(ioctlsocket(s, FIONBIO, &value), 0);
}

TEST_F(WinsockSocketTest, HostLookupsGiveTheFirstAddress) {
  // Dotted text passed as a name comes back as that address in the first slot of h_addr_list.
  HOSTENT* entry = gethostbyname("127.0.0.5");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->h_addrtype, AF_INET);
  EXPECT_EQ(entry->h_length, 4);
  ASSERT_NE(entry->h_addr_list[0], nullptr);
  u_long address;
  std::memcpy(&address, entry->h_addr_list[0], 4);
  EXPECT_EQ(address, inet_addr("127.0.0.5"));

  char name[256];
  ASSERT_EQ(gethostname(name, sizeof name), 0);
  EXPECT_GT(std::strlen(name), 0u);
  EXPECT_NE(gethostbyname(name), nullptr) << "the local host name resolves";
  // A one-byte buffer holds only the terminating zero, so any non-empty host name is too long for
  // it.
  EXPECT_EQ(gethostname(name, 1), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);

  // The .invalid domain never resolves; only a nonzero error is required, since which lookup error
  // comes back can vary.
  EXPECT_EQ(gethostbyname("no-such-host.invalid"), nullptr);
  EXPECT_NE(WSAGetLastError(), 0);
}

// --- Asynchronous selection on a real loopback pair ---------------------------------------------

class AsyncPairTest : public WinsockTest {
 protected:
  // A connected pair on `dotted`, both selected for read, write and close; the notices of the
  // set-up are checked and cleared.
  void Connect(const char* dotted) {
    // The listener is selected before listen so the incoming connection is notified as FD_ACCEPT.
    listener_ = Open(SOCK_STREAM);
    SOCKADDR_IN address = BindAny(listener_, dotted);
    ASSERT_EQ(WSAAsyncSelect(listener_, window_.hwnd(), kSocketMessage, FD_ACCEPT), 0);
    ASSERT_EQ(listen(listener_, 5), 0);

    client_ = Open(SOCK_STREAM);
    // Without this bind the client would take whatever local address the host chooses.
    BindAny(client_, dotted);  // so the whole pair lives on the test's own address
    ASSERT_EQ(WSAAsyncSelect(client_, window_.hwnd(), kSocketMessage, FD_CONNECT), 0);
    // A selected socket is non-blocking, so connect returns at once with WSAEWOULDBLOCK and the
    // outcome arrives as FD_CONNECT.
    ASSERT_EQ(connect(client_, Sa(address), sizeof address), SOCKET_ERROR);
    ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    ASSERT_TRUE(window_.WaitFor(client_, FD_CONNECT));
    ASSERT_TRUE(window_.WaitFor(listener_, FD_ACCEPT));
    // The client had asked only for FD_CONNECT, so exactly one notice with error 0 must have
    // arrived.
    EXPECT_EQ(window_.For(client_), (std::vector<Notice>{{client_, FD_CONNECT, 0}}));

    SOCKADDR_IN peer;
    int length = sizeof peer;
    server_ = accept(listener_, Sa(peer), &length);
    ASSERT_NE(server_, INVALID_SOCKET);
    sockets_.push_back(server_);
    // The accepted peer shows the client's bound address.
    EXPECT_EQ(peer.sin_addr.S_addr, inet_addr(dotted));
    // The accepted socket is selected anew for the events the tests watch, and the client's
    // selection is replaced by the same set.
    ASSERT_EQ(WSAAsyncSelect(server_, window_.hwnd(), kSocketMessage, FD_READ | FD_WRITE | FD_CLOSE),
              0);
    ASSERT_EQ(WSAAsyncSelect(client_, window_.hwnd(), kSocketMessage, FD_READ | FD_WRITE | FD_CLOSE),
              0);
    // A connected socket that can send says so once.
    ASSERT_TRUE(window_.WaitFor(client_, FD_WRITE));
    ASSERT_TRUE(window_.WaitFor(server_, FD_WRITE));
  }

  int SendText(SOCKET s, const std::string& text) {
    return send(s, text.data(), static_cast<int>(text.size()), 0);
  }
  // Reads at most `most` bytes and trims the string to what arrived. A failed receive gives an
  // empty string and records a test failure.
  std::string Receive(SOCKET s, int most) {
    std::string buffer(static_cast<size_t>(most), '\0');
    int got = recv(s, buffer.data(), most, 0);
    EXPECT_GE(got, 0) << WSAGetLastError();
    buffer.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return buffer;
  }
  // FIONREAD reports the bytes ready to read without consuming them.
  u_long Waiting(SOCKET s) {
    u_long count = 0;
    EXPECT_EQ(ioctlsocket(s, FIONREAD, &count), 0);
    return count;
  }

  NoticeWindow window_;
  SOCKET listener_ = INVALID_SOCKET;
  SOCKET client_ = INVALID_SOCKET;
  SOCKET server_ = INVALID_SOCKET;
};

TEST_F(AsyncPairTest, ReadIsReArmedByReceiveAndCloseComesAfterTheDataAreDrained) {
  ASSERT_NO_FATAL_FAILURE(Connect("127.0.0.41"));
  ASSERT_EQ(SendText(client_, "abc"), 3);
  ASSERT_TRUE(window_.WaitFor(server_, FD_READ));
  ASSERT_EQ(SendText(client_, "def"), 3);
  // Pumps messages until both sends have arrived, six bytes in all.
  ASSERT_TRUE(window_.PumpUntil([&] { return Waiting(server_) == 6; }));
  DispatchPendingMessages();
  // The second arrival is not notified until the application has received.
  EXPECT_EQ(window_.Count(server_, FD_READ), 1);

  // Taking 4 of the 6 bytes leaves "ef" behind, so the receive re-arms FD_READ and a second notice
  // follows.
  EXPECT_EQ(Receive(server_, 4), "abcd");
  ASSERT_TRUE(window_.WaitFor(server_, FD_READ, 2));  // data remain: notified again
  EXPECT_EQ(Receive(server_, 10), "ef");

  // Bytes that come while the notice is out, and are all taken by the receive that re-arms it,
  // leave nothing to tell.
  ASSERT_EQ(SendText(client_, "gh"), 2);
  // The third notice is out for "gh"; "ij" then arrives before anything is read.
  ASSERT_TRUE(window_.WaitFor(server_, FD_READ, 3));
  ASSERT_EQ(SendText(client_, "ij"), 2);
  ASSERT_TRUE(window_.PumpUntil([&] { return Waiting(server_) == 4; }));
  // This receive takes all four bytes, so although it re-arms the notice there is nothing left to
  // report and no notice follows.
  EXPECT_EQ(Receive(server_, 10), "ghij");
  ASSERT_EQ(SendText(client_, "k"), 1);
  // New data after that re-arm bring the fourth notice.
  ASSERT_TRUE(window_.WaitFor(server_, FD_READ, 4));
  EXPECT_EQ(Receive(server_, 10), "k");

  // The peer sends its last bytes and closes: the close is told only once they are read.
  ASSERT_EQ(SendText(client_, "xyz"), 3);
  ASSERT_EQ(shutdown(client_, SD_SEND), 0);
  // "xyz" plus the shutdown gives the fifth notice. Reading one byte leaves "yz", which brings the
  // sixth, while FD_CLOSE is held back.
  ASSERT_TRUE(window_.WaitFor(server_, FD_READ, 5));
  EXPECT_EQ(Receive(server_, 1), "x");
  ASSERT_TRUE(window_.WaitFor(server_, FD_READ, 6));
  EXPECT_EQ(window_.Count(server_, FD_CLOSE), 0);
  EXPECT_EQ(Receive(server_, 10), "yz");
  // Once the data are drained, the close is reported. The following receive returns 0, seen here
  // as an empty string.
  ASSERT_TRUE(window_.WaitFor(server_, FD_CLOSE));
  EXPECT_EQ(Receive(server_, 10), "");

  // One FD_READ for "gh" and "ij" together, none left over after them, one for "k".
  const std::vector<Notice> expected = {
      {server_, FD_WRITE, 0}, {server_, FD_READ, 0}, {server_, FD_READ, 0},
      {server_, FD_READ, 0},  {server_, FD_READ, 0}, {server_, FD_READ, 0},
      {server_, FD_READ, 0},  {server_, FD_CLOSE, 0}};
  EXPECT_EQ(window_.For(server_), expected);
  // After our own shutdown a send is refused as such, not as a reset.
  EXPECT_EQ(SendText(client_, "late"), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAESHUTDOWN);
}

TEST_F(AsyncPairTest, WriteIsPostedAgainOnlyAfterASendWouldBlock) {
  ASSERT_NO_FATAL_FAILURE(Connect("127.0.0.42"));
  // A small send buffer makes the socket fill after a few chunks.
  int small = 4096;
  ASSERT_EQ(setsockopt(client_, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<char*>(&small),
                       sizeof small),
            0);
  // Sends that go through do not bring FD_WRITE back.
  ASSERT_EQ(SendText(client_, "one"), 3);
  ASSERT_EQ(SendText(client_, "two"), 3);

  const std::string chunk(16384, 'q');
  // Starts at 6 to count "one" and "two".
  long sent = 6;
  int rc;
  while ((rc = SendText(client_, chunk)) > 0) sent += rc;
  ASSERT_EQ(rc, SOCKET_ERROR);
  ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  DispatchPendingMessages();
  // Still only the set-up FD_WRITE, because no send succeeded in bringing another.
  EXPECT_EQ(window_.Count(client_, FD_WRITE), 1);

  // The peer drains everything; the full socket then says it can send again, once.
  long received = 0;
  // Each pass drains whatever has arrived; recv on the non-blocking server fails when nothing is
  // left, ending the inner loop. The wait ends once every byte sent has been read and the second
  // FD_WRITE has come.
  ASSERT_TRUE(window_.PumpUntil([&] {
    char buffer[65536];
    int got;
    while ((got = recv(server_, buffer, sizeof buffer, 0)) > 0) received += got;
    return received == sent && window_.Count(client_, FD_WRITE) == 2;
  }));
  DispatchPendingMessages();
  // After dispatching everything, there must be no third FD_WRITE.
  EXPECT_EQ(window_.Count(client_, FD_WRITE), 2);
}

TEST_F(AsyncPairTest, ResetPeerIsToldAsCloseWithConnectionReset) {
  ASSERT_NO_FATAL_FAILURE(Connect("127.0.0.43"));
  // Linger on with a zero timeout makes closesocket abort the connection, so the peer sees a reset
  // rather than an orderly close.
  LINGER abort;
  abort.l_onoff = 1;
  abort.l_linger = 0;
  ASSERT_EQ(setsockopt(server_, SOL_SOCKET, SO_LINGER, reinterpret_cast<char*>(&abort),
                       sizeof abort),
            0);
  ASSERT_EQ(closesocket(server_), 0);
  Forget(server_);
  ASSERT_TRUE(window_.WaitFor(client_, FD_CLOSE));
  // The reset is reported as FD_CLOSE carrying WSAECONNRESET.
  EXPECT_EQ(window_.For(client_).back(), (Notice{client_, FD_CLOSE, WSAECONNRESET}));
  // Sending into a reset connection fails with the Windows number, and never raises SIGPIPE.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(SendText(client_, "after"), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
  }
}

TEST_F(AsyncPairTest, ClosingASocketDropsItsQueuedNotices) {
  ASSERT_NO_FATAL_FAILURE(Connect("127.0.0.44"));
  ASSERT_EQ(SendText(server_, "ping"), 4);
  // Wait until the notice is queued, without dispatching it.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLimitMs);
  for (;;) {
    MSG msg;
    if (PeekMessage(&msg, window_.hwnd(), kSocketMessage, kSocketMessage, PM_NOREMOVE) &&
        msg.wParam == client_) {
      break;
    }
    ASSERT_LT(std::chrono::steady_clock::now(), end);
    // Sleeps until input arrives or 100 ms pass, then checks again.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
  }
  ASSERT_EQ(closesocket(client_), 0);
  Forget(client_);
  // (The server may meanwhile hear of the close; nothing may be left for the closed socket.)
  MSG msg;
  // Removes every socket message left for the window; none may name the closed client.
  while (PeekMessage(&msg, window_.hwnd(), kSocketMessage, kSocketMessage, PM_REMOVE)) {
    EXPECT_NE(msg.wParam, client_);
  }
}

TEST_F(AsyncPairTest, NoticesReachTheOwnerWhetherItIsBusyOrWaiting) {
  ASSERT_NO_FATAL_FAILURE(Connect("127.0.0.46"));
  // An owner that never waits for input still finds the notice in its queue.
  ASSERT_EQ(SendText(server_, "ab"), 2);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLimitMs);
  MSG msg;
  // Only polls the queue and sleeps, never waits on it, to show the notice is queued even for an
  // owner that is not waiting.
  while (!PeekMessage(&msg, window_.hwnd(), kSocketMessage, kSocketMessage, PM_NOREMOVE)) {
    ASSERT_LT(std::chrono::steady_clock::now(), end);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(msg.wParam, client_);
  DispatchPendingMessages();
  // After dispatch exactly one FD_READ, for both bytes.
  EXPECT_EQ(window_.Count(client_, FD_READ), 1);

  // A receive on another thread re-arms the notice, before or while the owner waits: either way
  // the wait ends with it rather than at its limit.
  std::thread other([&] {
    char c = 0;
    EXPECT_EQ(recv(client_, &c, 1, 0), 1);
    EXPECT_EQ(c, 'a');
  });
  const DWORD rc = MsgWaitForMultipleObjects(0, nullptr, FALSE, kLimitMs, QS_ALLINPUT);
  other.join();
  // WAIT_OBJECT_0 means input arrived before the kLimitMs limit.
  EXPECT_EQ(rc, WAIT_OBJECT_0);
  ASSERT_TRUE(window_.WaitFor(client_, FD_READ, 2));
  EXPECT_EQ(Receive(client_, 10), "b");
}

TEST_F(WinsockSocketTest, RefusedConnectIsToldWithItsError) {
  // A bound socket that does not listen refuses calls, and holds the port while the test runs.
  SOCKET closed = Open(SOCK_STREAM);
  // Binds without listening, so a connection to this address is refused.
  SOCKADDR_IN address = BindAny(closed, "127.0.0.45");

  NoticeWindow window;
  SOCKET caller = Open(SOCK_STREAM);
  ASSERT_EQ(WSAAsyncSelect(caller, window.hwnd(), kSocketMessage, FD_CONNECT | FD_READ | FD_CLOSE),
            0);
  EXPECT_EQ(connect(caller, Sa(address), sizeof address), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  ASSERT_TRUE(window.WaitFor(caller, FD_CONNECT));
  // The only notice is FD_CONNECT carrying WSAECONNREFUSED.
  EXPECT_EQ(window.For(caller), (std::vector<Notice>{{caller, FD_CONNECT, WSAECONNREFUSED}}));

  // A blocking call says the same at once.
  SOCKET blocking = Open(SOCK_STREAM);
  // A socket never selected stays blocking and reports the refusal from connect itself.
  EXPECT_EQ(connect(blocking, Sa(address), sizeof address), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
}

}  // namespace
}  // namespace win::testing_sockets
