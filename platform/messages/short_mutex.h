// ShortMutex: the lock of the window and queue tables and of the socket table. Every message
// takes these a few times on its way, each for a few instructions' worth of work: a free lock
// costs one atomic operation each way and no library call. A thread that finds it held sleeps in
// the kernel until the holder lets go; nothing spins.
#pragma once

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

  // Sleeps until the lock is free, then takes it (marked as having sleepers, since others may
  // still sleep: the next unlock wakes one of them).
  void LockHeld(uint32_t seen);
  void WakeOne();

  std::atomic<uint32_t> state_{kFree};
};

}  // namespace win::detail
