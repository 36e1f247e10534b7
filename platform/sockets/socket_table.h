// The sockets behind the Winsock entry points: per-socket state, the asynchronous-select watcher,
// and the conversions shared by the entry points (error numbers, addresses).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/sockets/host_socket.h"
#include "platform/sockets/winsock.h"

namespace win::wsock {

struct SocketState {
  SOCKET handle = INVALID_SOCKET;
  int fd = -1;
  int type = SOCK_STREAM;
  bool listening = false;
  bool connecting = false;  // a non-blocking connect has not ended yet
  bool connected = false;
  bool sendShutdown = false;
  bool nonBlocking = false;

  // Asynchronous selection.
  HWND hwnd = 0;
  UINT message = 0;
  LONG events = 0;
  bool readArmed = false;
  bool writeArmed = false;
  bool acceptArmed = false;
  bool closePosted = false;
  bool watched = false;  // in the watcher's set
  uint64_t key = 0;
};

// The lock over the table and every SocketState.
std::mutex& SocketLock();

// Adds a descriptor to the table; its handle is returned.
SOCKET AddSocket(int fd, int type);
// The state of a socket, or null (WSAENOTSOCK for the caller).
std::shared_ptr<SocketState> FindSocket(SOCKET s);
// Takes the socket out of the table and the watcher; the caller closes the descriptor and then
// drops the notifications still queued for it.
std::shared_ptr<SocketState> RemoveSocket(SOCKET s);

// Starts or stops the selection (events 0 stops). Caller holds the lock. False when the watcher
// could not be started.
bool SelectLocked(SocketState& state, HWND hwnd, UINT message, LONG events);
// Recomputes what the watcher waits for after the state changed. Caller holds the lock.
void UpdateWatchLocked(SocketState& state);

// Start-up bookkeeping.
bool Started();

// Error numbers.
int WsaFromErrno(int error);
// Sets the thread's error and answers SOCKET_ERROR.
int Fail(int wsaError);

// Address conversion: the one place that knows the address families.
// 0 or a Winsock error number.
int ToInet(const SOCKADDR* name, int namelen, host::InetAddress* address);
// Opens a host socket for a Windows family, type and protocol: 0 and *fd, or a Winsock error.
int OpenFamilySocket(int af, int type, int protocol, int* fd);
int FromInet(const host::InetAddress& address, SOCKADDR* name, int* namelen);

}  // namespace win::wsock
