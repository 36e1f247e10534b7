// The socket entry points: Windows numbers in, host calls, Windows numbers out.
#include "platform/sockets/winsock.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/messages/message_queue.h"
#include "platform/sockets/host_socket.h"
#include "platform/sockets/ipx_emulation.h"
#include "platform/sockets/socket_table.h"

namespace win {
namespace {

using wsock::Fail;
using wsock::SocketState;
using wsock::WsaFromErrno;

// The socket, or null with the thread's error set. For a receive about to run, its start is
// noted under the same hold of the table's lock.
std::shared_ptr<SocketState> Lookup(SOCKET s, bool startingRead = false) {
  // Checked before the table is touched, so a caller that has not started Winsock gets
  // WSANOTINITIALISED rather than WSAENOTSOCK.
  if (!wsock::Started()) {
    WSASetLastError(WSANOTINITIALISED);
    return nullptr;
  }
  // FindSocketForRead clears readPending in the same hold of the lock as the lookup, so no arrival
  // can be marked between finding the socket and starting the receive.
  std::shared_ptr<SocketState> state =
      startingRead ? wsock::FindSocketForRead(s) : wsock::FindSocket(s);
  if (!state) WSASetLastError(WSAENOTSOCK);
  return state;
}

// Only the three flags KnownFlags accepts are translated; callers refuse any other bit before this
// is used.
host::IoFlags HostFlags(int flags) {
  host::IoFlags result;
  result.outOfBand = (flags & MSG_OOB) != 0;
  result.peek = (flags & MSG_PEEK) != 0;
  result.dontRoute = (flags & MSG_DONTROUTE) != 0;
  return result;
}

// For example, MSG_OOB | MSG_PEEK passes, while any other bit fails, and the caller answers
// WSAEOPNOTSUPP.
bool KnownFlags(int flags) { return (flags & ~(MSG_OOB | MSG_PEEK | MSG_DONTROUTE)) == 0; }

// A receive re-arms FD_READ: the next arrival is notified again, and so is what it left behind.
void ReadStarting(SocketState& state) {
  std::lock_guard lock(wsock::SocketLock());
  wsock::ReadStartingLocked(state);
}

// Returns whether the socket asked for its acknowledgements to go at once after every receive.
bool RearmRead(SocketState& state, long result, int len, int flags) {
  // ReadDoneLocked re-arms FD_READ. On an edge-watched stream it also posts a fresh FD_READ when
  // bytes were left behind (a peek, or a result equal to len), came meanwhile, or the peer closed.
  // quickAck is read in the same hold because setsockopt changes it under this lock.
  std::lock_guard lock(wsock::SocketLock());
  wsock::ReadDoneLocked(state, result, static_cast<size_t>(len), (flags & MSG_PEEK) != 0);
  return state.quickAck;
}

// A send that failed: a full socket re-arms FD_WRITE; a broken pipe reads as the peer's reset, or
// as our own shutdown when we shut the sending side.
int SendFailed(SocketState& state, long rc) {
  // rc is a negated errno from the host send.
  const int error = static_cast<int>(-rc);
  if (error == EAGAIN) {
    std::lock_guard lock(wsock::SocketLock());
    // A full socket re-arms FD_WRITE, so the caller hears when room comes back. WSAEWOULDBLOCK
    // tells it to keep its data until then.
    wsock::WriteBlockedLocked(state);
    return Fail(WSAEWOULDBLOCK);
  }
  if (error == EPIPE) {
    bool ownShutdown;
    {
      std::lock_guard lock(wsock::SocketLock());
      // sendShutdown is read under the lock because shutdown sets it under the same lock.
      ownShutdown = state.sendShutdown;
    }
    return Fail(ownShutdown ? WSAESHUTDOWN : WSAECONNRESET);
  }
  return Fail(WsaFromErrno(error));
}

// A BOOL or int option value of at least four bytes.
bool ReadInt(const char* optval, int optlen, int* value) {
  // A shorter buffer is refused; for example, optlen 2 yields false and the caller answers
  // WSAEFAULT.
  if (optval == nullptr || optlen < static_cast<int>(sizeof(int))) return false;
  std::memcpy(value, optval, sizeof(int));
  return true;
}

bool IntOptionFor(int optname, host::IntOption* option, bool* isBool) {
  *isBool = true;
  switch (optname) {
    case SO_DEBUG: *option = host::IntOption::kDebug; return true;
    case SO_ACCEPTCONN: *option = host::IntOption::kAcceptConn; return true;
    case SO_REUSEADDR: *option = host::IntOption::kReuseAddr; return true;
    case SO_KEEPALIVE: *option = host::IntOption::kKeepAlive; return true;
    case SO_DONTROUTE: *option = host::IntOption::kDontRoute; return true;
    case SO_BROADCAST: *option = host::IntOption::kBroadcast; return true;
    case SO_OOBINLINE: *option = host::IntOption::kOobInline; return true;
    default: break;
  }
  *isBool = false;
  switch (optname) {
    case SO_SNDBUF: *option = host::IntOption::kSendBuffer; return true;
    case SO_RCVBUF: *option = host::IntOption::kReceiveBuffer; return true;
    case SO_SNDLOWAT: *option = host::IntOption::kSendLowWater; return true;
    case SO_RCVLOWAT: *option = host::IntOption::kReceiveLowWater; return true;
    case SO_ERROR: *option = host::IntOption::kError; return true;
    case SO_TYPE: *option = host::IntOption::kType; return true;
    default: return false;
  }
}

}  // namespace

SOCKET socket(int af, int type, int protocol) {
  if (!wsock::Started()) {
    WSASetLastError(WSANOTINITIALISED);
    return INVALID_SOCKET;
  }
  int fd = -1;
  // OpenFamilySocket checks family, type and protocol together and opens the host socket only when
  // all three are acceptable.
  int error = wsock::OpenFamilySocket(af, type, protocol, &fd);
  if (error != 0) {
    WSASetLastError(error);
    return INVALID_SOCKET;
  }
  // The handle returned is the host descriptor's number, as AddSocket sets it.
  return wsock::AddSocket(fd, type, af);
}

int closesocket(SOCKET s) {
  if (!wsock::Started()) return Fail(WSANOTINITIALISED);
  // The socket leaves the table and its watch before the descriptor is closed, so no new notice is
  // posted for it after the close.
  std::shared_ptr<SocketState> state = wsock::RemoveSocket(s);
  if (!state) return Fail(WSAENOTSOCK);
  // An IPX socket leaves the broadcast registry before its descriptor is closed.
  if (state->family == AF_IPX) wsock::IpxUnregister(*state);
  host::Close(state->fd);
  // The number may be handed out again at once: notifications still queued for this socket must
  // not reach the next one.
  if (state->message != 0 && state->hwnd != 0) {
    // Only a socket that was selected to a window can have notices queued, so only then is the
    // queue purged.
    PurgePostedMessages(state->hwnd, state->message, state->handle);
  }
  return 0;
}

int bind(SOCKET s, const SOCKADDR* name, int namelen) {
  auto state = Lookup(s);
  if (!state) return SOCKET_ERROR;
  host::InetAddress address;
  bool broadcast = false;
  if (int error = wsock::ToHostAddress(*state, name, namelen, wsock::AddressUse::kBind, &address,
                                       &broadcast)) {
    return Fail(error);
  }
  // Binding happens on the host address the family conversion produced; for IPX that address is
  // the emulated one.
  int rc = host::Bind(state->fd, address);
  if (rc < 0) return Fail(WsaFromErrno(-rc));
  // An IPX datagram socket on a fixed socket number is one a broadcast must find.
  if (state->family == AF_IPX && state->type == SOCK_DGRAM && address.port != 0) {
    // Only a bound IPX datagram socket with a nonzero socket number is registered; a bind to port
    // 0 leaves it unregistered.
    if (int error = wsock::IpxRegister(*state)) return Fail(error);
  }
  return 0;
}

int connect(SOCKET s, const SOCKADDR* name, int namelen) {
  auto state = Lookup(s);
  if (!state) return SOCKET_ERROR;
  host::InetAddress address;
  bool broadcast = false;
  int rc = 0;
  if (int error = wsock::ToHostAddress(*state, name, namelen, wsock::AddressUse::kPeer, &address,
                                       &broadcast)) {
    // An IPX node that is not on this machine is as unreachable as a host that does not answer.
    if (error != WSAEHOSTUNREACH) return Fail(error);
    // The unreachable node is given a host error, so it follows the same path below as a host
    // connect that failed, including FD_CONNECT on a selected socket.
    rc = -EHOSTUNREACH;
  } else if (broadcast) {
    // A peer address naming every node cannot be connected to.
    return Fail(WSAEADDRNOTAVAIL);
  } else {
    if (state->family == AF_IPX) {
      // The socket is bound to this machine's node before connecting, as sendto does, so the peer
      // sees the sender's node.
      if (int error = wsock::IpxBindImplicitly(state->fd)) return Fail(error);
    }
    rc = host::Connect(state->fd, address);
  }
  // The lock is held for the rest of the call, covering the state fields and the notice posted
  // below.
  std::lock_guard lock(wsock::SocketLock());
  // -EINPROGRESS is the ordinary start of a non-blocking connect and goes to the success path
  // below.
  if (rc < 0 && rc != -EINPROGRESS) {
    const int error = WsaFromErrno(-rc);
    // On a selected socket the outcome of a call always comes as FD_CONNECT, even when the host
    // knew it at once.
    const bool outcome = error == WSAECONNREFUSED || error == WSAENETUNREACH ||
                         error == WSAEHOSTUNREACH || error == WSAETIMEDOUT;
    // For example, a refused connect on a socket selected for FD_CONNECT posts FD_CONNECT with
    // WSAECONNREFUSED and answers WSAEWOULDBLOCK; an unselected socket gets WSAECONNREFUSED
    // directly.
    if (outcome && state->hwnd != 0 && (state->events & FD_CONNECT) != 0) {
      PostMessage(state->hwnd, state->message, state->handle,
                  WSAMAKESELECTREPLY(static_cast<WORD>(FD_CONNECT), static_cast<WORD>(error)));
      return Fail(WSAEWOULDBLOCK);
    }
    return Fail(error);
  }
  // An immediate success is marked connected at once only when no window is selected.
  if (rc == 0 && state->hwnd == 0) {
    state->connected = true;
  } else {
    // Under way, or done at once on a selected socket: either way FD_CONNECT reports the end.
    state->connecting = true;
    // While connecting, the socket is watched for write. The ready handler then reads SO_ERROR,
    // clears connecting, arms read and write on success, and posts FD_CONNECT.
    wsock::UpdateWatchLocked(*state);
  }
  // A selected socket that connected at once still answers 0 here, and its FD_CONNECT follows from
  // the watch.
  return rc == 0 ? 0 : Fail(WSAEWOULDBLOCK);
}

int listen(SOCKET s, int backlog) {
  auto state = Lookup(s);
  if (!state) return SOCKET_ERROR;
  // Only a stream socket can listen; a datagram socket gets WSAEOPNOTSUPP without a host call.
  if (state->type != SOCK_STREAM) return Fail(WSAEOPNOTSUPP);
  int rc = host::Listen(state->fd, backlog);
  if (rc < 0) return Fail(WsaFromErrno(-rc));
  std::lock_guard lock(wsock::SocketLock());
  state->listening = true;
  // With listening set, the watch switches to read readiness for FD_ACCEPT.
  wsock::UpdateWatchLocked(*state);
  return 0;
}

SOCKET accept(SOCKET s, SOCKADDR* addr, int* addrlen) {
  auto state = Lookup(s);
  if (!state) return INVALID_SOCKET;
  // The length is checked before the host accept, so a buffer that is too small does not use up a
  // pending connection; an AF_INET listener needs 16 bytes and an IPX one 14.
  if (addr != nullptr && (addrlen == nullptr || *addrlen < wsock::AddressLength(*state))) {
    WSASetLastError(WSAEFAULT);
    return INVALID_SOCKET;
  }
  host::InetAddress peer;
  int rc = host::Accept(state->fd, &peer);
  SOCKET accepted = INVALID_SOCKET;
  {
    std::lock_guard lock(wsock::SocketLock());
    // FD_ACCEPT is re-armed whether or not the accept succeeded, so a connection still waiting is
    // told again.
    state->acceptArmed = true;
    wsock::UpdateWatchLocked(*state);
  }
  if (rc < 0) {
    WSASetLastError(WsaFromErrno(-rc));
    return INVALID_SOCKET;
  }
  // The accepted socket takes the listener's family, so an SPX listener yields IPX children.
  accepted = wsock::AddSocket(rc, SOCK_STREAM, state->family);
  // FindSocket takes the table's lock on its own; the lock below is taken only after it returns.
  auto child = wsock::FindSocket(accepted);
  std::lock_guard lock(wsock::SocketLock());
  child->connected = true;
  // The new socket inherits the listening socket's selection, and with it non-blocking mode.
  if (state->hwnd != 0 && state->events != 0) {
    host::SetNonBlocking(rc, true);
    child->nonBlocking = true;
    // The listener's ownerThread, found when it was selected, is reused, so the child goes into
    // the same wait set.
    wsock::SelectLocked(*child, state->hwnd, state->message, state->events, state->ownerThread);
  }
  // This writes nothing when addr is null; otherwise the length was already checked above.
  wsock::FromHostAddress(*state, peer, addr, addrlen);
  return accepted;
}

int shutdown(SOCKET s, int how) {
  auto state = Lookup(s);
  if (!state) return SOCKET_ERROR;
  // how must lie from SD_RECEIVE through SD_BOTH; any other value is WSAEINVAL before the host is
  // called.
  if (how < SD_RECEIVE || how > SD_BOTH) return Fail(WSAEINVAL);
  int rc = host::Shutdown(state->fd, how);
  if (rc < 0) return Fail(WsaFromErrno(-rc));
  // SD_SEND or SD_BOTH records the shutdown, so a later EPIPE from send is answered WSAESHUTDOWN
  // rather than WSAECONNRESET.
  if (how != SD_RECEIVE) {
    std::lock_guard lock(wsock::SocketLock());
    state->sendShutdown = true;
  }
  return 0;
}

int getpeername(SOCKET s, SOCKADDR* name, int* namelen) {
  auto state = Lookup(s);
  if (!state) return SOCKET_ERROR;
  // Unlike accept and recvfrom, a null name or length is an error here, since the address is the
  // call's only result.
  if (name == nullptr || namelen == nullptr) return Fail(WSAEFAULT);
  host::InetAddress address;
  int rc = host::PeerAddress(state->fd, &address);
  if (rc < 0) return Fail(WsaFromErrno(-rc));
  // FromHostAddress checks the caller's length against the family and sets it to the bytes
  // written.
  if (int error = wsock::FromHostAddress(*state, address, name, namelen)) return Fail(error);
  return 0;
}

int getsockname(SOCKET s, SOCKADDR* name, int* namelen) {
  auto state = Lookup(s);
  if (!state) return SOCKET_ERROR;
  if (name == nullptr || namelen == nullptr) return Fail(WSAEFAULT);
  host::InetAddress address;
  int rc = host::LocalAddress(state->fd, &address);
  if (rc < 0) return Fail(WsaFromErrno(-rc));
  if (int error = wsock::FromHostAddress(*state, address, name, namelen)) return Fail(error);
  return 0;
}

int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen) {
  auto state = Lookup(s);
  if (!state) return SOCKET_ERROR;
  int rc = 0;
  if (level == SOL_SOCKET) {
    host::IntOption option;
    bool isBool;
    if (optname == SO_LINGER) {
      if (optval == nullptr || optlen < static_cast<int>(sizeof(LINGER))) return Fail(WSAEFAULT);
      LINGER value;
      std::memcpy(&value.l_onoff, optval, sizeof value.l_onoff);
      // The two LINGER fields are read separately from their offsets rather than through a cast of
      // optval.
      std::memcpy(&value.l_linger, optval + sizeof value.l_onoff, sizeof value.l_linger);
      rc = host::SetLinger(state->fd, value.l_onoff != 0, value.l_linger);
    } else if (optname == SO_DONTLINGER) {
      int value;
      if (!ReadInt(optval, optlen, &value)) return Fail(WSAEFAULT);
      // The value is inverted: a nonzero SO_DONTLINGER turns lingering off, and 0 turns it on with
      // a zero timeout.
      rc = host::SetLinger(state->fd, value == 0, 0);
    } else if (optname == SO_SNDTIMEO || optname == SO_RCVTIMEO) {
      int value;
      if (!ReadInt(optval, optlen, &value)) return Fail(WSAEFAULT);
      // The value is taken as unsigned milliseconds, so a negative int becomes a large timeout.
      rc = host::SetTimeoutMs(state->fd, optname == SO_SNDTIMEO, static_cast<uint32_t>(value));
    } else if (IntOptionFor(optname, &option, &isBool) && optname != SO_ERROR &&
               optname != SO_TYPE && optname != SO_ACCEPTCONN) {
      // The read-only options SO_ERROR, SO_TYPE and SO_ACCEPTCONN are excluded by the condition
      // above and end in WSAENOPROTOOPT.
      int value;
      if (!ReadInt(optval, optlen, &value)) return Fail(WSAEFAULT);
      // Flag options are reduced to 0 or 1; for example, a BOOL of 5 sets the host option to 1.
      rc = host::SetIntOption(state->fd, option, isBool ? (value != 0 ? 1 : 0) : value);
    } else {
      return Fail(WSAENOPROTOOPT);
    }
  } else if (level == IPPROTO_TCP) {
    if (optname != TCP_NODELAY && optname != ZE_TCP_QUICKACK && optname != ZE_TCP_ACK_NOW)
      return Fail(WSAENOPROTOOPT);
    // TCP options apply only to AF_INET streams; an SPX stream, though carried on TCP, is refused.
    if (state->type != SOCK_STREAM || state->family != AF_INET) return Fail(WSAENOPROTOOPT);
    int value;
    if (!ReadInt(optval, optlen, &value)) return Fail(WSAEFAULT);
    if (optname == ZE_TCP_QUICKACK) {
      std::lock_guard lock(wsock::SocketLock());
      // The flag makes recv set the host option again after each receive that returned data.
      // Turning it off only clears the flag, with no host call.
      state->quickAck = value != 0;
      if (state->quickAck) rc = host::SetIntOption(state->fd, host::IntOption::kTcpQuickAck, 1);
    } else if (optname == ZE_TCP_ACK_NOW) {
      // ZE_TCP_ACK_NOW sets the host option once and is not remembered; a value of 0 does nothing.
      if (value != 0) rc = host::SetIntOption(state->fd, host::IntOption::kTcpQuickAck, 1);
    } else {
      rc = host::SetIntOption(state->fd, host::IntOption::kTcpNoDelay, value != 0 ? 1 : 0);
    }
  } else if (level == NSPROTO_IPX) {
    // No IPX-level option can be set.
    return Fail(WSAENOPROTOOPT);
  } else {
    return Fail(WSAEINVAL);
  }
  // Any host failure from the branches above becomes its Winsock number.
  return rc < 0 ? Fail(WsaFromErrno(-rc)) : 0;
}

int getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen) {
  auto state = Lookup(s);
  if (!state) return SOCKET_ERROR;
  if (optval == nullptr || optlen == nullptr) return Fail(WSAEFAULT);
  int value = 0;
  int rc = 0;
  if (level == SOL_SOCKET) {
    host::IntOption option;
    bool isBool;
    if (optname == SO_LINGER) {
      if (*optlen < static_cast<int>(sizeof(LINGER))) return Fail(WSAEFAULT);
      bool on = false;
      int seconds = 0;
      rc = host::GetLinger(state->fd, &on, &seconds);
      if (rc < 0) return Fail(WsaFromErrno(-rc));
      const u_short onOff = on ? 1 : 0;
      // The host's seconds are narrowed to u_short to fit the Windows LINGER field.
      const u_short linger = static_cast<u_short>(seconds);
      std::memcpy(optval, &onOff, sizeof onOff);
      std::memcpy(optval + sizeof onOff, &linger, sizeof linger);
      *optlen = sizeof(LINGER);
      return 0;
    }
    if (optname == SO_DONTLINGER) {
      bool on = false;
      int seconds = 0;
      rc = host::GetLinger(state->fd, &on, &seconds);
      // The GetLinger result is checked with the others after the branches; on failure value is
      // never written out.
      value = on ? 0 : 1;
    } else if (optname == SO_SNDTIMEO || optname == SO_RCVTIMEO) {
      uint32_t ms = 0;
      rc = host::GetTimeoutMs(state->fd, optname == SO_SNDTIMEO, &ms);
      value = static_cast<int>(ms);
    } else if (IntOptionFor(optname, &option, &isBool)) {
      rc = host::GetIntOption(state->fd, option, &value);
      if (rc == 0) {
        if (isBool) value = value != 0 ? 1 : 0;
        // SO_ERROR holds a host errno, which is answered as its Winsock number; for example,
        // ECONNREFUSED becomes WSAECONNREFUSED.
        if (optname == SO_ERROR) value = WsaFromErrno(value);
        // The host reports twice the buffer asked for (its bookkeeping share); Windows reports
        // what was asked.
        if (optname == SO_SNDBUF || optname == SO_RCVBUF) value /= 2;
      }
    } else {
      return Fail(WSAENOPROTOOPT);
    }
  } else if (level == IPPROTO_TCP) {
    if (optname != TCP_NODELAY || state->type != SOCK_STREAM || state->family != AF_INET) {
      return Fail(WSAENOPROTOOPT);
    }
    rc = host::GetIntOption(state->fd, host::IntOption::kTcpNoDelay, &value);
    value = value != 0 ? 1 : 0;
  } else if (level == NSPROTO_IPX) {
    if (optname != IPX_ADDRESS || state->family != AF_IPX) return Fail(WSAENOPROTOOPT);
    // IpxAddressData checks and fills the buffer and its length itself, so it returns before the
    // shared int answer below.
    if (int error = wsock::IpxAddressData(optval, optlen)) return Fail(error);
    return 0;
  } else {
    return Fail(WSAEINVAL);
  }
  if (rc < 0) return Fail(WsaFromErrno(-rc));
  // The length is checked only after the host query, so a too-short buffer fails with WSAEFAULT
  // and no value is written.
  if (*optlen < static_cast<int>(sizeof(int))) return Fail(WSAEFAULT);
  std::memcpy(optval, &value, sizeof value);
  *optlen = sizeof(int);
  return 0;
}

