// The only file that includes the host's socket headers (see host_socket.h).
#include "platform/sockets/host_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace win::host {
namespace {

// Port and address are copied unchanged, so InetAddress holds both in network byte order, just as
// sockaddr_in does.
sockaddr_in ToHost(const InetAddress& address) {
  sockaddr_in result{};
  result.sin_family = AF_INET;
  result.sin_port = address.port;
  result.sin_addr.s_addr = address.addr;
  return result;
}

InetAddress FromHost(const sockaddr_in& address) {
  InetAddress result;
  result.addr = address.sin_addr.s_addr;
  result.port = address.sin_port;
  return result;
}

// Turns the host's -1-plus-errno convention into one negative return, e.g. a close failing with
// EBADF returns -EBADF; errno is read immediately after the call, before anything can change it.
int Result(int rc) { return rc < 0 ? -errno : rc; }
long Result(ssize_t rc) { return rc < 0 ? -errno : static_cast<long>(rc); }

int HostFlags(IoFlags flags) {
  // MSG_NOSIGNAL is always set, so sending on a broken connection returns -EPIPE instead of
  // raising SIGPIPE.
  int result = MSG_NOSIGNAL;
  if (flags.outOfBand) result |= MSG_OOB;
  if (flags.peek) result |= MSG_PEEK;
  if (flags.dontRoute) result |= MSG_DONTROUTE;
  return result;
}

bool OptionLevelName(IntOption option, int* level, int* name) {
  *level = SOL_SOCKET;
  // Every case sets the name and, for TCP options, the level; false is reached only for an enum
  // value not listed, which both callers turn into -ENOPROTOOPT.
  switch (option) {
    case IntOption::kDebug: *name = SO_DEBUG; return true;
    case IntOption::kAcceptConn: *name = SO_ACCEPTCONN; return true;
    case IntOption::kReuseAddr: *name = SO_REUSEADDR; return true;
    case IntOption::kKeepAlive: *name = SO_KEEPALIVE; return true;
    case IntOption::kDontRoute: *name = SO_DONTROUTE; return true;
    case IntOption::kBroadcast: *name = SO_BROADCAST; return true;
    case IntOption::kOobInline: *name = SO_OOBINLINE; return true;
    case IntOption::kSendBuffer: *name = SO_SNDBUF; return true;
    case IntOption::kReceiveBuffer: *name = SO_RCVBUF; return true;
    case IntOption::kSendLowWater: *name = SO_SNDLOWAT; return true;
    case IntOption::kReceiveLowWater: *name = SO_RCVLOWAT; return true;
    case IntOption::kError: *name = SO_ERROR; return true;
    case IntOption::kType: *name = SO_TYPE; return true;
    case IntOption::kTcpNoDelay:
      *level = IPPROTO_TCP;
      *name = TCP_NODELAY;
      return true;
    case IntOption::kTcpQuickAck:
      *level = IPPROTO_TCP;
      *name = TCP_QUICKACK;
      return true;
  }
  return false;
}

// A null list gives an empty vector; otherwise copying stops at the terminating null entry.
std::vector<std::string> Strings(char** list) {
  std::vector<std::string> result;
  for (; list != nullptr && *list != nullptr; ++list) result.emplace_back(*list);
  return result;
}

}  // namespace

int OpenInetSocket(SocketType type, int protocol) {
  // Every type other than kStream opens a datagram socket.
  int hostType = type == SocketType::kStream ? SOCK_STREAM : SOCK_DGRAM;
  return Result(::socket(AF_INET, hostType | SOCK_CLOEXEC, protocol));
}

int Close(int fd) { return Result(::close(fd)); }

int Bind(int fd, const InetAddress& address) {
  sockaddr_in host = ToHost(address);
  return Result(::bind(fd, reinterpret_cast<const sockaddr*>(&host), sizeof host));
}

int Connect(int fd, const InetAddress& address) {
  sockaddr_in host = ToHost(address);
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&host), sizeof host);
  } while (rc < 0 && errno == EINTR);
  return Result(rc);
}

int Listen(int fd, int backlog) { return Result(::listen(fd, backlog)); }

int Accept(int fd, InetAddress* peer) {
  sockaddr_in host{};
  socklen_t length = sizeof host;
  // accept4 sets close-on-exec on the new descriptor atomically; peer is written only on success.
  int rc = ::accept4(fd, reinterpret_cast<sockaddr*>(&host), &length, SOCK_CLOEXEC);
  if (rc >= 0 && peer != nullptr) *peer = FromHost(host);
  return Result(rc);
}

int Shutdown(int fd, int how) {
  // 0 maps to SHUT_RD, 1 to SHUT_WR, and any other value shuts both directions.
  int hostHow = how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR;
  return Result(::shutdown(fd, hostHow));
}

