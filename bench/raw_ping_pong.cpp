/*
 * Sends framed messages to a peer thread that answers each one, either over TCP on a loopback
 * address or over a Unix-domain socket pair. Each frame carries the message length and the answer
 * length the client wants, then the message bytes. Serve reads whole frames and replies with that
 * many bytes taken from the start of the message in its buffer. Exchange fills the frame, sends it
 * and blocks until the full answer has arrived. The destructor closes the client end, which ends
 * Serve's loop, and then joins the peer thread.
 */
#include "bench/raw_ping_pong.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <thread>
#include <vector>

namespace bench {
namespace {

constexpr size_t kFrameHeader = 8;  // u32 length of the message, u32 length of the answer

// Loops over partial sends; MSG_NOSIGNAL makes a closed peer give an error here instead of raising
// SIGPIPE, and any zero or negative result returns false.
bool SendAll(int fd, const uint8_t* data, size_t n) {
  while (n > 0) {
    const ssize_t sent = send(fd, data, n, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    n -= static_cast<size_t>(sent);
  }
  return true;
}

bool ReceiveAll(int fd, uint8_t* data, size_t n) {
  while (n > 0) {
    const ssize_t got = recv(fd, data, n, 0);
    if (got <= 0) return false;
    data += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

// Writes the value little-endian: 0x01020304 is stored as bytes 04 03 02 01.
void PutU32(uint8_t* p, uint32_t n) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(n >> (8 * i));
}

uint32_t GetU32(const uint8_t* p) {
  // p[3] is widened to uint32_t before its shift by 24, so a top byte of 0x80 or more never moves
  // into the sign bit of an int.
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Gives an end its buffers as a transport gives its connection theirs, once it is made.
void SetBuffers(int fd, int buffer) {
  // Zero or a negative size keeps the system's own buffer sizes.
  if (buffer <= 0) return;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
}

}  // namespace

struct RawPingPong::Impl {
  int listener = -1;
  int client = -1;
  std::thread peer;
  std::vector<uint8_t> out, in;

  // Takes each message with as few receives as it can (usually one: the header and the bytes
  // behind it together) and answers it.
  static void Serve(int fd) {
    pthread_setname_np(pthread_self(), kRawPeerThreadName);
    // Starts with room for a 64 KiB message plus slack; larger messages grow the buffer below.
    std::vector<uint8_t> buffer(kFrameHeader + 65536 + 1024);
    size_t held = 0;
    for (;;) {
      // Keeps receiving until a full header and the whole message it announces are held.
      while (held < kFrameHeader || held < kFrameHeader + GetU32(buffer.data())) {
        if (held >= kFrameHeader && buffer.size() < kFrameHeader + GetU32(buffer.data()))
          buffer.resize(kFrameHeader + GetU32(buffer.data()));
        // Each receive reads as much as the buffer has room for, so it can also take in the start
        // of the next frame.
        const ssize_t got = recv(fd, buffer.data() + held, buffer.size() - held, 0);
        if (got <= 0) {
          close(fd);
          return;
        }
        held += static_cast<size_t>(got);
      }
      const size_t n = GetU32(buffer.data());
      const size_t answer = GetU32(buffer.data() + 4);
      // The answer is the first `answer` bytes after the header, which is the message itself when
      // the two lengths are equal; for example, a 100-byte message that asks for 8 gets its own
      // first 8 bytes back.
      if (buffer.size() < kFrameHeader + answer) buffer.resize(kFrameHeader + answer);
      if (!SendAll(fd, buffer.data() + kFrameHeader, answer)) break;
      // Whatever came behind this message starts the next one.
      std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(kFrameHeader + n),
                buffer.begin() + static_cast<std::ptrdiff_t>(held), buffer.begin());
      held -= kFrameHeader + n;
    }
    close(fd);
  }
};

RawPingPong::RawPingPong(const std::string& address, const RawEnds& ends)
    : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // sin_port is left at zero, so bind picks a free port, and getsockname then writes that port
  // back into `a` for connect to use.
  if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1)
    throw std::runtime_error("not an address: " + address);
  m.listener = socket(AF_INET, SOCK_STREAM, 0);
  socklen_t length = sizeof a;
  if (bind(m.listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      listen(m.listener, 1) != 0 ||
      getsockname(m.listener, reinterpret_cast<sockaddr*>(&a), &length) != 0)
    throw std::runtime_error("the ping-pong peer cannot listen on " + address);
  const int listener = m.listener;
  // The peer thread accepts a single connection, sets its buffers, and serves it until the
  // connection closes.
  m.peer = std::thread([listener, ends] {
    const int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) return;
    SetBuffers(fd, ends.peerBuffer);
    Impl::Serve(fd);
  });
  m.client = socket(AF_INET, SOCK_STREAM, 0);
  // listen has already been called, so connect can complete before the peer thread reaches accept.
  if (connect(m.client, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
    throw std::runtime_error("cannot reach the ping-pong peer");
  SetBuffers(m.client, ends.clientBuffer);
}

RawPingPong::RawPingPong() : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
    throw std::runtime_error("no socket pair for the same-machine peer");
  m.client = pair[0];
  // The peer thread owns the other end of the socket pair and closes it when Serve returns.
  m.peer = std::thread([fd = pair[1]] { Impl::Serve(fd); });
}

RawPingPong::~RawPingPong() {
  Impl& m = *impl_;
  if (m.client >= 0) close(m.client);  // the peer sees the end and stops
  if (m.listener >= 0) {
    // Shutting down the listener lets an accept that is still waiting return, so the join below
    // does not hang.
    shutdown(m.listener, SHUT_RDWR);
    close(m.listener);
  }
  if (m.peer.joinable()) m.peer.join();
}

bool RawPingPong::Exchange(const uint8_t* data, size_t length, size_t answerLength) {
  Impl& m = *impl_;
  // The out and in buffers are reused across calls and only resized, so repeated exchanges of the
  // same size allocate nothing.
  m.out.resize(kFrameHeader + length);
  PutU32(m.out.data(), static_cast<uint32_t>(length));
  PutU32(m.out.data() + 4, static_cast<uint32_t>(answerLength));
  std::copy(data, data + length, m.out.begin() + kFrameHeader);
  m.in.resize(answerLength);
  return SendAll(m.client, m.out.data(), m.out.size()) &&
         ReceiveAll(m.client, m.in.data(), m.in.size());
}

}  // namespace bench
