// Registered message numbers. Nothing is shared between processes to hand them out: the number is
// a hash of the name, folded to upper case the way Windows-1252 folds it, so two programs that
// register the same name agree without talking to each other.
#include <cstdint>

#include "platform/messages/messages.h"

namespace win {
namespace {

uint8_t UpperAnsi(uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 0x20);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<uint8_t>(c - 0x20);
  switch (c) {
    case 0x9A: return 0x8A;  // s caron
    case 0x9C: return 0x8C;  // oe
    case 0x9E: return 0x8E;  // z caron
    case 0xFF: return 0x9F;  // y diaeresis
    default: return c;
  }
}

}  // namespace

UINT RegisterWindowMessage(const std::string& name) {
  if (name.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // FNV-1a over the folded bytes.
  uint32_t hash = 2166136261u;
  for (char c : name) {
    hash ^= UpperAnsi(static_cast<uint8_t>(c));
    hash *= 16777619u;
  }
  constexpr uint32_t kRange = kLastRegisteredMessage - kFirstRegisteredMessage + 1;
  return kFirstRegisteredMessage + (hash ^ (hash >> 16)) % kRange;
}

}  // namespace win