int LocalAddress(int fd, InetAddress* address) {
  sockaddr_in host{};
  socklen_t length = sizeof host;
  int rc = ::getsockname(fd, reinterpret_cast<sockaddr*>(&host), &length);
  if (rc == 0) *address = FromHost(host);
  return Result(rc);
}

int PeerAddress(int fd, InetAddress* address) {
  sockaddr_in host{};
  socklen_t length = sizeof host;
  int rc = ::getpeername(fd, reinterpret_cast<sockaddr*>(&host), &length);
  if (rc == 0) *address = FromHost(host);
  return Result(rc);
}

long Send(int fd, const void* data, size_t length, IoFlags flags) {
  return Result(::send(fd, data, length, HostFlags(flags)));
}

long SendTo(int fd, const void* data, size_t length, IoFlags flags, const InetAddress& to) {
  sockaddr_in host = ToHost(to);
  return Result(::sendto(fd, data, length, HostFlags(flags),
                         reinterpret_cast<const sockaddr*>(&host), sizeof host));
}

long Receive(int fd, void* data, size_t length, IoFlags flags) {
  // MSG_NOSIGNAL concerns sending only, so it is cleared for receives.
  return Result(::recv(fd, data, length, HostFlags(flags) & ~MSG_NOSIGNAL));
}

long ReceiveFrom(int fd, void* data, size_t length, IoFlags flags, InetAddress* from,
                 bool* truncated) {
  sockaddr_in host{};
  // recvmsg is used so that msg_flags can report MSG_TRUNC when a datagram was longer than the
  // buffer; the return value is then the number of bytes copied.
  iovec part{data, length};
  msghdr header{};
  header.msg_name = &host;
  header.msg_namelen = sizeof host;
  header.msg_iov = &part;
  header.msg_iovlen = 1;
  ssize_t rc = ::recvmsg(fd, &header, HostFlags(flags) & ~MSG_NOSIGNAL);
  if (rc < 0) return -errno;
  if (from != nullptr) *from = FromHost(host);
  if (truncated != nullptr) *truncated = (header.msg_flags & MSG_TRUNC) != 0;
  return static_cast<long>(rc);
}

int SetIntOption(int fd, IntOption option, int value) {
  int level, name;
  if (!OptionLevelName(option, &level, &name)) return -ENOPROTOOPT;
  return Result(::setsockopt(fd, level, name, &value, sizeof value));
}

int GetIntOption(int fd, IntOption option, int* value) {
  int level, name;
  if (!OptionLevelName(option, &level, &name)) return -ENOPROTOOPT;
  socklen_t length = sizeof *value;
  int rc = ::getsockopt(fd, level, name, value, &length);
  // The type is reported as 1 for a stream socket and 2 for every other type.
  if (rc == 0 && option == IntOption::kType) *value = *value == SOCK_STREAM ? 1 : 2;
  return Result(rc);
}

int SetLinger(int fd, bool on, int seconds) {
  linger value{on ? 1 : 0, seconds};
  return Result(::setsockopt(fd, SOL_SOCKET, SO_LINGER, &value, sizeof value));
}

int GetLinger(int fd, bool* on, int* seconds) {
  linger value{};
  socklen_t length = sizeof value;
  int rc = ::getsockopt(fd, SOL_SOCKET, SO_LINGER, &value, &length);
  if (rc == 0) {
    *on = value.l_onoff != 0;
    *seconds = value.l_linger;
  }
  return Result(rc);
}

int SetTimeoutMs(int fd, bool send, uint32_t ms) {
  ::timeval value{};
  // Splits milliseconds into a timeval, e.g. 1500 ms becomes 1 s and 500000 µs.
  value.tv_sec = ms / 1000;
  value.tv_usec = (ms % 1000) * 1000;
  return Result(::setsockopt(fd, SOL_SOCKET, send ? SO_SNDTIMEO : SO_RCVTIMEO, &value,
                             sizeof value));
}

int GetTimeoutMs(int fd, bool send, uint32_t* ms) {
  ::timeval value{};
  socklen_t length = sizeof value;
  int rc = ::getsockopt(fd, SOL_SOCKET, send ? SO_SNDTIMEO : SO_RCVTIMEO, &value, &length);
  // Converts back, dropping any part below a millisecond: 1 s and 500999 µs reads as 1500 ms.
  if (rc == 0) *ms = static_cast<uint32_t>(value.tv_sec * 1000 + value.tv_usec / 1000);
  return Result(rc);
}

int BytesWaiting(int fd, int* count) { return Result(::ioctl(fd, FIONREAD, count)); }

