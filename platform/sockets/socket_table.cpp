// The socket table and the asynchronous-select watcher.
//
// One thread watches every selected socket of the process through an epoll set and posts the
// notifications to the windows; the owning thread's queue wakes at once. What the watcher waits
// for follows the re-arming rules (winsock.h): a socket whose notification is out and not yet
// re-armed by the application is not watched for it, so nothing is posted twice and nothing spins.
#include "platform/sockets/socket_table.h"

#include <cerrno>
#include <map>
#include <thread>

namespace win::wsock {
namespace {

struct Table {
  std::mutex lock;
  std::map<SOCKET, std::shared_ptr<SocketState>> bySocket;
  std::map<uint64_t, std::shared_ptr<SocketState>> byKey;
  uint64_t nextKey = 1;
  std::unique_ptr<host::Poller> poller;
  bool watcherRunning = false;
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

void HandleReady(SocketState& state, const host::Poller::Ready& ready) {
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
    if (state.acceptArmed && (ready.read || broken)) {
      state.acceptArmed = false;
      Post(state, FD_ACCEPT, 0);
    }
    return;
  }
  if (state.type == SOCK_STREAM) {
    if (state.readArmed && (ready.read || broken)) {
      int error = 0;
      switch (host::PeekStream(state.fd, &error)) {
        case host::StreamState::kData:
          state.readArmed = false;
          Post(state, FD_READ, 0);
          break;
        case host::StreamState::kEndOfStream:
          state.readArmed = false;
          if (!state.closePosted) {
            state.closePosted = true;
            Post(state, FD_CLOSE, 0);
          }
          break;
        case host::StreamState::kError:
          state.readArmed = false;
          if (!state.closePosted) {
            state.closePosted = true;
            Post(state, FD_CLOSE, WsaFromErrno(error));
          }
          break;
        case host::StreamState::kNothing:
          break;
      }
    }
  } else if (state.readArmed && ready.read) {
    state.readArmed = false;
    Post(state, FD_READ, 0);
  }
  if (state.writeArmed && (ready.write || broken)) {
    state.writeArmed = false;
    Post(state, FD_WRITE, 0);
  }
}

void WatchLoop() {
  Table& table = TheTable();
  for (;;) {
    std::vector<host::Poller::Ready> ready = table.poller->Wait();
    std::lock_guard<std::mutex> lock(table.lock);
    for (const host::Poller::Ready& one : ready) {
      auto it = table.byKey.find(one.key);
      if (it == table.byKey.end()) continue;  // closed meanwhile
      SocketState& state = *it->second;
      HandleReady(state, one);
      UpdateWatchLocked(state);
    }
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
  if (state->watched) table.poller->Watch(state->fd, state->key, false, false, &state->watched);
  return state;
}

bool SelectLocked(SocketState& state, HWND hwnd, UINT message, LONG events) {
  Table& table = TheTable();
  if (events != 0 && !EnsureWatcher(table)) return false;
  state.hwnd = events == 0 ? 0 : hwnd;
  state.message = message;
  state.events = events;
  state.readArmed = true;
  state.acceptArmed = true;
  state.writeArmed = state.connected || state.type == SOCK_DGRAM;
  if (table.poller) UpdateWatchLocked(state);
  return true;
}

void UpdateWatchLocked(SocketState& state) {
  Table& table = TheTable();
  if (!table.poller) return;
  bool read = false;
  bool write = false;
  if (state.hwnd != 0 && state.events != 0) {
    if (state.connecting) {
      write = true;
    } else if (state.listening) {
      read = state.acceptArmed && (state.events & FD_ACCEPT) != 0;
    } else if (state.type == SOCK_STREAM) {
      if (state.connected) {
        read = state.readArmed && ((state.events & FD_READ) != 0 ||
                                   ((state.events & FD_CLOSE) != 0 && !state.closePosted));
        write = state.writeArmed && (state.events & FD_WRITE) != 0;
      }
    } else {
      read = state.readArmed && (state.events & FD_READ) != 0;
      write = state.writeArmed && (state.events & FD_WRITE) != 0;
    }
  }
  table.poller->Watch(state.fd, state.key, read, write, &state.watched);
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
