// Windows Sockets 1.1 over BSD sockets: the entry points, structures, option values and error
// numbers of the Windows interface, with asynchronous-select notifications delivered as window
// messages (platform/messages).
//
// The entry points are meant to be reached the way the library reaches them: LoadLibrary("WSOCK32")
// and GetProcAddress by name (platform/kernel/library.h); including this header makes that library
// available in the process. They can also be called directly as win::socket, win::connect, ... The
// type of an entry point is decltype(&win::connect).
//
// Numbers are Windows numbers throughout: option levels and names, ioctl commands, flags, address
// families and error codes (WSAGetLastError) are mapped to and from the host's own. Structures
// have the Windows field order and are converted field by field, never by casting host structures.
//
// The host's socket headers define many of the same names as macros: do not include
// <sys/socket.h>, <netinet/in.h>, <arpa/inet.h>, <netdb.h> or <sys/ioctl.h> in a file that
// includes this one.
//
// Asynchronous select: WSAAsyncSelect makes the socket non-blocking. A socket selected to a window
// of this process is watched in the wait set of the window's thread (platform/messages): the
// thread sleeps on it in its waits (MsgWaitForMultipleObjects, and so GetMessage) and posts the
// notifications to itself, in order, whenever it looks at the set (its waits, at least once a
// millisecond when it looks at its queue, and its GUI loop, which watches the set). A socket
// selected to a window of another process is watched by one process-wide I/O thread, which posts
// the notifications. The re-arming rules are those of Winsock:
//   FD_READ     posted when data are waiting; re-armed by the next recv/recvfrom
//   FD_ACCEPT   posted when a connection is waiting; re-armed by the next accept
//   FD_WRITE    posted once the socket can send (after the connect, or at once); posted again only
//               after a send/sendto has failed with WSAEWOULDBLOCK, or has taken only part of what
//               it was given (the socket is full), and the socket can send again
//   FD_CONNECT  posted once when a connect ends, with its error code (0 on success)
//   FD_CLOSE    posted once, after the peer has closed and every byte has been read (error 0), or
//               at once when the connection was reset (WSAECONNRESET) or aborted
// A socket made by accept inherits the listening socket's selection. Notifications already queued
// for a socket are removed when it is closed, so a reused socket number never gets stale ones.
//
// Address families go through one conversion (sockaddr.cpp). AF_INET is the host's own; AF_IPX
// (SPX streams and IPX datagrams) is emulated over loopback TCP and UDP, one node per process:
// see ipx_emulation.h for the node setting, the socket numbers and how a broadcast travels.
#pragma once

#include <cstdint>

#include "platform/kernel/library.h"
#include "platform/kernel/types.h"
#include "platform/messages/messages.h"

// glibc may define the byte-order functions as macros.
#ifdef htonl
#undef htonl
#endif
#ifdef htons
#undef htons
#endif
#ifdef ntohl
#undef ntohl
#endif
#ifdef ntohs
#undef ntohs
#endif

