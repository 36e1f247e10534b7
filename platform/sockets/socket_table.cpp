// The socket table and the asynchronous-select notices.
//
// Notices follow the re-arming rules (winsock.h): nothing is posted twice before the application
// re-arms it, and nothing spins (a socket whose notice is out is not watched for it, or, for a
// connected stream, is told only of new arrivals).
//
// A socket selected to a window of this process sits in the wait set of the window's thread
// (platform/messages/message_queue.h), beside the thread's wake descriptor. The thread sleeps on
// that set, so the arrival that ends its sleep is the one it reads, with no other thread between:
// a reply wakes the thread that waits for it. A thread that keeps busy instead looks at its set at
// least once a millisecond whenever it looks at its queue, and an outer loop (the GUI) watches the
// set itself. Only sockets selected to a window of another process are watched by a thread of
// their own (the watcher), which posts their notices.
//
// Connected streams, which carry nearly all the traffic, are watched edge-triggered for as long
// as they are selected: a notice or a receive changes no watch (no system call), and what arrives
// while a notice is out is remembered and told when the receive re-arms it.
#include "platform/sockets/socket_table.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <span>
#include <thread>
#include <vector>

#include "platform/messages/message_queue.h"

namespace win::wsock {
namespace {

// The wait set of a thread that owns selected sockets, and a view of it to watch them in.
struct ThreadSet {
  std::shared_ptr<detail::WaitSet> set;
  std::unique_ptr<host::Poller> view;
};

struct Table {
  detail::ShortMutex lock;
  std::map<SOCKET, std::shared_ptr<SocketState>> bySocket;
  std::map<uint64_t, std::shared_ptr<SocketState>> byKey;
  uint64_t nextKey = 1;  // 0 is the wake descriptor's key in a wait set
  std::unique_ptr<host::Poller> poller;  // the watcher's own set
  bool watcherRunning = false;
  // The sets of the threads that own selected sockets, by thread id. Kept until the process ends:
  // a socket may stay in one after its thread has gone.
  std::map<DWORD, ThreadSet> threadSets;
};

// Never destroyed: the watcher thread lives until the process ends.
Table& TheTable() {
  static Table* const table = new Table();
  return *table;
}

void Post(SocketState& state, LONG event, int error) {
  if ((state.events & event) == 0 || state.hwnd == 0) return;
  // A window that is gone simply gets nothing.
  PostMessage(state.hwnd, state.message, state.handle,
              WSAMAKESELECTREPLY(static_cast<WORD>(event), static_cast<WORD>(error)));
}

// A level-triggered sighting may be stale by the time it is handled under the lock: the notice
// may have gone out and the application re-armed it meanwhile (a receive on another thread). A
// stream's data are looked at again anyway; the other notices look again here, so a stale
// sighting posts nothing.
bool StillReady(int fd, short events) {
  pollfd one{fd, events, 0};
  return ::poll(&one, 1, 0) > 0 && (one.revents & (events | POLLERR | POLLHUP)) != 0;
}

// A readable stream with FD_READ armed, looked at without consuming anything: data are told as
// FD_READ; the end of the stream (or its failure) as FD_CLOSE, once.
void NoticeStreamState(SocketState& state) {
  int error = 0;
  switch (host::PeekStream(state.fd, &error)) {
    case host::StreamState::kData:
      state.readArmed = false;
      Post(state, FD_READ, 0);
      break;
    case host::StreamState::kEndOfStream:
    case host::StreamState::kError:
      state.readArmed = false;
      if (!state.closePosted) {
        state.closePosted = true;
        Post(state, FD_CLOSE, error == 0 ? 0 : WsaFromErrno(error));
      }
      break;
    case host::StreamState::kNothing:
      break;
  }
}

// FD_READ of a connected stream is armed and something arrived: data come first; once the peer
// has closed, the close is told when no data are left.
void NoticeRead(SocketState& state) {
  if (!state.peerClosed) {
    state.readArmed = false;
    Post(state, FD_READ, 0);
    return;
  }
  NoticeStreamState(state);
}

void HandleEdgeReady(SocketState& state, const host::Poller::Ready& ready) {
  const bool broken = ready.error || ready.hangUp;
  if (broken || ready.peerShutdown) state.peerClosed = true;
  if (ready.read || broken || ready.peerShutdown) {
    if (state.readArmed)
      NoticeRead(state);
    else
      state.readPending = true;
  }
  if ((ready.write || broken) && state.writeArmed) {
    state.writeArmed = false;
    Post(state, FD_WRITE, 0);
  }
}

void HandleReady(SocketState& state, const host::Poller::Ready& ready) {
  if (state.edge) return HandleEdgeReady(state, ready);
  const bool broken = ready.error || ready.hangUp;
  if (state.connecting) {
    if (!ready.write && !broken) return;
    int error = 0;
    host::GetIntOption(state.fd, host::IntOption::kError, &error);
    state.connecting = false;
    if (error == 0) {
      state.connected = true;
      state.readArmed = true;
      state.writeArmed = true;
    }
    Post(state, FD_CONNECT, error == 0 ? 0 : WsaFromErrno(error));
    return;
  }
  if (state.listening) {
    if (state.acceptArmed && (ready.read || broken) && StillReady(state.fd, POLLIN)) {
      state.acceptArmed = false;
      Post(state, FD_ACCEPT, 0);
    }
    return;
  }
  if (state.type == SOCK_STREAM) {
    if (state.readArmed && (ready.read || broken)) NoticeStreamState(state);
  } else if (state.readArmed && ready.read && StillReady(state.fd, POLLIN)) {
    state.readArmed = false;
    Post(state, FD_READ, 0);
  }
  if (state.writeArmed && (ready.write || broken) && StillReady(state.fd, POLLOUT)) {
    state.writeArmed = false;
    Post(state, FD_WRITE, 0);
  }
}

// Caller holds the lock.
void HandleAllReady(Table& table, const host::Poller::Ready* ready, size_t count) {
  for (const host::Poller::Ready& one : std::span(ready, count)) {
    auto it = table.byKey.find(one.key);
    if (it == table.byKey.end()) continue;  // closed meanwhile
    SocketState& state = *it->second;
    HandleReady(state, one);
    // A connected stream watched by its edges stays watched for what is selected: handling its
    // readiness changed only what it tells next.
    if (!state.edge) UpdateWatchLocked(state);
  }
}

void WatchLoop() {
  Table& table = TheTable();
  for (;;) {
    std::vector<host::Poller::Ready> ready = table.poller->Wait(-1);
    std::lock_guard lock(table.lock);
    HandleAllReady(table, ready.data(), ready.size());
  }
}

// Starts the watcher on first use. Caller holds the lock.
bool EnsureWatcher(Table& table) {
  if (table.watcherRunning) return true;
  auto poller = std::make_unique<host::Poller>();
  if (!poller->ok()) return false;
  table.poller = std::move(poller);
  try {
    std::thread(WatchLoop).detach();
  } catch (...) {
    table.poller.reset();
    return false;
  }
  table.watcherRunning = true;
  return true;
}

// What a thread's wait set reported, handled on that thread.
void ThreadSetReady(const detail::WaitEvent* events, int count) {
  host::Poller::Ready ready[detail::kMaxWaitEvents];
  const size_t n = std::min<size_t>(static_cast<size_t>(count), std::size(ready));
  for (size_t i = 0; i < n; ++i)
    ready[i] = host::Poller::Describe(events[i].key, events[i].events);
  Table& table = TheTable();
  std::lock_guard lock(table.lock);
  HandleAllReady(table, ready, n);
}

const detail::WaitSource kThreadSets{ThreadSetReady};

// The set a socket belongs in: its thread's wait set, or the watcher's own set for a window
// elsewhere (null when no watcher could be started). Caller holds the lock.
host::Poller* SetFor(Table& table, const SocketState& state) {
  if (state.ownerThread != 0) {
    auto it = table.threadSets.find(state.ownerThread);
    if (it != table.threadSets.end()) return it->second.view.get();
    if (std::shared_ptr<detail::WaitSet> set = detail::JoinWaitSet(state.ownerThread)) {
      detail::SetWaitSource(&kThreadSets);
      ThreadSet entry{set, std::make_unique<host::Poller>(set->fd(), host::Poller::kBorrowed)};
      return table.threadSets.emplace(state.ownerThread, std::move(entry)).first->second.view.get();
    }
  }
  return EnsureWatcher(table) ? table.poller.get() : nullptr;
}

}  // namespace

detail::ShortMutex& SocketLock() { return TheTable().lock; }

SOCKET AddSocket(int fd, int type, int family) {
  Table& table = TheTable();
  auto state = std::make_shared<SocketState>();
  state->fd = fd;
  state->handle = static_cast<SOCKET>(fd);
  state->type = type;
  state->family = family;
  std::lock_guard lock(table.lock);
  state->key = table.nextKey++;
  table.bySocket[state->handle] = state;
  table.byKey[state->key] = state;
  return state->handle;
}

std::shared_ptr<SocketState> FindSocket(SOCKET s) {
  Table& table = TheTable();
  std::lock_guard lock(table.lock);
  auto it = table.bySocket.find(s);
  return it == table.bySocket.end() ? nullptr : it->second;
}

std::shared_ptr<SocketState> FindSocketForRead(SOCKET s) {
  Table& table = TheTable();
  std::lock_guard lock(table.lock);
  auto it = table.bySocket.find(s);
  if (it == table.bySocket.end()) return nullptr;
  ReadStartingLocked(*it->second);
  return it->second;
}

std::shared_ptr<SocketState> RemoveSocket(SOCKET s) {
  Table& table = TheTable();
  std::lock_guard lock(table.lock);
  auto it = table.bySocket.find(s);
  if (it == table.bySocket.end()) return nullptr;
  std::shared_ptr<SocketState> state = it->second;
  table.bySocket.erase(it);
  table.byKey.erase(state->key);
  if (state->watched) state->poller->Watch(state->fd, state->key, false, false, &state->watched);
  return state;
}

bool SelectLocked(SocketState& state, HWND hwnd, UINT message, LONG events, DWORD ownerThread) {
  state.hwnd = events == 0 ? 0 : hwnd;
  state.ownerThread = events == 0 ? 0 : ownerThread;
  state.message = message;
  state.events = events;
  state.readArmed = true;
  state.acceptArmed = true;
  state.writeArmed = state.connected || state.type == SOCK_DGRAM;
  state.readPending = false;
  // A fresh look at the socket: what is already there is told now.
  return UpdateWatchLocked(state, /*force=*/true);
}

bool UpdateWatchLocked(SocketState& state, bool force) {
  Table& table = TheTable();
  bool read = false;
  bool write = false;
  bool edge = false;
  if (state.hwnd != 0 && state.events != 0) {
    if (state.connecting) {
      write = true;
    } else if (state.listening) {
      read = state.acceptArmed && (state.events & FD_ACCEPT) != 0;
    } else if (state.type == SOCK_STREAM) {
      if (state.connected) {
        // Watched for whatever is selected; the armed flags decide what is told.
        edge = true;
        read = (state.events & (FD_READ | FD_CLOSE)) != 0;
        write = (state.events & FD_WRITE) != 0;
      }
    } else {
      read = state.readArmed && (state.events & FD_READ) != 0;
      write = state.writeArmed && (state.events & FD_WRITE) != 0;
    }
  }
  host::Poller* target = read || write ? SetFor(table, state) : state.poller;
  // A socket selected to another thread's window moves to that thread's set.
  if (state.watched && state.poller != target)
    state.poller->Watch(state.fd, state.key, false, false, &state.watched);
  if (target == nullptr) return !(read || write);
  const bool unchanged = state.watched == (read || write) && state.poller == target &&
                         state.watchRead == read && state.watchWrite == write &&
                         state.edge == edge;
  if (unchanged && !force) return true;
  target->Watch(state.fd, state.key, read, write, &state.watched,
                edge ? host::Poller::Trigger::kEdge : host::Poller::Trigger::kLevel);
  state.poller = target;
  state.watchRead = read;
  state.watchWrite = write;
  state.edge = edge;
  return true;
}

void ReadStartingLocked(SocketState& state) {
  // From here on an arrival is one this receive may not see.
  state.readPending = false;
}

void ReadDoneLocked(SocketState& state, long result, size_t asked, bool peek) {
  state.readArmed = true;
  if (!state.edge) {
    UpdateWatchLocked(state);
    return;
  }
  if (result == 0 && asked > 0) state.peerClosed = true;
  // What the edge-triggered watch will not tell again: bytes left behind (a peek, or a receive
  // that filled the buffer), bytes that came meanwhile (unless this receive took them too), or
  // the peer's close.
  const bool leftBehind = result > 0 && (peek || static_cast<size_t>(result) == asked);
  const bool cameMeanwhile = state.readPending && StillReady(state.fd, POLLIN);
  state.readPending = false;
  if (leftBehind || cameMeanwhile || state.peerClosed) NoticeRead(state);
}

void WriteBlockedLocked(SocketState& state) {
  state.writeArmed = true;
  if (!state.edge) {
    UpdateWatchLocked(state);
    return;
  }
  // Room that comes from now on is told as a new edge, and so is room that came since the refused
  // send while nobody looked at the set it is watched in: the owner of that set, sending itself,
  // hears of it at its next look. A send from any other thread may have met a look meanwhile, and
  // the watch would not tell it again.
  if (state.ownerThread != 0 && state.ownerThread == detail::QueuedThreadId()) return;
  if (StillReady(state.fd, POLLOUT)) {
    state.writeArmed = false;
    Post(state, FD_WRITE, 0);
  }
}

int WsaFromErrno(int error) {
  switch (error) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EBADF: return WSAENOTSOCK;
    case EACCES: case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE: case ENFILE: return WSAEMFILE;
    case EAGAIN: return WSAEWOULDBLOCK;
    case EINPROGRESS: return WSAEWOULDBLOCK;  // a non-blocking connect under way
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EPFNOSUPPORT: return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET: return WSAECONNRESET;
    case EPIPE: return WSAECONNRESET;
    case ENOBUFS: case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETOOMANYREFS: return WSAETOOMANYREFS;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case ELOOP: return WSAELOOP;
    case ENAMETOOLONG: return WSAENAMETOOLONG;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return WSAEINVAL;
  }
}

int Fail(int wsaError) {
  WSASetLastError(wsaError);
  return SOCKET_ERROR;
}

}  // namespace win::wsock