int SetNonBlocking(int fd, bool on) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return -errno;
  // F_GETFL followed by F_SETFL keeps the other status flags while only O_NONBLOCK changes.
  flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return Result(::fcntl(fd, F_SETFL, flags));
}

StreamState PeekStream(int fd, int* error) {
  char byte;
  // Peeks one byte without blocking and without consuming it; 0 means the peer shut the stream
  // down in order.
  ssize_t rc = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (rc > 0) return StreamState::kData;
  if (rc == 0) return StreamState::kEndOfStream;
  // An interrupted peek counts as no data yet; *error is written only for a real error.
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return StreamState::kNothing;
  *error = errno;
  return StreamState::kError;
}

int PollSockets(std::vector<PollItem>& items, int timeoutMs) {
  std::vector<pollfd> fds(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    fds[i].fd = items[i].fd;
    // Each wanted condition becomes its poll event: read is POLLIN, write is POLLOUT, except is
    // POLLPRI.
    fds[i].events = static_cast<short>((items[i].wantRead ? POLLIN : 0) |
                                       (items[i].wantWrite ? POLLOUT : 0) |
                                       (items[i].wantExcept ? POLLPRI : 0));
  }
  int rc = ::poll(fds.data(), fds.size(), timeoutMs);
  if (rc < 0) return -errno;
  int count = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    short got = fds[i].revents;
    // A closed or failed connection counts as readable (and writable), so the caller finds out.
    bool broken = (got & (POLLERR | POLLHUP)) != 0;
    items[i].canRead = items[i].wantRead && ((got & POLLIN) || broken);
    // POLLERR makes a socket writable so the error surfaces on send, but a hang-up alone does not.
    items[i].canWrite = items[i].wantWrite && ((got & POLLOUT) || (got & POLLERR));
    items[i].hasExcept = items[i].wantExcept && (got & POLLPRI);
    // The count is the number of items with at least one reported wanted condition, not poll's own
    // return value.
    if (items[i].canRead || items[i].canWrite || items[i].hasExcept) ++count;
  }
  return count;
}

Poller::Poller() : fd_(::epoll_create1(EPOLL_CLOEXEC)) {}

// A borrowed set is marked not owned, so the destructor leaves the descriptor open.
Poller::Poller(int fd, BorrowedSet) : fd_(fd), owned_(false) {}

Poller::~Poller() {
  if (owned_ && fd_ >= 0) ::close(fd_);
}

void Poller::Watch(int fd, uint64_t key, bool read, bool write, bool* registered,
                   Trigger trigger) {
  // Asking for neither read nor write removes the registration; the caller's *registered flag
  // records membership and decides between DEL, MOD and ADD.
  if (!read && !write) {
    if (*registered) {
      ::epoll_ctl(fd_, EPOLL_CTL_DEL, fd, nullptr);
      *registered = false;
    }
    return;
  }
  epoll_event event{};
  event.events = (read ? EPOLLIN : 0u) | (write ? EPOLLOUT : 0u);
  // Edge triggering also asks for EPOLLRDHUP so that a peer closing its write side is reported.
  if (trigger == Trigger::kEdge) event.events |= static_cast<uint32_t>(EPOLLET) | EPOLLRDHUP;
  // After one event, a one-shot descriptor stays silent until Watch is called again, which re-arms
  // it through EPOLL_CTL_MOD.
  if (trigger == Trigger::kOnce) event.events |= EPOLLONESHOT;
  event.data.u64 = key;
  if (*registered) {
    ::epoll_ctl(fd_, EPOLL_CTL_MOD, fd, &event);
  } else if (::epoll_ctl(fd_, EPOLL_CTL_ADD, fd, &event) == 0) {
    *registered = true;
  }
}

std::vector<Poller::Ready> Poller::Wait(int timeoutMs) {
  // At most 64 events are taken per call, and the rest wait for the next call; a non-EINTR failure
  // leaves n negative and yields an empty vector.
  epoll_event events[64];
  int n;
  do {
    n = ::epoll_wait(fd_, events, 64, timeoutMs);
  } while (n < 0 && errno == EINTR);
  std::vector<Ready> result;
  for (int i = 0; i < n; ++i) result.push_back(Describe(events[i].data.u64, events[i].events));
  return result;
}

Poller::Ready Poller::Describe(uint64_t key, uint32_t got) {
  // Reports the flags in this order: readable, writable, error, hang-up, peer closed its write
  // side.
  return {key, (got & EPOLLIN) != 0, (got & EPOLLOUT) != 0, (got & EPOLLERR) != 0,
          (got & EPOLLHUP) != 0, (got & EPOLLRDHUP) != 0};
}

