#include "zeclient/transport/scramble.h"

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

void ScrambleBuffer(const TzeScrambleTable& table, uint8_t* buffer, size_t count) {
  // Whole 256-byte blocks against the whole table: a fixed-length loop with no index wrap, which
  // the compiler turns into wide XORs. Replies of many kilobytes pass through here on every send
  // and every receive.
  const uint8_t* key = table.data();
  size_t done = 0;
  for (; count - done >= table.size(); done += table.size()) {
    uint8_t* block = buffer + done;
    for (size_t i = 0; i < table.size(); ++i) block[i] ^= key[i];
  }
  uint8_t* tail = buffer + done;
  for (size_t i = 0; i < count - done; ++i) tail[i] ^= key[i];
}

void ScrambleMessage(const TzeScrambleTable& table, uint8_t* message, size_t length) {
  if (length <= 8) return;
  const uint32_t id = LoadU32(message);
  if (id == 1 || id == 11) return;
  ScrambleBuffer(table, message + 8, length - 8);
}

uint32_t EffectiveSeed(uint32_t requested) {
  if (requested != 0) return requested;
  const uint32_t tick = win::GetTickCount();
  return tick != 0 ? tick : kFallbackSeed;
}

}  // namespace ze