namespace win {

using u_char = uint8_t;
using u_short = uint16_t;
using u_int = uint32_t;
using u_long = uint32_t;
using SOCKET = uintptr_t;

constexpr SOCKET INVALID_SOCKET = ~static_cast<SOCKET>(0);
constexpr int SOCKET_ERROR = -1;

// Address families and protocols.
constexpr int AF_UNSPEC = 0;
constexpr int AF_INET = 2;
constexpr int AF_IPX = 6;
constexpr int PF_INET = AF_INET;
constexpr int PF_IPX = AF_IPX;
constexpr int SOCK_STREAM = 1;
constexpr int SOCK_DGRAM = 2;
constexpr int SOCK_RAW = 3;
constexpr int IPPROTO_IP = 0;
constexpr int IPPROTO_TCP = 6;
constexpr int IPPROTO_UDP = 17;
constexpr int NSPROTO_IPX = 1000;
constexpr int NSPROTO_SPX = 1256;
constexpr int NSPROTO_SPXII = 1257;

constexpr u_long INADDR_ANY = 0x00000000;
constexpr u_long INADDR_LOOPBACK = 0x7F000001;
constexpr u_long INADDR_BROADCAST = 0xFFFFFFFF;
constexpr u_long INADDR_NONE = 0xFFFFFFFF;

// Socket options (level SOL_SOCKET unless said).
constexpr int SOL_SOCKET = 0xFFFF;
constexpr int SO_DEBUG = 0x0001;
constexpr int SO_ACCEPTCONN = 0x0002;
constexpr int SO_REUSEADDR = 0x0004;
constexpr int SO_KEEPALIVE = 0x0008;
constexpr int SO_DONTROUTE = 0x0010;
constexpr int SO_BROADCAST = 0x0020;
constexpr int SO_USELOOPBACK = 0x0040;
constexpr int SO_LINGER = 0x0080;
constexpr int SO_OOBINLINE = 0x0100;
constexpr int SO_DONTLINGER = static_cast<int>(~0x0080u);
constexpr int SO_SNDBUF = 0x1001;
constexpr int SO_RCVBUF = 0x1002;
constexpr int SO_SNDLOWAT = 0x1003;
constexpr int SO_RCVLOWAT = 0x1004;
constexpr int SO_SNDTIMEO = 0x1005;
constexpr int SO_RCVTIMEO = 0x1006;
constexpr int SO_ERROR = 0x1007;
constexpr int SO_TYPE = 0x1008;
constexpr int TCP_NODELAY = 0x0001;  // level IPPROTO_TCP
// Our own extension, level IPPROTO_TCP, stream sockets, set only: a nonzero value acknowledges
// every receive at once instead of after the host's delayed-acknowledgement wait (Linux turns
// quick acknowledgements off again by itself, so each recv arms them anew). A peer that keeps
// Nagle's rule then never waits on us between the packets of a long message.
constexpr int ZE_TCP_QUICKACK = 0x7A51;
// The same once: what has arrived is acknowledged now (a receiver that knows its peer holds back
// the rest of a message until then), with no change to later receives.
constexpr int ZE_TCP_ACK_NOW = 0x7A52;
constexpr int IPX_ADDRESS = 0x4007;  // level NSPROTO_IPX

// ioctlsocket commands.
constexpr LONG FIONREAD = 0x4004667F;
constexpr LONG FIONBIO = static_cast<LONG>(0x8004667Eu);
constexpr LONG SIOCATMARK = 0x40047307;  // not served: ioctlsocket answers WSAEINVAL

// send/recv flags.
constexpr int MSG_OOB = 0x1;
constexpr int MSG_PEEK = 0x2;
constexpr int MSG_DONTROUTE = 0x4;

// shutdown directions.
constexpr int SD_RECEIVE = 0;
constexpr int SD_SEND = 1;
constexpr int SD_BOTH = 2;

constexpr int SOMAXCONN = 5;

// WSAAsyncSelect events.
constexpr LONG FD_READ = 0x01;
constexpr LONG FD_WRITE = 0x02;
constexpr LONG FD_OOB = 0x04;
constexpr LONG FD_ACCEPT = 0x08;
constexpr LONG FD_CONNECT = 0x10;
constexpr LONG FD_CLOSE = 0x20;

// The notification's lParam: event in the low word, error code in the high word.
constexpr WORD WSAGETSELECTEVENT(LPARAM lParam) { return static_cast<WORD>(lParam & 0xFFFF); }
constexpr WORD WSAGETSELECTERROR(LPARAM lParam) {
  return static_cast<WORD>((static_cast<uint32_t>(lParam) >> 16) & 0xFFFF);
}
constexpr LPARAM WSAMAKESELECTREPLY(WORD event, WORD error) {
  return static_cast<LPARAM>(static_cast<uint32_t>(event) | (static_cast<uint32_t>(error) << 16));
}

// Error numbers.
constexpr int WSABASEERR = 10000;
constexpr int WSAEINTR = 10004;
constexpr int WSAEBADF = 10009;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAEALREADY = 10037;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEDESTADDRREQ = 10039;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEPROTOTYPE = 10041;
constexpr int WSAENOPROTOOPT = 10042;
constexpr int WSAEPROTONOSUPPORT = 10043;
constexpr int WSAESOCKTNOSUPPORT = 10044;
constexpr int WSAEOPNOTSUPP = 10045;
constexpr int WSAEPFNOSUPPORT = 10046;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAENETRESET = 10052;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAEISCONN = 10056;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAESHUTDOWN = 10058;
constexpr int WSAETOOMANYREFS = 10059;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAELOOP = 10062;
constexpr int WSAENAMETOOLONG = 10063;
constexpr int WSAEHOSTDOWN = 10064;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSASYSNOTREADY = 10091;
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSATRY_AGAIN = 11002;
constexpr int WSANO_RECOVERY = 11003;
constexpr int WSANO_DATA = 11004;

// --- Structures (Windows field order) ----------------------------------------------------------

struct IN_ADDR {
  u_long S_addr = 0;  // network byte order
};

struct SOCKADDR {
  u_short sa_family = 0;
  char sa_data[14] = {};
};

struct SOCKADDR_IN {  // 16 bytes
  short sin_family = 0;
  u_short sin_port = 0;  // network byte order
  IN_ADDR sin_addr;
  char sin_zero[8] = {};
};

struct SOCKADDR_IPX {  // 14 bytes
  short sa_family = 0;
  char sa_netnum[4] = {};
  char sa_nodenum[6] = {};
  u_short sa_socket = 0;  // network byte order
};

struct IPX_ADDRESS_DATA {  // 24 bytes
  int adapternum = 0;
  u_char netnum[4] = {};
  u_char nodenum[6] = {};
  u_char wan = 0;
  u_char status = 0;
  int maxpkt = 0;
  u_long linkspeed = 0;
};

struct LINGER {
  u_short l_onoff = 0;
  u_short l_linger = 0;
};

// Winsock's select sets are arrays of sockets, not bit masks.
constexpr u_int kWinsockFdSetSize = 64;
struct fd_set {
  u_int fd_count = 0;
  SOCKET fd_array[kWinsockFdSetSize] = {};
};

struct timeval {
  LONG tv_sec = 0;
  LONG tv_usec = 0;
};

// Results of the database functions live in storage of the calling thread until its next call of
// the same kind, as in Winsock.
struct HOSTENT {
  char* h_name = nullptr;
  char** h_aliases = nullptr;
  short h_addrtype = 0;
  short h_length = 0;
  char** h_addr_list = nullptr;  // addresses in network byte order, h_length bytes each
};

struct SERVENT {
  char* s_name = nullptr;
  char** s_aliases = nullptr;
  short s_port = 0;  // network byte order
  char* s_proto = nullptr;
};

struct PROTOENT {
  char* p_name = nullptr;
  char** p_aliases = nullptr;
  short p_proto = 0;
};

constexpr int WSADESCRIPTION_LEN = 256;
constexpr int WSASYS_STATUS_LEN = 128;

struct WSADATA {
  WORD wVersion = 0;
  WORD wHighVersion = 0;
  char szDescription[WSADESCRIPTION_LEN + 1] = {};
  char szSystemStatus[WSASYS_STATUS_LEN + 1] = {};
  u_short iMaxSockets = 0;
  u_short iMaxUdpDg = 0;
  char* lpVendorInfo = nullptr;
};

// --- Entry points ------------------------------------------------------------------------------

SOCKET accept(SOCKET s, SOCKADDR* addr, int* addrlen);
int bind(SOCKET s, const SOCKADDR* name, int namelen);
int closesocket(SOCKET s);
int connect(SOCKET s, const SOCKADDR* name, int namelen);
int getpeername(SOCKET s, SOCKADDR* name, int* namelen);
int getsockname(SOCKET s, SOCKADDR* name, int* namelen);
int getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen);
u_long htonl(u_long hostlong);
u_short htons(u_short hostshort);
u_long inet_addr(const char* cp);
char* inet_ntoa(IN_ADDR in);
int ioctlsocket(SOCKET s, LONG cmd, u_long* argp);
int listen(SOCKET s, int backlog);
u_long ntohl(u_long netlong);
u_short ntohs(u_short netshort);
int recv(SOCKET s, char* buf, int len, int flags);
int recvfrom(SOCKET s, char* buf, int len, int flags, SOCKADDR* from, int* fromlen);
int select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds,
           const timeval* timeout);
