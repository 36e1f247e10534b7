// Access to Windows Sockets for the Winsock transports. The socket library is not linked: it is
// loaded by name on first use, so a machine without it still runs every other transport. Also the
// raising wrappers that turn a failed call into EzeWinsockException, and the text forms of TCP
// addresses (IPX text forms are in ipx_address.h).
//
// Everything except the first load runs on the thread that pumps the protocols' notify windows.
#pragma once

#include <cstdint>
#include <string>

#include "platform/sockets/winsock.h"
#include "zeclient/transport/ipx_address.h"

namespace ze {

using TzeSocket = win::SOCKET;
constexpr TzeSocket kNoSocket = win::INVALID_SOCKET;

// The readiness notification sent to a protocol's notify window (wParam socket, lParam event word).
constexpr win::UINT zewmSocketEvent = 0x13F1;

// The entry points, bound by name from the library "WSOCK32".
struct TzeWinsockEntryPoints {
  decltype(&win::accept) accept = nullptr;
  decltype(&win::bind) bind = nullptr;
  decltype(&win::closesocket) closesocket = nullptr;
  decltype(&win::connect) connect = nullptr;
  decltype(&win::getpeername) getpeername = nullptr;
  decltype(&win::getsockname) getsockname = nullptr;
  decltype(&win::getsockopt) getsockopt = nullptr;
  decltype(&win::htonl) htonl = nullptr;
  decltype(&win::htons) htons = nullptr;
  decltype(&win::inet_addr) inet_addr = nullptr;
  decltype(&win::inet_ntoa) inet_ntoa = nullptr;
  decltype(&win::ioctlsocket) ioctlsocket = nullptr;
  decltype(&win::listen) listen = nullptr;
  decltype(&win::ntohl) ntohl = nullptr;
  decltype(&win::ntohs) ntohs = nullptr;
  decltype(&win::recv) recv = nullptr;
  decltype(&win::recvfrom) recvfrom = nullptr;
  decltype(&win::select) select = nullptr;
  decltype(&win::send) send = nullptr;
  decltype(&win::sendto) sendto = nullptr;
  decltype(&win::setsockopt) setsockopt = nullptr;
  decltype(&win::shutdown) shutdown = nullptr;
  decltype(&win::socket) socket = nullptr;
  decltype(&win::gethostbyaddr) gethostbyaddr = nullptr;
  decltype(&win::gethostbyname) gethostbyname = nullptr;
  decltype(&win::gethostname) gethostname = nullptr;
  decltype(&win::getservbyport) getservbyport = nullptr;
  decltype(&win::getservbyname) getservbyname = nullptr;
  decltype(&win::getprotobynumber) getprotobynumber = nullptr;
  decltype(&win::getprotobyname) getprotobyname = nullptr;
  decltype(&win::WSAStartup) WSAStartup = nullptr;
  decltype(&win::WSACleanup) WSACleanup = nullptr;
  decltype(&win::WSASetLastError) WSASetLastError = nullptr;
  decltype(&win::WSAGetLastError) WSAGetLastError = nullptr;
  decltype(&win::WSAIsBlocking) WSAIsBlocking = nullptr;
  decltype(&win::WSAUnhookBlockingHook) WSAUnhookBlockingHook = nullptr;
  decltype(&win::WSASetBlockingHook) WSASetBlockingHook = nullptr;
  decltype(&win::WSACancelBlockingCall) WSACancelBlockingCall = nullptr;
  decltype(&win::WSAAsyncGetServByName) WSAAsyncGetServByName = nullptr;
  decltype(&win::WSAAsyncGetServByPort) WSAAsyncGetServByPort = nullptr;
  decltype(&win::WSAAsyncGetProtoByName) WSAAsyncGetProtoByName = nullptr;
  decltype(&win::WSAAsyncGetProtoByNumber) WSAAsyncGetProtoByNumber = nullptr;
  decltype(&win::WSAAsyncGetHostByName) WSAAsyncGetHostByName = nullptr;
  decltype(&win::WSAAsyncGetHostByAddr) WSAAsyncGetHostByAddr = nullptr;
  decltype(&win::WSACancelAsyncRequest) WSACancelAsyncRequest = nullptr;
  decltype(&win::WSAAsyncSelect) WSAAsyncSelect = nullptr;
};

// The first call loads the library, binds all 46 entry points and starts it (version 1.1); later
// calls give the remembered answer, with no second attempt after a failure.
bool LoadWinsock();
// Stops and frees the library when it was started or loaded; the next LoadWinsock tries afresh.
// Meant for the end of the program and for tests.
void UnloadWinsock();

// The bound entry points; valid only after LoadWinsock answered true.
const TzeWinsockEntryPoints& Ws();

// socket(); failure raises EzeWinsockException with the Winsock error.
TzeSocket WsSocket(int family, int type, int protocol);
// WSAAsyncSelect to zewmSocketEvent; failure raises.
void WsAsyncSelect(TzeSocket socket, win::HWND window, long eventMask);
void WsGetSockOpt(TzeSocket socket, int level, int option, int size, void* buffer);
void WsSetSockOpt(TzeSocket socket, int level, int option, int size, const void* buffer);
// -1 raises EzeWinsockException with the Winsock error unless it is 0 or WSAEWOULDBLOCK; any other
// result passes.
void CheckWinsockResult(int result);
// Shuts down both directions and closes; errors are ignored; kNoSocket does nothing.
void WsClose(TzeSocket socket);

inline uint16_t WsSelectEvent(win::LPARAM word) { return win::WSAGETSELECTEVENT(word); }
inline uint16_t WsSelectError(win::LPARAM word) { return win::WSAGETSELECTERROR(word); }

// IPv4 addresses are held in network byte order, as in an address structure.
std::string InAddrToText(uint32_t address);                     // cut to 31 characters
bool TextToInAddr(const std::string& text, uint32_t& address);  // false for INADDR_NONE
// Host name look-up: the official name (31) and the first address.
bool LookupHost(const std::string& text, std::string& officialName, uint32_t& address);
// This machine's host name (31) and the first address the name resolves to.
bool GetLocalTcpAddr(std::string& hostName, uint32_t& address);
// This machine's IPX net and node numbers, as the first adapter reports them (IPX_ADDRESS on a
// datagram socket bound to any address). Failures raise EzeWinsockException.
TzeIpxAddress GetLocalIpxAddr();

}  // namespace ze
