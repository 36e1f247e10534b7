// The socket table and the asynchronous-select watcher.
//
// One thread watches every selected socket of the process through an epoll set and posts the
// notifications to the windows; the owning thread's queue wakes at once. Notices follow the
// re-arming rules (winsock.h): nothing is posted twice before the application re-arms it, and
// nothing spins (a socket whose notice is out is not watched for it, or, for a connected stream,
// is told only of new arrivals).
//
// The sockets selected to a window of this process sit in a set of their window's thread. While
// the thread waits for input it watches its set itself, so a notification reaches it with no
// hand-over from the watcher. The watcher keeps the set in its own epoll set, told of one arrival
// at a time: an arrival while the thread waits leaves the set to the thread (the watcher goes back
// to sleep and is not told again), and the watcher takes it back once the thread has stopped
// waiting for a short while, or is busy when something arrives. A thread that waits again and
// again (every wait loop does) so costs the watcher no wake-up per message.
//
// Connected streams, which carry nearly all the traffic, are watched edge-triggered for as long
// as they are selected: a notice or a receive changes no watch (no system call), and what arrives
// while a notice is out is remembered and told when the receive re-arms it.
#include "platform/sockets/socket_table.h"

#include <poll.h>

#include <cerrno>
#include <map>
#include <thread>
#include <vector>

#include "platform/messages/message_queue.h"

namespace win::wsock {
namespace {

// A thread's own sockets; in the watcher's set (under kThreadSetKey | thread id) unless the thread
// is waiting on it itself.
struct ThreadSet {
  host::Poller poller;
  bool inWatcher = false;
  bool armed = false;          // the watcher is told of the next arrival
  bool ownerWaiting = false;   // the thread watches the set itself just now
  bool skipped = false;        // the watcher left an arrival to the waiting thread
  uint64_t lastWaitEnd = 0;    // steady-clock ms when the thread's last wait ended
  uint64_t leftAt = 0;         // steady-clock ms when the watcher last left it to the thread
};

constexpr uint64_t kThreadSetKey = uint64_t{1} << 63;
// How long after its last wait a thread that does not wait again gets its set drained by the
// watcher (at most this late for a notice to a thread busy outside the wait loops).
constexpr uint64_t kHandOverMs = 2;

struct Table {
  std::mutex lock;
  std::map<SOCKET, std::shared_ptr<SocketState>> bySocket;
  std::map<uint64_t, std::shared_ptr<SocketState>> byKey;
  uint64_t nextKey = 1;
  std::unique_ptr<host::Poller> poller;
  bool watcherRunning = false;
  // The sets of the threads that own selected sockets, by thread id. Kept until the process ends:
  // a socket may stay in one after its thread has gone.
  std::map<DWORD, std::unique_ptr<ThreadSet>> threadSets;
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

// A set is drained by the watcher and by its waiting thread in turn, and at the hand-over both
// may see the same readiness: by the time the second handles it under the lock, the first may
// have posted the notice and the application re-armed it. A stream's data are looked at again
// anyway; the other notices look again here, so a stale sighting posts nothing.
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
void HandleAllReady(Table& table, const std::vector<host::Poller::Ready>& ready) {
  for (const host::Poller::Ready& one : ready) {
    auto it = table.byKey.find(one.key);
    if (it == table.byKey.end()) continue;  // closed meanwhile
    SocketState& state = *it->second;
    HandleReady(state, one);
    UpdateWatchLocked(state);
  }
}

// Tells the watcher of the set's next arrival. Caller holds the lock.
void ArmForWatcher(Table& table, DWORD thread, ThreadSet& set) {
  table.poller->Watch(set.poller.fd(), kThreadSetKey | thread, true, false, &set.inWatcher,
                      host::Poller::Trigger::kOnce);
  set.armed = set.inWatcher;
}

// Looks after the sets the watcher is not told about: one whose thread has not waited for a
// while is drained and watched again; one whose thread keeps waiting is watched again now and
// then, so the watcher stands by should the thread stop. Returns whether any set is still left to
// its thread. Caller holds the lock.
bool LookAfterSets(Table& table) {
  const uint64_t now = detail::SteadyNowMs();
  bool left = false;
  for (auto& [thread, set] : table.threadSets) {
    if (set->armed) continue;
    if (!set->ownerWaiting && now - set->lastWaitEnd >= kHandOverMs) {
      HandleAllReady(table, set->poller.Wait(0));
      ArmForWatcher(table, thread, *set);
    } else if (set->ownerWaiting && now - set->leftAt >= kHandOverMs) {
      ArmForWatcher(table, thread, *set);
    } else {
      left = true;
    }
  }
  return left;
}

void WatchLoop() {
  Table& table = TheTable();
  int timeout = -1;
  for (;;) {
    std::vector<host::Poller::Ready> ready = table.poller->Wait(timeout);
    std::lock_guard<std::mutex> lock(table.lock);
    for (const host::Poller::Ready& one : ready) {
      if ((one.key & kThreadSetKey) == 0) {
        HandleAllReady(table, {one});
        continue;
      }
      auto set = table.threadSets.find(static_cast<DWORD>(one.key & ~kThreadSetKey));
      if (set == table.threadSets.end()) continue;
      ThreadSet& s = *set->second;
      s.armed = false;  // told once
      if (s.ownerWaiting) {
        // The thread drains it itself once its wait ends, and waits again soon.
        s.skipped = true;
        s.leftAt = detail::SteadyNowMs();
      } else {
        HandleAllReady(table, s.poller.Wait(0));
        ArmForWatcher(table, set->first, s);
      }
    }
    timeout = LookAfterSets(table) ? static_cast<int>(kHandOverMs) : -1;
  }
}

// The set a socket belongs in: its thread's, or the watcher's own. Caller holds the lock.
host::Poller* SetFor(Table& table, const SocketState& state) {
  if (state.ownerThread == 0) return table.poller.get();
  auto it = table.threadSets.find(state.ownerThread);
  if (it == table.threadSets.end()) {
    auto set = std::make_unique<ThreadSet>();
    if (!set->poller.ok()) return table.poller.get();
    ArmForWatcher(table, state.ownerThread, *set);
    if (!set->inWatcher) return table.poller.get();
    it = table.threadSets.emplace(state.ownerThread, std::move(set)).first;
  }
  return &it->second->poller;
}

int BeginOwnWait() {
  const DWORD self = GetCurrentThreadId();
  Table& table = TheTable();
  std::lock_guard<std::mutex> lock(table.lock);
  auto it = table.threadSets.find(self);
  if (it == table.threadSets.end()) return -1;
  ThreadSet& set = *it->second;
  set.ownerWaiting = true;
  return set.poller.fd();
}

void EndOwnWait(bool fired) {
  const DWORD self = GetCurrentThreadId();
  Table& table = TheTable();
  std::lock_guard<std::mutex> lock(table.lock);
  auto it = table.threadSets.find(self);
  if (it == table.threadSets.end()) return;
  ThreadSet& set = *it->second;
  set.ownerWaiting = false;
  set.lastWaitEnd = detail::SteadyNowMs();
  // What arrived during the wait, whether this thread saw it or the watcher left it here.
  if (fired || set.skipped) HandleAllReady(table, set.poller.Wait(0));
  set.skipped = false;
}

const detail::WaitSource kOwnWait{BeginOwnWait, EndOwnWait};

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
  detail::SetWaitSource(&kOwnWait);
  return true;
}

}  // namespace

std::mutex& SocketLock() { return TheTable().lock; }

SOCKET AddSocket(int fd, int type, int family) {
  Table& table = TheTable();
  auto state = std::make_shared<SocketState>();
  state->fd = fd;
  state->handle = static_cast<SOCKET>(fd);
  state->type = type;
  state->family = family;
  std::lock_guard<std::mutex> lock(table.lock);
  state->key = table.nextKey++;
  table.bySocket[state->handle] = state;
  table.byKey[state->key] = state;
  return state->handle;
}

std::shared_ptr<SocketState> FindSocket(SOCKET s) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> lock(table.lock);
  auto it = table.bySocket.find(s);
  return it == table.bySocket.end() ? nullptr : it->second;
}

