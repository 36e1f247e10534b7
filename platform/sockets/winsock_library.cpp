// Start-up, the error number, the blocking-hook and asynchronous look-up entry points, and the
// library table that LoadLibrary("WSOCK32") finds.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/kernel/library.h"
#include "platform/sockets/socket_table.h"
#include "platform/sockets/winsock.h"

namespace win {
namespace {

// Both version fields of WSADATA report this value. A caller asking for 2.2 (0x0202) gets 0x0101
// back and must judge for itself whether that suffices.
constexpr WORD kSupportedVersion = 0x0101;  // 1.1: low byte major, high byte minor

// Counts WSAStartup calls not yet balanced by WSACleanup. Started() and so every database function
// treat any positive count as initialised.
std::atomic<int> g_startups{0};
// Raised and lowered by ScopedWinsockStartupFailure. While positive, every WSAStartup fails
// whatever the environment says.
std::atomic<int> g_forcedStartupFailures{0};
// Each thread keeps its own error number, so a failure on one thread does not change what
// WSAGetLastError returns on another.
thread_local int t_lastError = 0;

// Failure is forced either by a live scoped failure or by the variable being set to anything other
// than empty or "0". For example, "1" forces it and "0" does not.
bool StartupFailureWanted() {
  if (g_forcedStartupFailures.load() > 0) return true;
  const char* value = std::getenv("ZE_WINSOCK_STARTUP_FAILS");
  return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

// Shared by all six WSAAsyncGet entries: no request is started, so the null handle and
// WSAEOPNOTSUPP are the whole answer.
HANDLE AsyncLookupRefused() {
  // Asynchronous look-ups are not offered; callers use the blocking database functions.
  WSASetLastError(WSAEOPNOTSUPP);
  return nullptr;
}

// Erases a function's type so one table can hold every entry point. Whoever fetches an entry must
// cast it back to its exact signature before calling, as the library test does with decltype.
template <typename F>
FARPROC Entry(F* function) {
  return reinterpret_cast<FARPROC>(function);
}

}  // namespace

namespace wsock {
bool Started() { return g_startups.load() > 0; }
}  // namespace wsock

// The checks run in a fixed order: a forced failure wins even over a null pointer, then the
// pointer is checked, then the version. The low byte is the major version, so 0x0101 is 1.1,
// 0x0001 is 1.0 and refused, and 0x0202 is 2.2 and accepted.
int WSAStartup(WORD versionRequested, WSADATA* data) {
  if (StartupFailureWanted()) return WSASYSNOTREADY;
  if (data == nullptr) return WSAEFAULT;
  const int major = versionRequested & 0xFF;
  const int minor = (versionRequested >> 8) & 0xFF;
  // Versions below 1.1 are not served; anything above is answered with 1.1 for the caller to check.
  if (major < 1 || (major == 1 && minor < 1)) return WSAVERNOTSUPPORTED;
  *data = WSADATA();
  data->wVersion = kSupportedVersion;
  data->wHighVersion = kSupportedVersion;
  std::strncpy(data->szDescription, "Windows Sockets 1.1 over BSD sockets", WSADESCRIPTION_LEN);
  std::strncpy(data->szSystemStatus, "Running", WSASYS_STATUS_LEN);
  data->iMaxSockets = 0x7FFF;
  data->iMaxUdpDg = 65467;
  // The count rises only on success, so a refused start-up needs no matching WSACleanup.
  ++g_startups;
  return 0;
}

// Lowers the count only while it is positive; compare_exchange_weak reloads current when another
// thread changed it, and the loop retries. If the count was already zero, it stays zero and the
// call fails with WSANOTINITIALISED, so extra cleanups cannot drive it negative.
int WSACleanup() {
  int current = g_startups.load();
  while (current > 0 && !g_startups.compare_exchange_weak(current, current - 1)) {
  }
  if (current <= 0) {
    WSASetLastError(WSANOTINITIALISED);
    return SOCKET_ERROR;
  }
  return 0;
}

void WSASetLastError(int error) { t_lastError = error; }
int WSAGetLastError() { return t_lastError; }

// Sockets here never block the caller inside a hook, so there is nothing to hook or cancel.
BOOL WSAIsBlocking() { return FALSE; }
int WSAUnhookBlockingHook() { return 0; }
FARPROC WSASetBlockingHook(FARPROC) { return nullptr; }
// No call ever blocks here, so there is never anything to cancel and the request is reported as
// invalid.
int WSACancelBlockingCall() {
  WSASetLastError(WSAEINVAL);
  return SOCKET_ERROR;
}

HANDLE WSAAsyncGetServByName(HWND, u_int, const char*, const char*, char*, int) {
  return AsyncLookupRefused();
}
HANDLE WSAAsyncGetServByPort(HWND, u_int, int, const char*, char*, int) {
  return AsyncLookupRefused();
}
HANDLE WSAAsyncGetProtoByName(HWND, u_int, const char*, char*, int) {
  return AsyncLookupRefused();
}
HANDLE WSAAsyncGetProtoByNumber(HWND, u_int, int, char*, int) { return AsyncLookupRefused(); }
HANDLE WSAAsyncGetHostByName(HWND, u_int, const char*, char*, int) {
  return AsyncLookupRefused();
}
HANDLE WSAAsyncGetHostByAddr(HWND, u_int, const char*, int, int, char*, int) {
  return AsyncLookupRefused();
}
// No request handle is ever issued, so any handle given here is invalid.
int WSACancelAsyncRequest(HANDLE) {
  WSASetLastError(WSAEINVAL);
  return SOCKET_ERROR;
}

// Each live object adds one to the counter, so nested objects keep start-up failing until the last
// one is destroyed.
ScopedWinsockStartupFailure::ScopedWinsockStartupFailure() { ++g_forcedStartupFailures; }
ScopedWinsockStartupFailure::~ScopedWinsockStartupFailure() { --g_forcedStartupFailures; }

// The function-local static registers the table once, on the first call; later calls return that
// first result without registering again. The table's order matches the order the library test
// lists, 46 names in all.
bool RegisterWinsockLibrary() {
  static const bool registered = RegisterLibrary(
      kWinsockLibraryName,
      {
          {"accept", Entry(&accept)},
          {"bind", Entry(&bind)},
          {"closesocket", Entry(&closesocket)},
          {"connect", Entry(&connect)},
          {"getpeername", Entry(&getpeername)},
          {"getsockname", Entry(&getsockname)},
          {"getsockopt", Entry(&getsockopt)},
          {"htonl", Entry(&htonl)},
          {"htons", Entry(&htons)},
          {"inet_addr", Entry(&inet_addr)},
          {"inet_ntoa", Entry(&inet_ntoa)},
          {"ioctlsocket", Entry(&ioctlsocket)},
          {"listen", Entry(&listen)},
          {"ntohl", Entry(&ntohl)},
          {"ntohs", Entry(&ntohs)},
          {"recv", Entry(&recv)},
          {"recvfrom", Entry(&recvfrom)},
          {"select", Entry(&select)},
          {"send", Entry(&send)},
          {"sendto", Entry(&sendto)},
          {"setsockopt", Entry(&setsockopt)},
          {"shutdown", Entry(&shutdown)},
          {"socket", Entry(&socket)},
          {"gethostbyaddr", Entry(&gethostbyaddr)},
          {"gethostbyname", Entry(&gethostbyname)},
          {"gethostname", Entry(&gethostname)},
          {"getservbyport", Entry(&getservbyport)},
          {"getservbyname", Entry(&getservbyname)},
          {"getprotobynumber", Entry(&getprotobynumber)},
          {"getprotobyname", Entry(&getprotobyname)},
          {"WSAStartup", Entry(&WSAStartup)},
          {"WSACleanup", Entry(&WSACleanup)},
          {"WSASetLastError", Entry(&WSASetLastError)},
          {"WSAGetLastError", Entry(&WSAGetLastError)},
          {"WSAIsBlocking", Entry(&WSAIsBlocking)},
          {"WSAUnhookBlockingHook", Entry(&WSAUnhookBlockingHook)},
          {"WSASetBlockingHook", Entry(&WSASetBlockingHook)},
          {"WSACancelBlockingCall", Entry(&WSACancelBlockingCall)},
          {"WSAAsyncGetServByName", Entry(&WSAAsyncGetServByName)},
          {"WSAAsyncGetServByPort", Entry(&WSAAsyncGetServByPort)},
          {"WSAAsyncGetProtoByName", Entry(&WSAAsyncGetProtoByName)},
          {"WSAAsyncGetProtoByNumber", Entry(&WSAAsyncGetProtoByNumber)},
          {"WSAAsyncGetHostByName", Entry(&WSAAsyncGetHostByName)},
          {"WSAAsyncGetHostByAddr", Entry(&WSAAsyncGetHostByAddr)},
          {"WSACancelAsyncRequest", Entry(&WSACancelAsyncRequest)},
          {"WSAAsyncSelect", Entry(&WSAAsyncSelect)},
      });
  return registered;
}

}  // namespace win