int ioctlsocket(SOCKET s, LONG cmd, u_long* argp) {
  auto state = Lookup(s);
  if (!state) return SOCKET_ERROR;
  if (argp == nullptr) return Fail(WSAEFAULT);
  if (cmd == FIONREAD) {
    int count = 0;
    // FIONREAD answers the host's count of bytes waiting, narrowed to u_long.
    int rc = host::BytesWaiting(state->fd, &count);
    if (rc < 0) return Fail(WsaFromErrno(-rc));
    *argp = static_cast<u_long>(count);
    return 0;
  }
  if (cmd == FIONBIO) {
    const bool on = *argp != 0;
    std::lock_guard lock(wsock::SocketLock());
    // A selected socket stays non-blocking until its selection is cancelled.
    if (!on && state->events != 0) return Fail(WSAEINVAL);
    // The table lock is held across the host call, so a WSAAsyncSelect on another thread cannot
    // run between the check and the mode change.
    int rc = host::SetNonBlocking(state->fd, on);
    if (rc < 0) return Fail(WsaFromErrno(-rc));
    state->nonBlocking = on;
    return 0;
  }
  return Fail(WSAEINVAL);
}

int recv(SOCKET s, char* buf, int len, int flags) {
  const bool badBuffer = len < 0 || (buf == nullptr && len > 0);
  // A receive that will run notes its start while it looks the socket up; a refused one only
  // looks (an unknown socket is told before a bad argument).
  auto state = Lookup(s, /*startingRead=*/!badBuffer && KnownFlags(flags));
  // An unknown socket is answered before the argument checks, as the comment above requires.
  if (!state) return SOCKET_ERROR;
  if (badBuffer) return Fail(WSAEFAULT);
  if (!KnownFlags(flags)) return Fail(WSAEOPNOTSUPP);
  // The receive blocks or not according to the descriptor's mode, which FIONBIO or a selection
  // set.
  long rc = host::Receive(state->fd, buf, static_cast<size_t>(len), HostFlags(flags));
  // The read is re-armed after every receive, failed ones included, so FD_READ can be told again.
  const bool quickAck = RearmRead(*state, rc, len, flags);
  // The quick acknowledgement is set again only when data actually arrived.
  if (quickAck && rc > 0) host::SetIntOption(state->fd, host::IntOption::kTcpQuickAck, 1);
  if (rc < 0) return Fail(WsaFromErrno(static_cast<int>(-rc)));
  return static_cast<int>(rc);
}

