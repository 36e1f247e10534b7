// TzePadLock: the lock every list, pool and queue of the library carries.
//
// It wraps a critical section that is re-entrant for its owning thread. It locks for real always
// (not only once a second thread exists): a thread may start at any moment, and a lock taken while
// the process had one thread must still exclude the second. Unlocking more often than locking is
// harmless: an unlock by a thread that does not hold the lock does nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/kernel/sync.h"

namespace ze {

class TzePadLock {
 public:
  TzePadLock() = default;
  TzePadLock(const TzePadLock&) = delete;
  TzePadLock& operator=(const TzePadLock&) = delete;

  // true: enter (re-entrant) and count; false: uncount and leave, only when the calling thread
  // holds the lock.
  void SetLocked(bool locked);
  void Lock() { SetLocked(true); }
  void Unlock() { SetLocked(false); }

  // How many times the holding thread has entered; 0 when free. Meant for tests and assertions.
  int32_t LockCount() const { return count_.load(std::memory_order_relaxed); }
  bool HeldByCurrentThread() const { return owner_.load() == std::this_thread::get_id(); }

 private:
  win::CriticalSection section_;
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