int send(SOCKET s, const char* buf, int len, int flags);
int sendto(SOCKET s, const char* buf, int len, int flags, const SOCKADDR* to, int tolen);
int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen);
int shutdown(SOCKET s, int how);
SOCKET socket(int af, int type, int protocol);
HOSTENT* gethostbyaddr(const char* addr, int len, int type);
HOSTENT* gethostbyname(const char* name);
int gethostname(char* name, int namelen);
SERVENT* getservbyport(int port, const char* proto);
SERVENT* getservbyname(const char* name, const char* proto);
PROTOENT* getprotobynumber(int number);
PROTOENT* getprotobyname(const char* name);
int WSAStartup(WORD versionRequested, WSADATA* data);
int WSACleanup();
void WSASetLastError(int error);
int WSAGetLastError();
BOOL WSAIsBlocking();
int WSAUnhookBlockingHook();
FARPROC WSASetBlockingHook(FARPROC blockFunc);
int WSACancelBlockingCall();
HANDLE WSAAsyncGetServByName(HWND hwnd, u_int msg, const char* name, const char* proto, char* buf,
                             int buflen);
HANDLE WSAAsyncGetServByPort(HWND hwnd, u_int msg, int port, const char* proto, char* buf,
                             int buflen);
HANDLE WSAAsyncGetProtoByName(HWND hwnd, u_int msg, const char* name, char* buf, int buflen);
HANDLE WSAAsyncGetProtoByNumber(HWND hwnd, u_int msg, int number, char* buf, int buflen);
HANDLE WSAAsyncGetHostByName(HWND hwnd, u_int msg, const char* name, char* buf, int buflen);
HANDLE WSAAsyncGetHostByAddr(HWND hwnd, u_int msg, const char* addr, int len, int type, char* buf,
                             int buflen);
int WSACancelAsyncRequest(HANDLE asyncTaskHandle);
int WSAAsyncSelect(SOCKET s, HWND hwnd, u_int msg, LONG event);

// --- The library and its test switches ---------------------------------------------------------

// The library name the entry points are registered under.
constexpr const char* kWinsockLibraryName = "WSOCK32.DLL";

// Registers the entry points under kWinsockLibraryName (done once per process by including this
// header; calling it again is harmless).
bool RegisterWinsockLibrary();
inline const bool kWinsockLibraryRegistered = RegisterWinsockLibrary();

// While one of these lives, WSAStartup answers WSASYSNOTREADY, as on a machine whose network is not
// ready. The environment variable ZE_WINSOCK_STARTUP_FAILS=1 does the same for a whole process. To
// make the library itself missing, use win::ScopedMissingLibrary("WSOCK32").
class ScopedWinsockStartupFailure {
 public:
  ScopedWinsockStartupFailure();
  ~ScopedWinsockStartupFailure();
  ScopedWinsockStartupFailure(const ScopedWinsockStartupFailure&) = delete;
  ScopedWinsockStartupFailure& operator=(const ScopedWinsockStartupFailure&) = delete;
};

}  // namespace win
