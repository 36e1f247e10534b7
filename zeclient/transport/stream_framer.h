// Framing of a byte stream into whole messages: messages travel back to back, each opened by the
// packet header whose length field (offset 4, read as received) gives its size; a keep-alive is the
// 4 bytes {u32 10} alone. The buffer holds one largest message plus what follows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ze {

class TzeStreamFramer {
 public:
  enum class Item {
    kNone,       // nothing whole yet: wait for more bytes
    kKeepAlive,  // a keep-alive was taken off the front
    kMessage,    // a whole message was taken off the front and copied out
    kBroken,     // a length field that cannot be framed (below 24 or above the limit): the
                 // stream can never be read again and the connection must end
  };

  explicit TzeStreamFramer(size_t maxMessage);

  // Where the next received bytes go, and how many fit.
  uint8_t* FreeSpace() { return buffer_.data() + fill_; }
  size_t FreeSize() const { return buffer_.size() - fill_; }
  // Records that `count` bytes were written at FreeSpace().
  void Commit(size_t count);

  // Takes the next whole item off the front. A message is copied into `message`, which is resized
  // to it, so the caller may hand it on while more bytes arrive.
  Item Next(std::vector<uint8_t>& message);

  size_t Fill() const { return fill_; }

 private:
  void Consume(size_t count);

  std::vector<uint8_t> buffer_;
  size_t fill_ = 0;
};

}  // namespace ze
