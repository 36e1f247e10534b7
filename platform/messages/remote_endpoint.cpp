/*
 * Carries window messages between processes of one user over Unix stream sockets, one listening
 * socket per process named by its pid in a shared runtime directory. A window handle carries its
 * owner's pid in its upper 32 bits, so posts and sends to a foreign handle are framed and queued
 * on a Link to that pid. A single detached I/O thread polls a wake eventfd, the listener and every
 * link; it decodes the frames and hands posts and sends to the window queues under UserLock,
 * answers existence and listing questions directly, and completes pending requests by sequence
 * number. mu_ is released before UserLock is taken, while Answer and Submit may take mu_ with
 * UserLock held.
 */
#include "platform/messages/remote_endpoint.h"

#include <dirent.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/kernel/settings.h"
#include "platform/messages/remote_frame.h"

namespace win::detail {
namespace {

// How long a question about a window (IsWindow, the window list) may take. The peer's I/O thread
// answers it without waiting for any window procedure, so only a broken peer gets near this.
constexpr DWORD kQuestionLimitMs = 5000;
// How long a connect may block when the peer's backlog is full.
constexpr int kConnectLimitMs = 2000;
// Stack buffer for one recv. A full chunk means more may be waiting, so ReadFrom reads again.
constexpr size_t kReadChunk = 65536;

// ok is false when the path is empty or does not fit in sun_path with its terminating zero.
struct UnixAddress {
  sockaddr_un address;
  bool ok;
};

// Value-initialized, so sun_path stays zero-terminated after the copy.
UnixAddress AddressOf(const std::string& path) {
  UnixAddress holder{};
  holder.address.sun_family = AF_UNIX;
  holder.ok = !path.empty() && path.size() < sizeof holder.address.sun_path;
  if (holder.ok) std::memcpy(holder.address.sun_path, path.data(), path.size());
  return holder;
}

// The directory of the process sockets; empty when it cannot be had.
std::string SocketDirectory() {
  std::string dir;
  try {
    dir = RuntimeDirectory() + "/messages";
  } catch (...) {
    return std::string();
  }
  // An existing directory is accepted as it is.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
  return dir;
}

// Signal 0 only probes. EPERM means the process exists under another user, so only ESRCH counts as
// gone.
bool ProcessGone(uint32_t pid) { return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

// Selects pid-named socket files. The ".pid.new" names used while binding fail this test, as does
// an empty name.
bool AllDigits(const char* name) {
  if (*name == '\0') return false;
  for (const char* p = name; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  return true;
}

// A connection to another process, made by either side.
struct Link {
  int fd = -1;
  // Nonzero marks an entry of outgoing_; Close uses it to remove that entry.
  uint32_t peer = 0;  // the process called, for connections this process made; else 0
  // Set once, under mu_, by Close. After that, Submit and Request refuse the link.
  bool closed = false;
  std::vector<uint8_t> out;  // bytes the socket has not taken yet
  // Offset into out of the first byte not yet sent. out and outSent are guarded by mu_.
  size_t outSent = 0;
  std::vector<uint8_t> in;  // bytes read but not yet framed (I/O thread only)
};

// A request awaiting its answer, keyed by sequence in pending_. The link is kept, so an answer
// arriving on another link is ignored and Close can fail the requests of a dead link.
struct Pending {
  std::shared_ptr<SentMessage> sent;
  std::shared_ptr<Link> link;
};

class Endpoint {
 public:
  static Endpoint& Get() {
    // Never destroyed: the I/O thread runs until the process ends.
    static Endpoint* const endpoint = new Endpoint();
    return *endpoint;
  }

  void EnsureListening();
  std::shared_ptr<Link> LinkTo(uint32_t pid);
  std::vector<uint32_t> Peers();
  // Queues the bytes on the link; false when the link is closed.
  bool Submit(const std::shared_ptr<Link>& link, const std::vector<uint8_t>& bytes);
  // Registers a request and sends it; false (nothing registered) when the link is closed.
  bool Request(const std::shared_ptr<Link>& link, const std::shared_ptr<SentMessage>& sent,
               Frame frame, const uint8_t* data, size_t length);
  // Used by a sender that gives up waiting. An answer arriving later then finds no entry and is
  // dropped.
  void Forget(uint64_t sequence);
  void Answer(const std::weak_ptr<Link>& link, uint64_t sequence, LRESULT result,
              AnswerStatus status, const std::vector<uint8_t>& data);
  void UnlinkOwnSocket();

 private:
  Endpoint();
  void Run();
  void Wake();
  void Accept();
  void ReadFrom(const std::shared_ptr<Link>& link);
  void Handle(const std::shared_ptr<Link>& link, const Frame& frame);
  void HandleSend(const std::shared_ptr<Link>& link, const Frame& frame);
  void HandleAnswer(const std::shared_ptr<Link>& link, const Frame& frame);
  void Flush(Link& link);  // caller holds mu_
  void Close(const std::shared_ptr<Link>& link);
  void RemoveStale(const std::string& path, const struct stat& before);

  std::mutex mu_;      // links, outgoing, pending, listener; never held while taking UserLock()
  std::mutex bindMu_;  // one bind at a time
  int wakeFd_ = -1;
  int listenFd_ = -1;
  // Replaced listeners are closed by the I/O thread on its next pass, since it may still be
  // polling their descriptors.
  std::vector<int> retiredListeners_;  // closed by the I/O thread
  std::string boundDir_;
  std::string boundPath_;
  // Compared with getpid(), so a forked child binds a socket of its own instead of using its
  // parent's.
  pid_t boundPid_ = 0;
  std::vector<std::shared_ptr<Link>> links_;
  std::map<uint32_t, std::shared_ptr<Link>> outgoing_;
  std::map<uint64_t, Pending> pending_;
  // Starts at 1 and is handed out by fetch_add, so each request of the process gets its own
  // sequence.
  std::atomic<uint64_t> nextSequence_{1};
  bool threadStarted_ = false;
};

void UnlinkAtExit() { Endpoint::Get().UnlinkOwnSocket(); }

Endpoint::Endpoint() {
  // On failure wakeFd_ stays negative, and EnsureListening and LinkTo then do nothing.
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  std::atexit(UnlinkAtExit);
}

void Endpoint::Wake() {
  uint64_t one = 1;
  // Raises the eventfd counter, making the I/O thread's poll return and rebuild its descriptor
  // set.
  [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void Endpoint::UnlinkOwnSocket() {
  std::lock_guard<std::mutex> lock(mu_);
  // A child that was forked without a new program must not take its parent's socket away.
  if (boundPid_ == ::getpid() && !boundPath_.empty()) ::unlink(boundPath_.c_str());
}

// bindMu_ keeps two callers from binding at once. The early return makes repeated calls cheap once
// this pid is bound in this directory. After a fork the pid differs, so the child binds its own
// socket.
void Endpoint::EnsureListening() {
  if (wakeFd_ < 0) return;
  const std::string dir = SocketDirectory();
  if (dir.empty()) return;
  std::lock_guard<std::mutex> bind(bindMu_);
  const pid_t pid = ::getpid();
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (boundPid_ == pid && boundDir_ == dir) return;
  }
  // Bound under a temporary name and renamed once it listens, so nobody ever finds the socket
  // file of a live process refusing connections (which would mark it as stale).
  const std::string path = dir + "/" + std::to_string(pid);
  const std::string temporary = dir + "/." + std::to_string(pid) + ".new";
  const auto address = AddressOf(temporary);
  if (!address.ok || !AddressOf(path).ok) return;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  ::unlink(temporary.c_str());
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address.address), sizeof address.address) !=
          0 ||
      ::chmod(temporary.c_str(), 0600) != 0 || ::listen(fd, 128) != 0 ||
      ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    ::close(fd);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The old listener is retired, and its socket file is removed only when this pid bound it.
    if (listenFd_ >= 0) {
      retiredListeners_.push_back(listenFd_);
      if (boundPid_ == pid && !boundPath_.empty()) ::unlink(boundPath_.c_str());
    }
    listenFd_ = fd;
    boundDir_ = dir;
    boundPath_ = path;
    boundPid_ = pid;
    if (!threadStarted_) {
      try {
        std::thread([this] { Run(); }).detach();
        threadStarted_ = true;
      } catch (...) {
        // Without the thread nobody hears the socket; it stays bound all the same.
      }
    }
  }
  // Lets the I/O thread start polling the new listener.
  Wake();
}

void Endpoint::RemoveStale(const std::string& path, const struct stat& before) {
  // Only the file that refused is removed: a process that has just taken over the id renames a
  // new socket into place, which has another inode.
  struct stat now {};
  if (::stat(path.c_str(), &now) != 0) return;
  if (now.st_ino != before.st_ino || now.st_dev != before.st_dev) return;
  ::unlink(path.c_str());
}

// Returns the open outgoing link to pid, or connects a new one, or null. Connecting blocks for at
// most kConnectLimitMs, and a refused connect removes the stale socket file.
std::shared_ptr<Link> Endpoint::LinkTo(uint32_t pid) {
  if (pid == 0 || wakeFd_ < 0) return nullptr;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = outgoing_.find(pid);
    if (it != outgoing_.end() && !it->second->closed) return it->second;
    // The I/O thread usually starts with the listener; a process without a window of its own
    // still needs it to hear its answers.
    if (!threadStarted_) {
      try {
        std::thread([this] { Run(); }).detach();
        threadStarted_ = true;
      } catch (...) {
        return nullptr;
      }
    }
  }
  const std::string dir = SocketDirectory();
  if (dir.empty()) return nullptr;
  const std::string path = dir + "/" + std::to_string(pid);
  const auto address = AddressOf(path);
  if (!address.ok) return nullptr;
  struct stat before {};
  // The inode seen before connecting lets RemoveStale tell a dead socket from a new one renamed
  // into place.
  if (::stat(path.c_str(), &before) != 0) return nullptr;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  // 2000 ms gives {2 s, 0 us}.
  timeval limit{kConnectLimitMs / 1000, (kConnectLimitMs % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address.address), sizeof address.address);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int error = errno;
    ::close(fd);
    // Refused means nobody listens on that file, so it is left over from a dead process.
    if (error == ECONNREFUSED) RemoveStale(path, before);
    return nullptr;
  }
  // Only a socket of this user is talked to.
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) {
    ::close(fd);
    return nullptr;
  }
  // The send timeout is cleared again. Later sends and receives use MSG_DONTWAIT instead.
  timeval none{0, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none);
  auto link = std::make_shared<Link>();
  link->fd = fd;
  link->peer = pid;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Another thread may have connected meanwhile; the first link stays and this socket is closed.
    auto it = outgoing_.find(pid);
    if (it != outgoing_.end() && !it->second->closed) {
      ::close(fd);
      return it->second;
    }
    outgoing_[pid] = link;
    links_.push_back(link);
  }
  // Adds the new link's descriptor to the I/O thread's poll set.
  Wake();
  return link;
}