int recvfrom(SOCKET s, char* buf, int len, int flags, SOCKADDR* from, int* fromlen) {
  auto state = Lookup(s);
  if (!state) return SOCKET_ERROR;
  if (len < 0 || (buf == nullptr && len > 0)) return Fail(WSAEFAULT);
  if (!KnownFlags(flags)) return Fail(WSAEOPNOTSUPP);
  // from may be null, and then the sender is not written; otherwise the buffer must hold the
  // family's address length.
  if (from != nullptr && (fromlen == nullptr || *fromlen < wsock::AddressLength(*state))) {
    return Fail(WSAEFAULT);
  }
  host::InetAddress sender;
  bool truncated = false;
  // Unlike recv, the start is noted in its own hold of the lock, after the argument checks.
  ReadStarting(*state);
  long rc = host::ReceiveFrom(state->fd, buf, static_cast<size_t>(len), HostFlags(flags), &sender,
                              &truncated);
  // The quick-acknowledgement answer is not used here; only recv acts on it.
  RearmRead(*state, rc, len, flags);
  if (rc < 0) return Fail(WsaFromErrno(static_cast<int>(-rc)));
  // A stream's peer is fixed, so from and fromlen are left as they were.
  if (state->type == SOCK_DGRAM) wsock::FromHostAddress(*state, sender, from, fromlen);
  // A datagram longer than the buffer is an error: the buffer holds its first part, the rest is
  // gone.
  if (truncated) return Fail(WSAEMSGSIZE);
  return static_cast<int>(rc);
}

