/*
 * Tests ShortMutex with real threads. In the first test, six threads each add 20000 to a plain
 * counter, so any lost update shows as a smaller total. The second test parks a thread in lock
 * after a failed try_lock to show that unlock wakes it.
 */
#include "platform/kernel/short_mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace win::detail {
namespace {

TEST(ShortMutexTest, ExcludesUnderContentionAndWakesEveryWaiter) {
  ShortMutex mutex;
  // Not atomic: only the lock keeps the increments from being lost.
  uint64_t counter = 0;
  constexpr int kThreads = 6;
  constexpr int kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        std::lock_guard lock(mutex);
        ++counter;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counter, uint64_t{kThreads} * kRounds);
}

TEST(ShortMutexTest, TryLockFailsWhileHeldAndAWaiterGetsInOnceLetGo) {
  ShortMutex mutex;
  mutex.lock();
  std::atomic<bool> tried{false};
  bool triedAndFailed = false;
  bool entered = false;
  std::thread other([&] {
    triedAndFailed = !mutex.try_lock();
    tried = true;
    if (!triedAndFailed) return;
    mutex.lock();  // sleeps until the main thread lets go
    entered = true;
    mutex.unlock();
  });
  while (!tried) std::this_thread::yield();
  mutex.unlock();
  other.join();
  EXPECT_TRUE(triedAndFailed);
  EXPECT_TRUE(entered);
  EXPECT_TRUE(mutex.try_lock());
  mutex.unlock();
}

}  // namespace
}  // namespace win::detail