// Lists the pids that have a socket file in the directory, without checking that they still run.
// Names over 10 digits, 0, values above 0x7FFFFFFF and this process are skipped, matching the
// range HandleProcess accepts.
std::vector<uint32_t> Endpoint::Peers() {
  std::vector<uint32_t> peers;
  const std::string dir = SocketDirectory();
  if (dir.empty()) return peers;
  DIR* listing = ::opendir(dir.c_str());
  if (!listing) return peers;
  const uint32_t self = static_cast<uint32_t>(::getpid());
  while (dirent* entry = ::readdir(listing)) {
    if (!AllDigits(entry->d_name) || std::strlen(entry->d_name) > 10) continue;
    const unsigned long long pid = std::strtoull(entry->d_name, nullptr, 10);
    if (pid == 0 || pid > 0x7FFFFFFF || pid == self) continue;
    peers.push_back(static_cast<uint32_t>(pid));
  }
  ::closedir(listing);
  return peers;
}

// Sends what the socket takes without blocking. Whatever is left stays in out for the I/O thread
// to send on POLLOUT. Once all is sent, the buffer is cleared so out does not grow.
void Endpoint::Flush(Link& link) {
  while (link.outSent < link.out.size()) {
    const ssize_t n = ::send(link.fd, link.out.data() + link.outSent,
                             link.out.size() - link.outSent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      link.outSent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Full (the I/O thread goes on when it can write) or broken (it sees the close).
    break;
  }
  if (link.outSent == link.out.size()) {
    link.out.clear();
    link.outSent = 0;
  }
}

bool Endpoint::Submit(const std::shared_ptr<Link>& link, const std::vector<uint8_t>& bytes) {
  bool wake;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (link->closed) return false;
    link->out.insert(link->out.end(), bytes.begin(), bytes.end());
    Flush(*link);
    // Bytes left unsent need the I/O thread to add POLLOUT for this link.
    wake = !link->out.empty();
  }
  if (wake) Wake();
  return true;
}