int send(SOCKET s, const char* buf, int len, int flags) {
  auto state = Lookup(s);
  if (!state) return SOCKET_ERROR;
  if (len < 0 || (buf == nullptr && len > 0)) return Fail(WSAEFAULT);
  // A send cannot peek, so MSG_PEEK is refused along with unknown flags.
  if (!KnownFlags(flags) || (flags & MSG_PEEK) != 0) return Fail(WSAEOPNOTSUPP);
  long rc = host::Send(state->fd, buf, static_cast<size_t>(len), HostFlags(flags));
  if (rc < 0) return SendFailed(*state, rc);
  // For example, 100 bytes offered and 40 taken answers 40 and re-arms FD_WRITE; a datagram socket
  // is not re-armed on a short count.
  if (rc < len && state->type == SOCK_STREAM) {
    // Taken in part: the socket is full, and the rest would only be refused. The caller keeps it
    // for the notice that the socket can send again.
    std::lock_guard lock(wsock::SocketLock());
    wsock::WriteBlockedLocked(*state);
  }
  return static_cast<int>(rc);
}

int sendto(SOCKET s, const char* buf, int len, int flags, const SOCKADDR* to, int tolen) {
  auto state = Lookup(s);
  if (!state) return SOCKET_ERROR;
  // A stream ignores the destination and goes through send, which looks the socket up again.
  if (state->type == SOCK_STREAM) return send(s, buf, len, flags);  // the address is ignored
  if (len < 0 || (buf == nullptr && len > 0)) return Fail(WSAEFAULT);
  if (!KnownFlags(flags) || (flags & MSG_PEEK) != 0) return Fail(WSAEOPNOTSUPP);
  long rc;
  if (to == nullptr) {
    // With no destination the datagram goes to the connected peer, and the host refuses it if
    // there is none.
    rc = host::Send(state->fd, buf, static_cast<size_t>(len), HostFlags(flags));
  } else {
    host::InetAddress address;
    bool broadcast = false;
    if (int error = wsock::ToHostAddress(*state, to, tolen, wsock::AddressUse::kPeer, &address,
                                         &broadcast)) {
      return Fail(error);
    }
    if (state->family == AF_IPX) {
      // The receiver sees the sender's node: a socket not bound yet is bound to it first.
      if (int error = wsock::IpxBindImplicitly(state->fd)) return Fail(error);
      // A broadcast goes through IpxBroadcast, which answers for the whole send, with the port
      // field carrying the IPX socket number.
      if (broadcast) return wsock::IpxBroadcast(*state, buf, len, HostFlags(flags), address.port);
    }
    rc = host::SendTo(state->fd, buf, static_cast<size_t>(len), HostFlags(flags), address);
  }
  if (rc < 0) {
    // Sending to a broadcast address without SO_BROADCAST is refused as Winsock refuses it.
    if (rc == -EACCES) return Fail(WSAEACCES);
    return SendFailed(*state, rc);
  }
  return static_cast<int>(rc);
}

