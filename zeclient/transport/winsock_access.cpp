/*
 * Loads WSOCK32 at run time, binds its entry points into one process-wide table, and wraps the
 * calls so that a failure becomes an EzeWinsockException built from WSAGetLastError. All state
 * lives in a single function-local WinsockState. LoadWinsock must have succeeded before Ws() or
 * any wrapper is used, because otherwise the table holds no bound entry points. A load is tried
 * once, and its result is remembered until UnloadWinsock resets everything so that the next
 * LoadWinsock tries again. The address helpers convert between dotted text and network-order
 * 32-bit values, and host lookups keep only the first address a name resolves to.
 */
#include "zeclient/transport/winsock_access.h"

#include <cstring>
#include <mutex>

#include "platform/kernel/library.h"
#include "zeclient/base/exceptions.h"

namespace ze {
namespace {

// Longest name kept, in characters; it cuts both the text Winsock returns and the text passed to
// inet_addr.
constexpr size_t kNameMax = 31;

// tried marks that an attempt was made, even a failed one; available is set only when every entry
// point bound and WSAStartup returned 0; started records that WSAStartup succeeded, so WSACleanup
// is paired only with a successful start.
struct WinsockState {
  std::mutex firstLoad;  // guards the first load only
  bool tried = false;
  bool available = false;
  bool started = false;
  win::HMODULE library = 0;
  TzeWinsockEntryPoints api;
};

// Built on first use; the language makes that first construction thread-safe.
WinsockState& State() {
  static WinsockState state;
  return state;
}

// Leaves slot untouched when the library lacks the name, so a missing entry point keeps whatever
// value the table already held.
template <class F>
bool Bind(win::HMODULE library, const char* name, F& slot) {
  win::FARPROC proc = win::GetProcAddress(library, name);
  if (!proc) return false;
  slot = reinterpret_cast<F>(proc);
  return true;
}

// Binds every entry point, in the library's documented order; false at the first one missing.
bool BindAll(win::HMODULE m, TzeWinsockEntryPoints& a) {
  // The && chain stops at the first missing name, so entries after it stay unbound, and the load
  // reports failure.
  return Bind(m, "accept", a.accept) && Bind(m, "bind", a.bind) &&
         Bind(m, "closesocket", a.closesocket) && Bind(m, "connect", a.connect) &&
         Bind(m, "getpeername", a.getpeername) && Bind(m, "getsockname", a.getsockname) &&
         Bind(m, "getsockopt", a.getsockopt) && Bind(m, "htonl", a.htonl) &&
         Bind(m, "htons", a.htons) && Bind(m, "inet_addr", a.inet_addr) &&
         Bind(m, "inet_ntoa", a.inet_ntoa) && Bind(m, "ioctlsocket", a.ioctlsocket) &&
         Bind(m, "listen", a.listen) && Bind(m, "ntohl", a.ntohl) && Bind(m, "ntohs", a.ntohs) &&
         Bind(m, "recv", a.recv) && Bind(m, "recvfrom", a.recvfrom) &&
         Bind(m, "select", a.select) && Bind(m, "send", a.send) && Bind(m, "sendto", a.sendto) &&
         Bind(m, "setsockopt", a.setsockopt) && Bind(m, "shutdown", a.shutdown) &&
         Bind(m, "socket", a.socket) && Bind(m, "gethostbyaddr", a.gethostbyaddr) &&
         Bind(m, "gethostbyname", a.gethostbyname) && Bind(m, "gethostname", a.gethostname) &&
         Bind(m, "getservbyport", a.getservbyport) && Bind(m, "getservbyname", a.getservbyname) &&
         Bind(m, "getprotobynumber", a.getprotobynumber) &&
         Bind(m, "getprotobyname", a.getprotobyname) && Bind(m, "WSAStartup", a.WSAStartup) &&
         Bind(m, "WSACleanup", a.WSACleanup) && Bind(m, "WSASetLastError", a.WSASetLastError) &&
         Bind(m, "WSAGetLastError", a.WSAGetLastError) &&
         Bind(m, "WSAIsBlocking", a.WSAIsBlocking) &&
         Bind(m, "WSAUnhookBlockingHook", a.WSAUnhookBlockingHook) &&
         Bind(m, "WSASetBlockingHook", a.WSASetBlockingHook) &&
         Bind(m, "WSACancelBlockingCall", a.WSACancelBlockingCall) &&
         Bind(m, "WSAAsyncGetServByName", a.WSAAsyncGetServByName) &&
         Bind(m, "WSAAsyncGetServByPort", a.WSAAsyncGetServByPort) &&
         Bind(m, "WSAAsyncGetProtoByName", a.WSAAsyncGetProtoByName) &&
         Bind(m, "WSAAsyncGetProtoByNumber", a.WSAAsyncGetProtoByNumber) &&
         Bind(m, "WSAAsyncGetHostByName", a.WSAAsyncGetHostByName) &&
         Bind(m, "WSAAsyncGetHostByAddr", a.WSAAsyncGetHostByAddr) &&
         Bind(m, "WSACancelAsyncRequest", a.WSACancelAsyncRequest) &&
         Bind(m, "WSAAsyncSelect", a.WSAAsyncSelect);
}

[[noreturn]] void RaiseLastError() { throw EzeWinsockException::CreateWS(Ws().WSAGetLastError()); }

// A null pointer gives an empty string; strnlen reads at most 31 characters, even when no
// terminator falls within them.
std::string CutName(const char* text) {
  if (!text) return std::string();
  return std::string(text, strnlen(text, kNameMax));
}

}  // namespace

bool LoadWinsock() {
  WinsockState& s = State();
  // The mutex is held for the whole load, so concurrent first callers wait and then all see the
  // same result.
  std::lock_guard<std::mutex> guard(s.firstLoad);
  if (s.tried) return s.available;
  // Set before anything can fail, so a failed load is not retried until UnloadWinsock clears it.
  s.tried = true;
  s.library = win::LoadLibrary("WSOCK32");
  if (s.library == 0) return false;
  // A missing entry point leaves the library loaded until UnloadWinsock.
  if (!BindAll(s.library, s.api)) return false;
  win::WSADATA data;
  // A nonzero result leaves available and started false, while the library stays loaded.
  if (s.api.WSAStartup(0x0101, &data) == 0) {
    s.started = true;
    s.available = true;
  }
  return s.available;
}

void UnloadWinsock() {
  WinsockState& s = State();
  std::lock_guard<std::mutex> guard(s.firstLoad);
  // WSACleanup runs only after a successful start and only when its pointer was bound.
  if (s.started && s.api.WSACleanup) s.api.WSACleanup();
  if (s.library != 0) win::FreeLibrary(s.library);
  s.started = false;
  s.available = false;
  // Clearing tried is what lets a later LoadWinsock run the whole load again.
  s.tried = false;
  s.library = 0;
  s.api = TzeWinsockEntryPoints();
}

const TzeWinsockEntryPoints& Ws() { return State().api; }

TzeSocket WsSocket(int family, int type, int protocol) {
  const TzeSocket s = Ws().socket(family, type, protocol);
  // The failure code is read at once, before any other Winsock call can replace it.
  if (s == kNoSocket) RaiseLastError();
  return s;
}

void WsAsyncSelect(TzeSocket socket, win::HWND window, long eventMask) {
  // Socket events for the chosen mask arrive at window as zewmSocketEvent messages.
  if (Ws().WSAAsyncSelect(socket, window, zewmSocketEvent, static_cast<win::LONG>(eventMask)) ==
      win::SOCKET_ERROR)
    RaiseLastError();
}

void WsGetSockOpt(TzeSocket socket, int level, int option, int size, void* buffer) {
  // The length Winsock writes back is not passed on to the caller.
  int length = size;
  if (Ws().getsockopt(socket, level, option, static_cast<char*>(buffer), &length) ==
      win::SOCKET_ERROR)
    RaiseLastError();
}

void WsSetSockOpt(TzeSocket socket, int level, int option, int size, const void* buffer) {
  if (Ws().setsockopt(socket, level, option, static_cast<const char*>(buffer), size) ==
      win::SOCKET_ERROR)
    RaiseLastError();
}

void CheckWinsockResult(int result) {
  if (result != win::SOCKET_ERROR) return;
  const int code = Ws().WSAGetLastError();
  // A zero code or WSAEWOULDBLOCK counts as success, so a non-blocking operation that would block
  // returns quietly instead of raising.
  if (code == 0 || code == win::WSAEWOULDBLOCK) return;
  throw EzeWinsockException::CreateWS(code);
}

void WsClose(TzeSocket socket) {
  // Does nothing for kNoSocket; the results of shutdown and closesocket are ignored.
  if (socket == kNoSocket) return;
  Ws().shutdown(socket, win::SD_BOTH);
  Ws().closesocket(socket);
}

std::string InAddrToText(uint32_t address) {
  win::IN_ADDR in;
  // The value is taken as already in network order, the same order TextToInAddr and LookupHost
  // produce.
  in.S_addr = address;
  return CutName(Ws().inet_ntoa(in));
}

bool TextToInAddr(const std::string& text, uint32_t& address) {
  const std::string cut = text.substr(0, kNameMax);
  const win::u_long value = Ws().inet_addr(cut.c_str());
  if (value == win::INADDR_NONE) return false;
  address = value;
  return true;
}

namespace {

bool FirstAddressOf(const win::HOSTENT* host, std::string& officialName, uint32_t& address) {
  // Needs a host, a first list entry and an address length of at least 4; any further addresses
  // are ignored.
  if (!host || !host->h_addr_list || !host->h_addr_list[0] || host->h_length < 4) return false;
  officialName = CutName(host->h_name);
  const auto* bytes = reinterpret_cast<const uint8_t*>(host->h_addr_list[0]);
  // The address is in network order: keep its bytes as they stand.
  std::memcpy(&address, bytes, 4);
  return true;
}

}  // namespace

bool LookupHost(const std::string& text, std::string& officialName, uint32_t& address) {
  return FirstAddressOf(Ws().gethostbyname(text.c_str()), officialName, address);
}

bool GetLocalTcpAddr(std::string& hostName, uint32_t& address) {
  char name[256] = {};
  // The buffer is zeroed and its last byte forced to a terminator, because gethostname may fill it
  // completely.
  if (Ws().gethostname(name, sizeof name) != 0) return false;
  name[sizeof name - 1] = '\0';
  std::string official;
  // The official name is not used; hostName is the machine's own name, cut to 31 characters.
  if (!FirstAddressOf(Ws().gethostbyname(name), official, address)) return false;
  hostName = CutName(name);
  return true;
}

TzeIpxAddress GetLocalIpxAddr() {
  // IPX_ADDRESS_DATA: adapter number (i32) at 0, net number at 4, node number at 8; 24 bytes.
  constexpr size_t kAddressDataSize = 24;
  constexpr size_t kNetOffset = 4;
  constexpr size_t kNodeOffset = 8;
  const TzeSocket socket = WsSocket(win::AF_IPX, win::SOCK_DGRAM, win::NSPROTO_IPX);
  TzeIpxAddress address;
  // The socket is closed on any exception before it is rethrown, and on the normal path after the
  // copy.
  try {
    win::SOCKADDR_IPX any;
    any.sa_family = win::AF_IPX;
    // The result does not matter: the adapter's address is known bound or not.
    Ws().bind(socket, reinterpret_cast<const win::SOCKADDR*>(&any), 14);
    uint8_t data[kAddressDataSize] = {};  // adapter 0
    WsGetSockOpt(socket, win::NSPROTO_IPX, win::IPX_ADDRESS, sizeof data, data);
    std::memcpy(address.net.data(), data + kNetOffset, address.net.size());
    std::memcpy(address.node.data(), data + kNodeOffset, address.node.size());
  } catch (...) {
    WsClose(socket);
    throw;
  }
  WsClose(socket);
  return address;
}

}  // namespace ze