// The sequence is taken before locking. The pending entry is stored under the same lock that
// queues the bytes, so an answer read by the I/O thread can never come before its entry.
bool Endpoint::Request(const std::shared_ptr<Link>& link, const std::shared_ptr<SentMessage>& sent,
                       Frame frame, const uint8_t* data, size_t length) {
  frame.sequence = nextSequence_.fetch_add(1);
  sent->sequence = frame.sequence;
  std::vector<uint8_t> bytes;
  EncodeFrame(frame, data, length, bytes);
  bool wake;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (link->closed) return false;
    pending_[frame.sequence] = Pending{sent, link};
    link->out.insert(link->out.end(), bytes.begin(), bytes.end());
    Flush(*link);
    wake = !link->out.empty();
  }
  if (wake) Wake();
  return true;
}

void Endpoint::Forget(uint64_t sequence) {
  std::lock_guard<std::mutex> lock(mu_);
  pending_.erase(sequence);
}

// Sends the answer back on the link the request came in on. status and result travel in the frame,
// and data, for example a window list, as its payload.
void Endpoint::Answer(const std::weak_ptr<Link>& weak, uint64_t sequence, LRESULT result,
                      AnswerStatus status, const std::vector<uint8_t>& data) {
  std::shared_ptr<Link> link = weak.lock();
  if (!link) return;  // the asking process is gone
  Frame frame;
  frame.kind = FrameKind::kAnswer;
  frame.sequence = sequence;
  frame.status = static_cast<uint32_t>(status);
  frame.lParam = static_cast<uint64_t>(result);
  std::vector<uint8_t> bytes;
  EncodeFrame(frame, data.data(), data.size(), bytes);
  Submit(link, bytes);
}