std::shared_ptr<SocketState> RemoveSocket(SOCKET s) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> lock(table.lock);
  auto it = table.bySocket.find(s);
  if (it == table.bySocket.end()) return nullptr;
  std::shared_ptr<SocketState> state = it->second;
  table.bySocket.erase(it);
  table.byKey.erase(state->key);
  if (state->watched) state->poller->Watch(state->fd, state->key, false, false, &state->watched);
  return state;
}

bool SelectLocked(SocketState& state, HWND hwnd, UINT message, LONG events, DWORD ownerThread) {
  Table& table = TheTable();
  if (events != 0 && !EnsureWatcher(table)) return false;
  state.hwnd = events == 0 ? 0 : hwnd;
  state.ownerThread = events == 0 ? 0 : ownerThread;
  state.message = message;
  state.events = events;
  state.readArmed = true;
  state.acceptArmed = true;
  state.writeArmed = state.connected || state.type == SOCK_DGRAM;
  state.readPending = false;
  // A fresh look at the socket: what is already there is told now.
  if (table.poller) UpdateWatchLocked(state, /*force=*/true);
  return true;
}

void UpdateWatchLocked(SocketState& state, bool force) {
  Table& table = TheTable();
  if (!table.poller) return;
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
  if (target == nullptr) return;
  const bool unchanged = state.watched == (read || write) && state.poller == target &&
                         state.watchRead == read && state.watchWrite == write &&
                         state.edge == edge;
  if (unchanged && !force) return;
  target->Watch(state.fd, state.key, read, write, &state.watched,
                edge ? host::Poller::Trigger::kEdge : host::Poller::Trigger::kLevel);
  state.poller = target;
  state.watchRead = read;
  state.watchWrite = write;
  state.edge = edge;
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
  // Room may have come between the refused send and now, and the watch would not tell it again.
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