// The first argument is ignored; the sets carry their own counts.
int select(int, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, const timeval* timeout) {
  if (!wsock::Started()) return Fail(WSANOTINITIALISED);
  std::vector<host::PollItem> items;
  std::vector<SOCKET> sockets;
  auto collect = [&](fd_set* set, int which) -> bool {
    if (set == nullptr) return true;
    // A count above kWinsockFdSetSize is answered as WSAENOTSOCK, the same as an unknown socket.
    if (set->fd_count > kWinsockFdSetSize) return false;
    for (u_int i = 0; i < set->fd_count; ++i) {
      auto state = wsock::FindSocket(set->fd_array[i]);
      if (!state) return false;
      size_t at = 0;
      while (at < sockets.size() && sockets[at] != set->fd_array[i]) ++at;
      // A socket named in several sets shares one poll item; for example, a socket in both readfds
      // and writefds gets one item with wantRead and wantWrite.
      if (at == sockets.size()) {
        sockets.push_back(set->fd_array[i]);
        items.emplace_back();
        items.back().fd = state->fd;
      }
      (which == 0 ? items[at].wantRead : which == 1 ? items[at].wantWrite : items[at].wantExcept) =
          true;
    }
    return true;
  };
  if (!collect(readfds, 0) || !collect(writefds, 1) || !collect(exceptfds, 2)) {
    return Fail(WSAENOTSOCK);
  }
  // All sets null or empty is WSAEINVAL rather than a wait on nothing.
  if (items.empty()) return Fail(WSAEINVAL);
  int timeoutMs = -1;
  if (timeout != nullptr) {
    if (timeout->tv_sec < 0 || timeout->tv_usec < 0) return Fail(WSAEINVAL);
    // Microseconds are rounded up, so no wait is shorter than asked: tv_usec 1500 gives 2 ms, and
    // 1 s plus 1 µs gives 1001 ms. A null timeout stays -1, which waits without limit.
    timeoutMs = static_cast<int>(timeout->tv_sec * 1000 + (timeout->tv_usec + 999) / 1000);
  }
  int rc = host::PollSockets(items, timeoutMs);
  if (rc < 0) return Fail(WsaFromErrno(-rc));
  int total = 0;
  auto keep = [&](fd_set* set, int which) {
    if (set == nullptr) return;
    u_int kept = 0;
    for (u_int i = 0; i < set->fd_count; ++i) {
      size_t at = 0;
      while (sockets[at] != set->fd_array[i]) ++at;
      // The search always ends on a match, because every socket in the set was collected before
      // the poll.
      const host::PollItem& item = items[at];
      bool ready = which == 0 ? item.canRead : which == 1 ? item.canWrite : item.hasExcept;
      // Ready sockets are packed to the front in their original order, and fd_count is cut to that
      // number.
      if (ready) set->fd_array[kept++] = set->fd_array[i];
    }
    set->fd_count = kept;
    // A socket ready in two sets is counted once for each set.
    total += static_cast<int>(kept);
  };
  keep(readfds, 0);
  keep(writefds, 1);
  keep(exceptfds, 2);
  return total;
}

int WSAAsyncSelect(SOCKET s, HWND hwnd, u_int msg, LONG event) {
  auto state = Lookup(s);
  if (!state) return SOCKET_ERROR;
  // A cancel (event 0) needs no valid window; a request for events does.
  if (event != 0 && !IsWindow(hwnd)) return Fail(WSAEINVAL);
  // The window's thread is looked up before the lock is taken, as SelectLocked expects.
  const DWORD ownerThread = event != 0 ? detail::WindowThreadId(hwnd) : 0;
  std::lock_guard lock(wsock::SocketLock());
  if (event != 0) {
    // Selecting makes the socket non-blocking, and a cancel does not make it blocking again.
    int rc = host::SetNonBlocking(state->fd, true);
    if (rc < 0) return Fail(WsaFromErrno(-rc));
    state->nonBlocking = true;
  }
  // SelectLocked is false only when the socket should be watched and no set could take it.
  if (!wsock::SelectLocked(*state, hwnd, msg, event, ownerThread)) return Fail(WSAENOBUFS);
  return 0;
}

}  // namespace win