// Accepts connections until accept4 fails, which is normally EAGAIN on the nonblocking listener.
// Accepted links keep peer 0: they only carry requests in and answers out, and are not reused by
// LinkTo.
void Endpoint::Accept() {
  for (;;) {
    int listenFd;
    {
      std::lock_guard<std::mutex> lock(mu_);
      listenFd = listenFd_;
    }
    if (listenFd < 0) return;
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;
    }
    ucred peer{};
    socklen_t size = sizeof peer;
    // Connections from another user are closed at once.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) {
      ::close(fd);
      continue;
    }
    auto link = std::make_shared<Link>();
    link->fd = fd;
    std::lock_guard<std::mutex> lock(mu_);
    links_.push_back(link);
  }
}

// Idempotent. It closes the socket and removes the link and its pending requests under mu_. The
// orphaned sends are then failed under UserLock, after mu_ is released.
void Endpoint::Close(const std::shared_ptr<Link>& link) {
  std::vector<std::shared_ptr<SentMessage>> orphans;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (link->closed) return;
    link->closed = true;
    ::close(link->fd);
    link->fd = -1;
    std::erase(links_, link);
    if (link->peer != 0) {
      auto it = outgoing_.find(link->peer);
      if (it != outgoing_.end() && it->second == link) outgoing_.erase(it);
    }
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (it->second.link == link) {
        orphans.push_back(std::move(it->second.sent));
        it = pending_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // The peer is gone: every send still waiting on it ends now.
  std::lock_guard<UserMutex> lock(UserLock());
  for (auto& sent : orphans) FailSent(*sent);
}

// Drains the socket, then decodes as many whole frames as the buffer holds. A partial frame stays
// in in for the next read. End of stream, a socket error or an undecodable frame closes the link,
// after the frames already read have been handled.
void Endpoint::ReadFrom(const std::shared_ptr<Link>& link) {
  uint8_t chunk[kReadChunk];
  bool gone = false;
  for (;;) {
    const ssize_t n = ::recv(link->fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n > 0) {
      link->in.insert(link->in.end(), chunk, chunk + n);
      if (static_cast<size_t>(n) < sizeof chunk) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    gone = true;  // end of stream or a broken connection
    break;
  }
  size_t offset = 0;
  for (;;) {
    Frame frame;
    size_t consumed = 0;
    const DecodeResult result =
        DecodeFrame(link->in.data() + offset, link->in.size() - offset, frame, consumed);
    if (result == DecodeResult::kNeedMore) break;
    if (result == DecodeResult::kBroken) {
      gone = true;
      break;
    }
    Handle(link, frame);
    offset += consumed;
  }
  // Drops the decoded prefix in one erase instead of once per frame.
  link->in.erase(link->in.begin(), link->in.begin() + static_cast<std::ptrdiff_t>(offset));
  if (gone) Close(link);
}

// Runs on the I/O thread. Posts to a missing window, or to a window whose owning queue is no
// longer alive, are dropped without a reply. Existence and listing questions are answered here
// without running any window procedure.
void Endpoint::Handle(const std::shared_ptr<Link>& link, const Frame& frame) {
  switch (frame.kind) {
    case FrameKind::kPost: {
      std::lock_guard<UserMutex> lock(UserLock());
      auto window = Windows().find(static_cast<HWND>(frame.hwnd));
      if (window != Windows().end() && window->second.owner->alive)
        PostLocked(window->second.owner, window->first, frame.message,
                   static_cast<WPARAM>(frame.wParam), static_cast<LPARAM>(frame.lParam));
      return;
    }
    case FrameKind::kBroadcastPost: {
      std::lock_guard<UserMutex> lock(UserLock());
      for (auto& [handle, window] : Windows())
        if (window.owner->alive)
          PostLocked(window.owner, handle, frame.message, static_cast<WPARAM>(frame.wParam),
                     static_cast<LPARAM>(frame.lParam));
      return;
    }
    case FrameKind::kSend:
    case FrameKind::kSendCopyData:
      HandleSend(link, frame);
      return;
    case FrameKind::kIsWindow: {
      bool exists;
      {
        std::lock_guard<UserMutex> lock(UserLock());
        auto window = Windows().find(static_cast<HWND>(frame.hwnd));
        exists = window != Windows().end() && !window->second.destroying;
      }
      Answer(link, frame.sequence, exists ? 1 : 0, AnswerStatus::kDone, {});
      return;
    }
    case FrameKind::kListWindows: {
      std::vector<uint8_t> data;
      {
        std::lock_guard<UserMutex> lock(UserLock());
        for (auto& [handle, window] : Windows()) {
          if (window.destroying) continue;
          // Each live handle is written as 8 bytes, least significant first. RemoteWindows reads
          // them back the same way.
          for (int i = 0; i < 8; ++i) data.push_back(static_cast<uint8_t>(handle >> (8 * i)));
        }
      }
      Answer(link, frame.sequence, 0, AnswerStatus::kDone, data);
      return;
    }
    case FrameKind::kAnswer:
      HandleAnswer(link, frame);
      return;
  }
}

// Turns an incoming send into a SentMessage queued on the target window's owning thread. For
// WM_COPYDATA the payload is copied into the SentMessage, and lParam points at its own
// COPYDATASTRUCT, so the data lives as long as the message.
void Endpoint::HandleSend(const std::shared_ptr<Link>& link, const Frame& frame) {
  auto sent = std::make_shared<SentMessage>();
  sent->hwnd = static_cast<HWND>(frame.hwnd);
  sent->message = frame.message;
  sent->wParam = static_cast<WPARAM>(frame.wParam);
  sent->lParam = static_cast<LPARAM>(frame.lParam);
  if (frame.kind == FrameKind::kSendCopyData) {
    sent->copyBytes.assign(frame.data, frame.data + frame.dataLength);
    sent->copyData.dwData = static_cast<ULONG_PTR>(frame.lParam);
    sent->copyData.cbData = static_cast<DWORD>(frame.dataLength);
    sent->copyData.lpData = frame.dataLength > 0 ? sent->copyBytes.data() : nullptr;
    sent->lParam = reinterpret_cast<LPARAM>(&sent->copyData);
  }
  std::weak_ptr<Link> weak = link;
  const uint64_t sequence = frame.sequence;
  // Holds only a weak link, so a reply after the asking process has gone does nothing.
  sent->answerBack = [this, weak, sequence](const SentMessage& done) {
    Answer(weak, sequence, done.result, AnswerStatus::kDone, {});
  };
  std::lock_guard<UserMutex> lock(UserLock());
  auto window = Windows().find(sent->hwnd);
  // For a missing or dead target, the kNoWindow answer makes the sender fail the send instead of
  // waiting.
  if (window == Windows().end() || !window->second.owner->alive) {
    sent->answerBack = nullptr;
    Answer(weak, sequence, 0, AnswerStatus::kNoWindow, {});
    return;
  }
  window->second.owner->PushIncoming(sent);
}

// Completes the request whose sequence the answer carries, if it is still pending and was sent on
// this link. A status other than kDone fails it. answerData is filled before completion so the
// waiter sees it.
void Endpoint::HandleAnswer(const std::shared_ptr<Link>& link, const Frame& frame) {
  std::shared_ptr<SentMessage> sent;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = pending_.find(frame.sequence);
    if (it == pending_.end() || it->second.link != link) return;  // abandoned meanwhile
    sent = std::move(it->second.sent);
    pending_.erase(it);
  }
  std::lock_guard<UserMutex> lock(UserLock());
  sent->answerData.assign(frame.data, frame.data + frame.dataLength);
  if (frame.status != static_cast<uint32_t>(AnswerStatus::kDone)) {
    FailSent(*sent);
  } else {
    CompleteSent(*sent, static_cast<LRESULT>(frame.lParam));
  }
}

// The poll set is rebuilt on every pass from links_ under mu_: index 0 is the wake eventfd, 1 the
// listener (poll ignores it while negative), and then one entry per link. POLLOUT is asked only
// while a link has unsent bytes, so poll does not return at once for writable idle sockets.
void Endpoint::Run() {
  std::vector<pollfd> fds;
  std::vector<std::shared_ptr<Link>> polled;
  for (;;) {
    fds.clear();
    polled.clear();
    {
      std::lock_guard<std::mutex> lock(mu_);
      for (int fd : retiredListeners_) ::close(fd);
      retiredListeners_.clear();
      fds.push_back(pollfd{wakeFd_, POLLIN, 0});
      fds.push_back(pollfd{listenFd_, POLLIN, 0});
      for (auto& link : links_) {
        const short events = static_cast<short>(POLLIN | (link->out.empty() ? 0 : POLLOUT));
        fds.push_back(pollfd{link->fd, events, 0});
        polled.push_back(link);
      }
    }
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      ::usleep(1000);  // should never happen; do not spin
      continue;
    }
    if (fds[0].revents & POLLIN) {
      uint64_t value;
      [[maybe_unused]] ssize_t n = ::read(wakeFd_, &value, sizeof value);
    }
    if (fds[1].fd >= 0 && (fds[1].revents & POLLIN)) Accept();
    // polled holds the links by shared_ptr, so a link closed by another thread during this pass is
    // still valid and is skipped through closed.
    for (size_t i = 0; i < polled.size(); ++i) {
      const short revents = fds[i + 2].revents;
      const std::shared_ptr<Link>& link = polled[i];
      if (revents == 0) continue;
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (link->closed) continue;
        if (revents & POLLOUT) Flush(*link);
      }
      // Hang-up and error events also go to ReadFrom, whose recv sees the end and closes the link.
      if (revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) ReadFrom(link);
    }
  }
}

}  // namespace

