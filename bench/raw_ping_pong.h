// The bare wire, for comparison: a peer thread that answers each message over a plain socket, and
// a client that sends a message and waits for the whole answer. Kept apart from the transport's
// headers, which stand in for the host's socket headers.
//
// A TCP peer's two ends can be given the socket buffer sizes the transports give theirs, set once
// the connection is made as the transports set them, so that its round trip is the one ours would
// have with nothing of ours in it. A same-machine peer talks over a Unix-domain socket pair, the
// cheapest way two threads or processes of one machine exchange bytes through the kernel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace bench {

// The name of the peers' answering threads, for the process's counters.
constexpr char kRawPeerThreadName[] = "raw peer";

// The socket buffers of the two ends of a TCP connection; 0: as the system makes them.
struct RawEnds {
  int clientBuffer = 0;  // SO_SNDBUF and SO_RCVBUF of the calling end
  int peerBuffer = 0;    // the same for the answering end
};

class RawPingPong {
 public:
  // A TCP peer listening on `address` (any free port), connected to at once. Raises
  // std::runtime_error.
  RawPingPong(const std::string& address, const RawEnds& ends);
  // A same-machine peer over a Unix-domain stream socket pair. Raises std::runtime_error.
  RawPingPong();
  ~RawPingPong();

  // Sends `length` bytes (behind an 8-byte frame header) and reads the peer's answer of
  // `answerLength` bytes; false on a failure.
  bool Exchange(const uint8_t* data, size_t length, size_t answerLength);
  // The message echoed whole.
  bool RoundTrip(const uint8_t* data, size_t length) { return Exchange(data, length, length); }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace bench
