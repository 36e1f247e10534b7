// ShortMutex: the lock of the window and queue tables and of the socket table. Every message
// takes these a few times on its way, each for a few instructions' worth of work: a free lock
// costs one atomic operation each way and no library call. A thread that finds it held sleeps in
// the kernel until the holder lets go; nothing spins. Header only: the library's own locks use it
// too.
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace win::detail {

class ShortMutex {
 public:
  ShortMutex() = default;
  ShortMutex(const ShortMutex&) = delete;
  ShortMutex& operator=(const ShortMutex&) = delete;

  void lock() {
    uint32_t seen = kFree;
    if (!state_.compare_exchange_strong(seen, kHeld, std::memory_order_acquire,
                                        std::memory_order_relaxed))
      LockHeld(seen);
  }
  bool try_lock() {
    uint32_t seen = kFree;
    return state_.compare_exchange_strong(seen, kHeld, std::memory_order_acquire,
                                          std::memory_order_relaxed);
  }
  void unlock() {
    if (state_.exchange(kFree, std::memory_order_release) == kHeldWithSleepers) WakeOne();
  }

 private:
  static constexpr uint32_t kFree = 0;
  static constexpr uint32_t kHeld = 1;
  static constexpr uint32_t kHeldWithSleepers = 2;

  static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
                    std::atomic<uint32_t>::is_always_lock_free,
                "the kernel waits on the lock word itself");
  uint32_t* Word() { return reinterpret_cast<uint32_t*>(&state_); }

  // Sleeps until the lock is free, then takes it (marked as having sleepers, since others may
  // still sleep: the next unlock wakes one of them).
  void LockHeld(uint32_t seen) {
    if (seen != kHeldWithSleepers)
      seen = state_.exchange(kHeldWithSleepers, std::memory_order_acquire);
    while (seen != kFree) {
      // Returns at once when the word is no longer "held with sleepers" (the holder let go in
      // between), or when woken; either way the exchange below tells.
      ::syscall(SYS_futex, Word(), FUTEX_WAIT_PRIVATE, kHeldWithSleepers, nullptr, nullptr, 0);
      seen = state_.exchange(kHeldWithSleepers, std::memory_order_acquire);
    }
  }
  void WakeOne() { ::syscall(SYS_futex, Word(), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0); }

  std::atomic<uint32_t> state_{kFree};
};

}  // namespace win::detail