// The upper 32 bits of a handle are its owner's pid, for example 0x000004D2'00000001 gives 1234.
// Both 0 and values above 0x7FFFFFFF give 0, meaning no other process.
uint32_t HandleProcess(HWND hwnd) {
  const uint64_t upper = static_cast<uint64_t>(hwnd) >> 32;
  return upper == 0 || upper > 0x7FFFFFFF ? 0 : static_cast<uint32_t>(upper);
}

namespace {

std::atomic<uint32_t> g_ownPid{0};

// This process's id, asked of the system once (and again in a child made by fork): every post
// and send asks whether its window is another process's.
uint32_t OwnPid() {
  // Registered once. The fork child handler stores the child's own pid, so the cached value never
  // shows the parent's.
  static const bool watchingForks = [] {
    ::pthread_atfork(nullptr, nullptr, [] { g_ownPid.store(static_cast<uint32_t>(::getpid())); });
    return true;
  }();
  (void)watchingForks;
  uint32_t pid = g_ownPid.load(std::memory_order_relaxed);
  if (pid == 0) {
    pid = static_cast<uint32_t>(::getpid());
    g_ownPid.store(pid, std::memory_order_relaxed);
  }
  return pid;
}

}  // namespace

// Handles with no pid, and handles of this process, are local.
bool IsRemoteHandle(HWND hwnd) {
  const uint32_t pid = HandleProcess(hwnd);
  return pid != 0 && pid != OwnPid();
}

