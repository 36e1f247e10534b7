// Framing of a byte stream into whole messages: messages travel back to back, each opened by the
// packet header whose length field (offset 4, read as received) gives its size; a keep-alive is the
// 4 bytes {u32 10} alone. The buffer holds at least one largest message plus what follows it, and
// may be made larger, so that one receive takes all the socket holds.
//
// A message is handed out where it lies in the buffer, with no copy. The unread bytes move to the
// front only when room is made for the next receive (FreeSpace), and only the part of a message
// still arriving moves then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ze {

class TzeStreamFramer {
 public:
  enum class Item {
    kNone,       // nothing whole yet: wait for more bytes
    kKeepAlive,  // a keep-alive was taken off the front
    kMessage,    // a whole message was taken off the front
    kBroken,     // a length field that cannot be framed (below 24 or above the limit): the
                 // stream can never be read again and the connection must end
  };

  // Messages longer than `maxMessage` cannot be framed; the buffer holds `capacity` bytes (at
  // least `maxMessage`).
  explicit TzeStreamFramer(size_t maxMessage, size_t capacity = 0);

  // Where the next received bytes go, after the unread ones moved to the front: a message handed
  // out by Next is no longer valid after this.
  uint8_t* FreeSpace();
  // How many bytes fit there (once FreeSpace has made room).
  size_t FreeSize() const { return buffer_.size() - (fill_ - start_); }
  // Records that `count` bytes were written at FreeSpace().
  void Commit(size_t count);

  // Takes the next whole item off the front. A message is handed out in `message`, in place: the
  // caller may change its bytes (unscramble them) and must be done with it before FreeSpace.
  Item Next(std::span<uint8_t>& message);

  // Bytes received and not yet taken.
  size_t Fill() const { return fill_ - start_; }

  // Gives the buffer up (a message handed out may still be in use); the framer is empty after.
  std::vector<uint8_t> Release();

 private:
  std::vector<uint8_t> buffer_;
  size_t maxMessage_;
  size_t start_ = 0;  // first unread byte
  size_t fill_ = 0;   // one past the last received byte
};

}  // namespace ze
