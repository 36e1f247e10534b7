// TzePadLock: the lock every list, pool and queue of the library carries.
//
// It is a short mutex that is re-entrant for its owning thread. It locks for real always
// (not only once a second thread exists): a thread may start at any moment, and a lock taken while
// the process had one thread must still exclude the second. Unlocking more often than locking is
// harmless: an unlock by a thread that does not hold the lock does nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/kernel/short_mutex.h"

namespace ze {

class TzePadLock {
 public:
  TzePadLock() = default;
  TzePadLock(const TzePadLock&) = delete;
  TzePadLock& operator=(const TzePadLock&) = delete;

  // true: enter (re-entrant) and count; false: uncount and leave, only when the calling thread
  // holds the lock.
  void SetLocked(bool locked) {
    if (locked)
      Lock();
    else
      Unlock();
  }
  // Every request takes a few of these on each side: a re-entry costs a compare, a first entry
  // one short mutex.
  void Lock() {
    const std::thread::id me = std::this_thread::get_id();
    // Only this thread ever stores its own id here, so a relaxed look tells whether it holds
    // the lock.
    if (owner_.load(std::memory_order_relaxed) != me) {
      mutex_.lock();
      owner_.store(me, std::memory_order_relaxed);
    }
    count_.store(count_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
  void Unlock() {
    // Only the holder may let go; a surplus unlock (or one from another thread) is ignored rather
    // than releasing a lock this thread never entered.
    if (owner_.load(std::memory_order_relaxed) != std::this_thread::get_id()) return;
    const int32_t count = count_.load(std::memory_order_relaxed);
    if (count <= 0) return;
    count_.store(count - 1, std::memory_order_relaxed);
    if (count > 1) return;
    owner_.store(std::thread::id{}, std::memory_order_relaxed);
    mutex_.unlock();
  }

  // How many times the holding thread has entered; 0 when free. Meant for tests and assertions.
  int32_t LockCount() const { return count_.load(std::memory_order_relaxed); }
  bool HeldByCurrentThread() const {
    return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
  }

 private:
  win::detail::ShortMutex mutex_;
  std::atomic<std::thread::id> owner_{};
  std::atomic<int32_t> count_{0};
};

// Holds a pad lock for a scope, released also when an exception passes.
class TzePadLockGuard {
 public:
  explicit TzePadLockGuard(TzePadLock& lock) : lock_(lock) { lock_.Lock(); }
  ~TzePadLockGuard() { lock_.Unlock(); }
  TzePadLockGuard(const TzePadLockGuard&) = delete;
  TzePadLockGuard& operator=(const TzePadLockGuard&) = delete;

 private:
  TzePadLock& lock_;
};

}  // namespace ze