void EnsureReachable() { Endpoint::Get().EnsureListening(); }

// Succeeds once the frame is queued on the link, not when it is delivered. WM_COPYDATA is refused
// because it cannot be posted. A process that cannot be reached gives ERROR_INVALID_WINDOW_HANDLE.
BOOL PostRemote(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COPYDATA) {
    SetLastError(ERROR_MESSAGE_SYNC_ONLY);
    return FALSE;
  }
  Endpoint& endpoint = Endpoint::Get();
  std::shared_ptr<Link> link = endpoint.LinkTo(HandleProcess(hwnd));
  Frame frame;
  frame.kind = FrameKind::kPost;
  frame.hwnd = hwnd;
  frame.message = message;
  frame.wParam = wParam;
  frame.lParam = static_cast<uint64_t>(lParam);
  std::vector<uint8_t> bytes;
  EncodeFrame(frame, nullptr, 0, bytes);
  if (!link || !endpoint.Submit(link, bytes)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return TRUE;
}

// Sends one broadcast frame to each peer listed in the directory, and unreachable peers are
// skipped silently. WM_COPYDATA is dropped.
void BroadcastPostRemote(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COPYDATA) return;
  Endpoint& endpoint = Endpoint::Get();
  Frame frame;
  frame.kind = FrameKind::kBroadcastPost;
  frame.message = message;
  frame.wParam = wParam;
  frame.lParam = static_cast<uint64_t>(lParam);
  std::vector<uint8_t> bytes;
  EncodeFrame(frame, nullptr, 0, bytes);
  for (uint32_t pid : endpoint.Peers()) {
    if (std::shared_ptr<Link> link = endpoint.LinkTo(pid)) endpoint.Submit(link, bytes);
  }
}

