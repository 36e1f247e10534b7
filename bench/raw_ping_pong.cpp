#include "bench/raw_ping_pong.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <thread>
#include <vector>

namespace bench {
namespace {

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

void PutLength(uint8_t* p, uint32_t n) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(n >> (8 * i));
}

uint32_t GetLength(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

struct RawPingPong::Impl {
  int listener = -1;
  int client = -1;
  std::thread peer;
  std::vector<uint8_t> out, in;

  void Serve() {
    const int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) return;
    std::vector<uint8_t> buffer;
    for (;;) {
      uint8_t header[4];
      if (!ReceiveAll(fd, header, 4)) break;
      const uint32_t n = GetLength(header);
      buffer.resize(4 + size_t{n});
      std::copy(header, header + 4, buffer.begin());
      if (!ReceiveAll(fd, buffer.data() + 4, n) || !SendAll(fd, buffer.data(), buffer.size()))
        break;
    }
    close(fd);
  }
};

RawPingPong::RawPingPong(const std::string& address) : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1)
    throw std::runtime_error("not an address: " + address);
  m.listener = socket(AF_INET, SOCK_STREAM, 0);
  socklen_t length = sizeof a;
  if (bind(m.listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      listen(m.listener, 1) != 0 ||
      getsockname(m.listener, reinterpret_cast<sockaddr*>(&a), &length) != 0)
    throw std::runtime_error("the ping-pong peer cannot listen on " + address);
  m.peer = std::thread([&m] { m.Serve(); });
  m.client = socket(AF_INET, SOCK_STREAM, 0);
  if (connect(m.client, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
    throw std::runtime_error("cannot reach the ping-pong peer");
}

RawPingPong::~RawPingPong() {
  Impl& m = *impl_;
  if (m.client >= 0) close(m.client);  // the peer sees the end and stops
  shutdown(m.listener, SHUT_RDWR);
  close(m.listener);
  if (m.peer.joinable()) m.peer.join();
}

bool RawPingPong::RoundTrip(const uint8_t* data, size_t length) {
  Impl& m = *impl_;
  m.out.resize(4 + length);
  PutLength(m.out.data(), static_cast<uint32_t>(length));
  std::copy(data, data + length, m.out.begin() + 4);
  m.in.resize(m.out.size());
  return SendAll(m.client, m.out.data(), m.out.size()) &&
         ReceiveAll(m.client, m.in.data(), m.in.size());
}

}  // namespace bench
