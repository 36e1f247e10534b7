#include "server/storage/content_sum.h"

#include "server/storage/crc32.h"
#include "zeclient/base/le_bytes.h"

namespace zesrv::storage {
namespace {

// A bijective mix of 64 bits (the finaliser of splitmix64): folding a change in as
// Mix(sum ^ change) makes the sum depend on the changes' order, not only on which they are.
uint64_t Mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// A change's frame around its body: the length before it, the CRC after it.
constexpr size_t kLengthBytes = 4;
constexpr size_t kCrcBytes = 4;

}  // namespace

ContentSum ContentSum::Unknown() {
  ContentSum sum;
  sum.known_ = false;
  return sum;
}

void ContentSum::AddHead(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  // A head after a change is no head: the order of a file is its head, then its changes.
  if (changesBegun_) known_ = false;
  headCrc_ = Crc32(headCrc_, bytes.data(), bytes.size());
  headSize_ += bytes.size();
}

void ContentSum::AddChange(uint32_t length, uint32_t crc) {
  changesBegun_ = true;
  changes_ = Mix(changes_ ^ (uint64_t{length} << 32 | crc));
}

void ContentSum::AddChanges(std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    if (bytes.size() < kLengthBytes + kCrcBytes) {
      known_ = false;
      return;
    }
    const uint32_t length = ze::LoadU32(bytes.data());
    if (length > bytes.size() - kLengthBytes - kCrcBytes) {
      known_ = false;
      return;
    }
    AddChange(length, ze::LoadU32(bytes.data() + kLengthBytes + length));
    bytes = bytes.subspan(kLengthBytes + length + kCrcBytes);
  }
}

}  // namespace zesrv::storage
