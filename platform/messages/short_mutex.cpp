#include "platform/messages/short_mutex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace win::detail {
namespace {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
                  std::atomic<uint32_t>::is_always_lock_free,
              "the kernel waits on the lock word itself");

uint32_t* Word(std::atomic<uint32_t>& state) { return reinterpret_cast<uint32_t*>(&state); }

}  // namespace

void ShortMutex::LockHeld(uint32_t seen) {
  if (seen != kHeldWithSleepers) seen = state_.exchange(kHeldWithSleepers, std::memory_order_acquire);
  while (seen != kFree) {
    // Returns at once when the word is no longer "held with sleepers" (the holder let go between
    // the exchange and this call), or when woken; either way the exchange below tells.
    ::syscall(SYS_futex, Word(state_), FUTEX_WAIT_PRIVATE, kHeldWithSleepers, nullptr, nullptr,
              0);
    seen = state_.exchange(kHeldWithSleepers, std::memory_order_acquire);
  }
}

void ShortMutex::WakeOne() {
  ::syscall(SYS_futex, Word(state_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

}  // namespace win::detail
