// The bare wire, for comparison: a peer thread that echoes each message whole over a plain TCP
// socket, and a client that sends a message and waits for all of it to come back. Kept apart
// from the transport's headers, which stand in for the host's socket headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace bench {

class RawPingPong {
 public:
  // Listens on `address` (any free port) and connects to itself. Raises std::runtime_error.
  explicit RawPingPong(const std::string& address);
  ~RawPingPong();

  // Sends `length` bytes (behind a 4-byte length) and reads the echo back; false on a failure.
  bool RoundTrip(const uint8_t* data, size_t length);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace bench
