#include "zeclient/transport/scramble.h"

#include <algorithm>
#include <cstring>

#include "platform/kernel/tick.h"
#include "zeclient/base/le_bytes.h"

namespace ze {
namespace {

constexpr int32_t kModulus = 259200;
constexpr int32_t kMultiplier = 7141;
constexpr int32_t kIncrement = 54773;
constexpr uint32_t kFallbackSeed = 0x5A17C3E9u;

}  // namespace

void BuildScrambleTable(int32_t seed, TzeScrambleTable& table) {
  // |x| stays below 259200, so x * 7141 + 54773 and x * 256 fit in 32 signed bits; C++ division
  // truncates toward zero as the peer's does.
  int32_t x = seed % kModulus;
  for (size_t i = 0; i < table.size(); ++i) {
    x = (x * kMultiplier + kIncrement) % kModulus;
    table[i] = static_cast<uint8_t>(static_cast<uint32_t>((x * 256) / kModulus) & 0xFFu);
  }
}

namespace {

// out[i] = in[i] ^ table[(start + i) mod 256] for count bytes (out may be in), sixteen bytes at a
// time up to each turn of the key: replies of many kilobytes pass through here on every send and
// every receive, and every request of a few dozen bytes as well, so nothing is set up first.
void XorWithTable(const TzeScrambleTable& table, const uint8_t* in, uint8_t* out, size_t count,
                  size_t start = 0) {
  using Chunk = uint8_t __attribute__((vector_size(16)));
  size_t done = 0;
  while (done < count) {
    const size_t k = (start + done) % table.size();
    const size_t run = std::min(count - done, table.size() - k);
    size_t i = 0;
    for (; i + sizeof(Chunk) <= run; i += sizeof(Chunk)) {
      Chunk chunk, key;
      std::memcpy(&chunk, in + done + i, sizeof chunk);
      std::memcpy(&key, table.data() + k + i, sizeof key);
      chunk ^= key;
      std::memcpy(out + done + i, &chunk, sizeof chunk);
    }
    for (; i < run; ++i) out[done + i] = in[done + i] ^ table[k + i];
    done += run;
  }
}

bool Exempt(const uint8_t* message, size_t length) {
  if (length <= 8) return true;
  const uint32_t id = LoadU32(message);
  return id == 1 || id == 11;
}

}  // namespace

void ScrambleBuffer(const TzeScrambleTable& table, uint8_t* buffer, size_t count) {
  XorWithTable(table, buffer, buffer, count);
}

void ScrambleMessage(const TzeScrambleTable& table, uint8_t* message, size_t length) {
  if (Exempt(message, length)) return;
  ScrambleBuffer(table, message + 8, length - 8);
}

void ScrambleMessageCopy(const TzeScrambleTable& table, const uint8_t* message, size_t length,
                         uint8_t* out) {
  if (Exempt(message, length)) {
    if (length > 0) std::memcpy(out, message, length);
    return;
  }
  std::memcpy(out, message, 8);
  XorWithTable(table, message + 8, out + 8, length - 8);
}

void ScrambleMessagePart(const TzeScrambleTable& table, uint32_t messageId, size_t offset,
                         const uint8_t* in, size_t count, uint8_t* out) {
  if (count == 0) return;
  if (messageId == 1 || messageId == 11 || offset < 8) {
    std::memcpy(out, in, count);
    return;
  }
  XorWithTable(table, in, out, count, offset - 8);
}

bool TableScrambles(const TzeScrambleTable& table) {
  for (const uint8_t b : table)
    if (b != 0) return true;
  return false;
}

uint32_t EffectiveSeed(uint32_t requested) {
  if (requested != 0) return requested;
  const uint32_t tick = win::GetTickCount();
  return tick != 0 ? tick : kFallbackSeed;
}

}  // namespace ze
