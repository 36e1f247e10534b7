// The host's BSD sockets, behind names that do not collide with the Windows ones. The host's socket
// headers define SOL_SOCKET, FIONREAD, INADDR_ANY and friends as macros, so they are included only
// by host_socket.cpp; everything else speaks this interface. Failures come back as negative errno
// values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace win::host {

// An IPv4 end point, both fields in network byte order as they stand on the wire.
struct InetAddress {
  uint32_t addr = 0;
  uint16_t port = 0;
};

enum class SocketType { kStream, kDatagram };

// Makes a socket (close-on-exec, blocking). Returns the descriptor or -errno.
int OpenInetSocket(SocketType type, int protocol);
int Close(int fd);
int Bind(int fd, const InetAddress& address);
int Connect(int fd, const InetAddress& address);
int Listen(int fd, int backlog);
// The new descriptor (close-on-exec, blocking) or -errno.
int Accept(int fd, InetAddress* peer);
// how: 0 receive, 1 send, 2 both.
int Shutdown(int fd, int how);
int LocalAddress(int fd, InetAddress* address);
int PeerAddress(int fd, InetAddress* address);

// Flags for Send/Receive, in the host's own terms.
struct IoFlags {
  bool outOfBand = false;
  bool peek = false;
  bool dontRoute = false;
};
// Sends never raise SIGPIPE. Results: bytes or -errno.
long Send(int fd, const void* data, size_t length, IoFlags flags);
long SendTo(int fd, const void* data, size_t length, IoFlags flags, const InetAddress& to);
long Receive(int fd, void* data, size_t length, IoFlags flags);
// *truncated is set when the datagram was longer than the buffer.
long ReceiveFrom(int fd, void* data, size_t length, IoFlags flags, InetAddress* from,
                 bool* truncated);

// Options with an integer value.
enum class IntOption {
  kDebug, kAcceptConn, kReuseAddr, kKeepAlive, kDontRoute, kBroadcast, kOobInline,
  kSendBuffer, kReceiveBuffer, kSendLowWater, kReceiveLowWater, kError, kType, kTcpNoDelay,
  kTcpQuickAck,
};
int SetIntOption(int fd, IntOption option, int value);
// For kError the value is an errno; for kType 1 stream, 2 datagram.
int GetIntOption(int fd, IntOption option, int* value);
int SetLinger(int fd, bool on, int seconds);
int GetLinger(int fd, bool* on, int* seconds);
int SetTimeoutMs(int fd, bool send, uint32_t ms);
int GetTimeoutMs(int fd, bool send, uint32_t* ms);

int BytesWaiting(int fd, int* count);
int SetNonBlocking(int fd, bool on);

// What a readable stream socket holds, found without consuming anything.
enum class StreamState { kData, kEndOfStream, kError, kNothing };
StreamState PeekStream(int fd, int* error);

// Waits on several descriptors (select).
struct PollItem {
  int fd = -1;
  bool wantRead = false, wantWrite = false, wantExcept = false;
  bool canRead = false, canWrite = false, hasExcept = false;
};
// Number of descriptors with something to report, or -errno. timeoutMs < 0 waits for ever.
int PollSockets(std::vector<PollItem>& items, int timeoutMs);

// An epoll set. Keys are the caller's.
class Poller {
 public:
  Poller();
  // A view of a set someone else made and closes (a thread's wait set).
  enum BorrowedSet { kBorrowed };
  Poller(int fd, BorrowedSet);
  ~Poller();
  Poller(const Poller&) = delete;
  Poller& operator=(const Poller&) = delete;

  bool ok() const { return fd_ >= 0; }
  enum class Trigger {
    kLevel,  // told while ready
    kEdge,   // told once per new arrival, and when the peer shuts its sending side
    kOnce,   // told once, then not again until watched anew
  };
  // Adds, changes or (with neither) removes the descriptor.
  void Watch(int fd, uint64_t key, bool read, bool write, bool* registered,
             Trigger trigger = Trigger::kLevel);

  struct Ready {
    uint64_t key;
    bool read, write, error, hangUp;
    bool peerShutdown;  // the peer will send nothing more (edge-triggered watches only)
  };
  // Waits until something is ready (timeoutMs < 0: for ever; 0: only looks); returns what is.
  std::vector<Ready> Wait(int timeoutMs = -1);
  // What the host's event bits for one descriptor of a set say.
  static Ready Describe(uint64_t key, uint32_t events);
  // The set's own descriptor: readable while something in the set is ready.
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  bool owned_ = true;
};

// Name service.
enum class LookupError { kNone, kNotFound, kTryAgain, kNoRecovery, kNoData };
struct HostEntry {
  std::string name;
  std::vector<std::string> aliases;
  std::vector<uint32_t> addresses;  // network byte order
};
LookupError LookupHostByName(const std::string& name, HostEntry* entry);
LookupError LookupHostByAddress(uint32_t address, HostEntry* entry);
int GetHostName(std::string* name);

struct ServiceEntry {
  std::string name;
  std::vector<std::string> aliases;
  uint16_t port = 0;  // network byte order
  std::string protocol;
};
bool LookupServiceByName(const std::string& name, const char* protocol, ServiceEntry* entry);
bool LookupServiceByPort(uint16_t portNet, const char* protocol, ServiceEntry* entry);

struct ProtocolEntry {
  std::string name;
  std::vector<std::string> aliases;
  int number = 0;
};
bool LookupProtocolByName(const std::string& name, ProtocolEntry* entry);
bool LookupProtocolByNumber(int number, ProtocolEntry* entry);

}  // namespace win::host
