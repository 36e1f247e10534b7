// The sockets behind the Winsock entry points: per-socket state, the asynchronous-select watcher,
// and the conversions shared by the entry points (error numbers, addresses).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/kernel/short_mutex.h"
#include "platform/sockets/host_socket.h"
#include "platform/sockets/ipx_host.h"
#include "platform/sockets/winsock.h"

namespace win::wsock {

struct SocketState {
  SOCKET handle = INVALID_SOCKET;
  int fd = -1;
  int type = SOCK_STREAM;
  int family = AF_INET;  // AF_IPX: emulated over loopback (ipx_emulation.h)
  bool listening = false;
  bool connecting = false;  // a non-blocking connect has not ended yet
  bool connected = false;
  bool sendShutdown = false;
  bool nonBlocking = false;
  bool quickAck = false;  // ZE_TCP_QUICKACK: re-armed after every recv

  // Asynchronous selection.
  HWND hwnd = 0;
  UINT message = 0;
  LONG events = 0;
  bool readArmed = false;
  bool writeArmed = false;
  bool acceptArmed = false;
  bool closePosted = false;
  bool watched = false;            // in `poller`
  // The set it is watched in: the wait set of its window's thread, or the watcher's.
  host::Poller* poller = nullptr;
  bool watchRead = false;          // what `poller` is told to watch for
  bool watchWrite = false;
  // A connected stream is watched edge-triggered for as long as it is selected: what arrives
  // while its notice is out (not yet re-armed) is remembered here and told at the re-arm, so
  // neither a notice nor a receive changes the watch.
  bool edge = false;
  bool readPending = false;  // data came while FD_READ was not armed
  bool peerClosed = false;   // the peer will send nothing more (or the stream failed)
  DWORD ownerThread = 0;           // the thread of `hwnd` if a window of this process, else 0
  uint64_t key = 0;

  // An IPX datagram socket bound to a socket number is entered where broadcasts find it.
  ipxhost::Registration ipxEntry;
};

// The lock over the table and every SocketState.
detail::ShortMutex& SocketLock();

// Adds a descriptor to the table; its handle is returned.
SOCKET AddSocket(int fd, int type, int family = AF_INET);
// The state of a socket, or null (WSAENOTSOCK for the caller).
std::shared_ptr<SocketState> FindSocket(SOCKET s);
// FindSocket for a receive about to start: ReadStartingLocked under the same hold.
std::shared_ptr<SocketState> FindSocketForRead(SOCKET s);
// Takes the socket out of the table and the watcher; the caller closes the descriptor and then
// drops the notifications still queued for it.
std::shared_ptr<SocketState> RemoveSocket(SOCKET s);

// Starts or stops the selection (events 0 stops). Caller holds the lock. False when the socket
// could not be watched (no watcher thread could be started for a window of another process).
// `ownerThread` is the thread of `hwnd` (WindowThreadId), looked up before the lock was taken.
bool SelectLocked(SocketState& state, HWND hwnd, UINT message, LONG events, DWORD ownerThread);
// Recomputes what the socket is watched for after the state changed (with `force`, asks the system
// for the socket's readiness again even when nothing changed). Caller holds the lock. False when
// it should be watched and cannot be.
bool UpdateWatchLocked(SocketState& state, bool force = false);

// The receive re-arming FD_READ is about to run / has run (`result` bytes, or a negative error,
// of `asked`). Caller holds the lock.
void ReadStartingLocked(SocketState& state);
void ReadDoneLocked(SocketState& state, long result, size_t asked, bool peek);
// A send met a full socket: FD_WRITE is armed again. Caller holds the lock.
void WriteBlockedLocked(SocketState& state);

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

// The same for a socket of either family: its address length, and its addresses to and from the
// host's. *broadcast is set for an IPX peer address naming every node.
enum class AddressUse { kBind, kPeer };
int AddressLength(const SocketState& state);
int ToHostAddress(const SocketState& state, const SOCKADDR* name, int namelen, AddressUse use,
                  host::InetAddress* address, bool* broadcast);
int FromHostAddress(const SocketState& state, const host::InetAddress& address, SOCKADDR* name,
                    int* namelen);

}  // namespace win::wsock