// Frames and registers a send, returning the SentMessage for the caller to wait on, or null with
// the last error set. For WM_COPYDATA, frame.lParam carries dwData and the payload follows the
// frame, up to kMaxFrameData bytes.
std::shared_ptr<SentMessage> StartRemoteSend(HWND hwnd, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
  Frame frame;
  frame.kind = FrameKind::kSend;
  frame.hwnd = hwnd;
  frame.message = message;
  frame.wParam = wParam;
  frame.lParam = static_cast<uint64_t>(lParam);
  const uint8_t* data = nullptr;
  size_t length = 0;
  if (message == WM_COPYDATA) {
    // The bytes travel by value: the receiver gets a copy of its own.
    const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (!copy || (copy->cbData > 0 && !copy->lpData) || copy->cbData > kMaxFrameData) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    frame.kind = FrameKind::kSendCopyData;
    frame.lParam = copy->dwData;
    data = static_cast<const uint8_t*>(copy->lpData);
    length = copy->cbData;
  }
  Endpoint& endpoint = Endpoint::Get();
  std::shared_ptr<Link> link = endpoint.LinkTo(HandleProcess(hwnd));
  auto sent = std::make_shared<SentMessage>();
  sent->hwnd = hwnd;
  sent->message = message;
  sent->wParam = wParam;
  sent->lParam = lParam;
  sent->sender = CurrentQueue();
  if (!link || !endpoint.Request(link, sent, frame, data, length)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return sent;
}

// Withdraws the pending entry, so an answer arriving after the sender stops waiting is dropped.
void ForgetRemote(const SentMessage& sent) { Endpoint::Get().Forget(sent.sequence); }

namespace {

// Asks another process's I/O thread a question about its windows; null when it cannot be asked.
std::shared_ptr<SentMessage> Ask(uint32_t pid, FrameKind kind, HWND hwnd) {
  // A dead pid is refused before LinkTo, which would otherwise try to connect to its socket file.
  // The wait does not serve incoming sends and is bounded by kQuestionLimitMs, after which the
  // request is forgotten.
  if (pid == 0 || ProcessGone(pid)) return nullptr;
  Endpoint& endpoint = Endpoint::Get();
  std::shared_ptr<Link> link = endpoint.LinkTo(pid);
  if (!link) return nullptr;
  auto sent = std::make_shared<SentMessage>();
  sent->hwnd = hwnd;
  sent->sender = CurrentQueue();
  Frame frame;
  frame.kind = kind;
  frame.hwnd = hwnd;
  if (!endpoint.Request(link, sent, frame, nullptr, 0)) return nullptr;
  const uint64_t sequence = sent->sequence;
  if (!WaitForAnswer(*sent->sender, *sent, kQuestionLimitMs, /*serve=*/false,
                     [sequence] { Endpoint::Get().Forget(sequence); }))
    return nullptr;
  return sent->failed ? nullptr : sent;
}

}  // namespace

BOOL IsRemoteWindow(HWND hwnd) {
  std::shared_ptr<SentMessage> answer = Ask(HandleProcess(hwnd), FrameKind::kIsWindow, hwnd);
  // A failure, time-out or unreachable process gives FALSE, the same as a missing window.
  return answer && answer->result != 0 ? TRUE : FALSE;
}

std::vector<HWND> RemoteWindows() {
  std::vector<HWND> all;
  for (uint32_t pid : Endpoint::Get().Peers()) {
    std::shared_ptr<SentMessage> answer = Ask(pid, FrameKind::kListWindows, 0);
    if (!answer) continue;
    const std::vector<uint8_t>& data = answer->answerData;
    // A trailing partial record of fewer than 8 bytes is ignored.
    for (size_t at = 0; at + 8 <= data.size(); at += 8) {
      uint64_t handle = 0;
      for (int i = 0; i < 8; ++i) handle |= static_cast<uint64_t>(data[at + i]) << (8 * i);
      // A process only lists its own windows.
      if (HandleProcess(static_cast<HWND>(handle)) == pid) all.push_back(static_cast<HWND>(handle));
    }
  }
  return all;
}

}  // namespace win::detail