LookupError LookupHostByName(const std::string& name, HostEntry* entry) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  // The SOCK_STREAM hint yields one entry per address instead of one for each socket type, and
  // AI_CANONNAME asks for the canonical name.
  hints.ai_flags = AI_CANONNAME;
  addrinfo* list = nullptr;
  int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &list);
  switch (rc) {
    case 0: break;
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
      return LookupError::kNotFound;
    case EAI_AGAIN: return LookupError::kTryAgain;
    // EAI_ADDRFAMILY means the host exists but has no IPv4 address.
    case EAI_ADDRFAMILY: return LookupError::kNoData;
    default: return LookupError::kNoRecovery;
  }
  // On success the list is non-null; without a canonical name, the queried name is used.
  entry->name = (list->ai_canonname != nullptr) ? list->ai_canonname : name;
  entry->aliases.clear();
  entry->addresses.clear();
  for (addrinfo* item = list; item != nullptr; item = item->ai_next) {
    if (item->ai_family != AF_INET || item->ai_addrlen < sizeof(sockaddr_in)) continue;
    sockaddr_in address;
    std::memcpy(&address, item->ai_addr, sizeof address);
    bool seen = false;
    // Duplicate addresses are dropped by a linear search, keeping the first-seen order.
    for (uint32_t known : entry->addresses) seen = seen || known == address.sin_addr.s_addr;
    if (!seen) entry->addresses.push_back(address.sin_addr.s_addr);
  }
  ::freeaddrinfo(list);
  // kNoData also covers a result in which every entry was skipped.
  return entry->addresses.empty() ? LookupError::kNoData : LookupError::kNone;
}

LookupError LookupHostByAddress(uint32_t address, HostEntry* entry) {
  sockaddr_in host{};
  host.sin_family = AF_INET;
  host.sin_addr.s_addr = address;
  char name[NI_MAXHOST];
  int rc = ::getnameinfo(reinterpret_cast<const sockaddr*>(&host), sizeof host, name, sizeof name,
                         nullptr, 0, NI_NAMEREQD);
  if (rc == EAI_NONAME) return LookupError::kNotFound;
  if (rc == EAI_AGAIN) return LookupError::kTryAgain;
  if (rc != 0) return LookupError::kNoRecovery;
  entry->name = name;
  entry->aliases.clear();
  entry->addresses.assign(1, address);
  return LookupError::kNone;
}

int GetHostName(std::string* name) {
  char buffer[256] = {};
  // The zero-filled buffer and the size minus one keep the name terminated even when the host
  // truncates it.
  if (::gethostname(buffer, sizeof buffer - 1) != 0) return -errno;
  *name = buffer;
  return 0;
}

namespace {

void FillService(const servent& found, ServiceEntry* entry) {
  entry->name = found.s_name;
  entry->aliases = Strings(found.s_aliases);
  // s_port is already in network byte order and is only narrowed.
  entry->port = static_cast<uint16_t>(found.s_port);
  entry->protocol = found.s_proto;
}

void FillProtocol(const protoent& found, ProtocolEntry* entry) {
  entry->name = found.p_name;
  entry->aliases = Strings(found.p_aliases);
  entry->number = found.p_proto;
}

}  // namespace

bool LookupServiceByName(const std::string& name, const char* protocol, ServiceEntry* entry) {
  servent result;
  servent* found = nullptr;
  // All strings of the entry must fit in these 1024 bytes; when they do not, the call fails and
  // the lookup reports false.
  char buffer[1024];
  if (::getservbyname_r(name.c_str(), protocol, &result, buffer, sizeof buffer, &found) != 0 ||
      found == nullptr) {
    return false;
  }
  FillService(*found, entry);
  return true;
}

bool LookupServiceByPort(uint16_t portNet, const char* protocol, ServiceEntry* entry) {
  servent result;
  servent* found = nullptr;
  char buffer[1024];
  if (::getservbyport_r(portNet, protocol, &result, buffer, sizeof buffer, &found) != 0 ||
      found == nullptr) {
    return false;
  }
  FillService(*found, entry);
  return true;
}

bool LookupProtocolByName(const std::string& name, ProtocolEntry* entry) {
  protoent result;
  protoent* found = nullptr;
  char buffer[1024];
  if (::getprotobyname_r(name.c_str(), &result, buffer, sizeof buffer, &found) != 0 ||
      found == nullptr) {
    return false;
  }
  FillProtocol(*found, entry);
  return true;
}

bool LookupProtocolByNumber(int number, ProtocolEntry* entry) {
  protoent result;
  protoent* found = nullptr;
  char buffer[1024];
  if (::getprotobynumber_r(number, &result, buffer, sizeof buffer, &found) != 0 ||
      found == nullptr) {
    return false;
  }
  FillProtocol(*found, entry);
  return true;
}

}  // namespace win::host
