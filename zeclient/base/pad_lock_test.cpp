#include "zeclient/base/pad_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace ze {
namespace {

TEST(TzePadLockTest, ReentrantAndASurplusUnlockIsHarmless) {
  TzePadLock lock;
  lock.SetLocked(true);
  lock.SetLocked(true);
  EXPECT_EQ(lock.LockCount(), 2);
  lock.SetLocked(false);
  lock.SetLocked(false);
  EXPECT_EQ(lock.LockCount(), 0);
  lock.SetLocked(false);  // one more than taken
  EXPECT_EQ(lock.LockCount(), 0);
  lock.SetLocked(true);
  EXPECT_TRUE(lock.HeldByCurrentThread());
  lock.SetLocked(false);
  EXPECT_FALSE(lock.HeldByCurrentThread());
}

TEST(TzePadLockTest, ExcludesOtherThreadsAndIgnoresTheirUnlock) {
  TzePadLock lock;
  lock.Lock();
  std::atomic<bool> entered{false};
  std::thread other([&] {
    lock.Unlock();  // not the holder: must not release the main thread's hold
    lock.Lock();
    entered = true;
    lock.Unlock();
  });
  // The other thread cannot get in while we hold the lock, whatever it tried.
  for (int i = 0; i < 50; ++i) {
    std::this_thread::yield();
    ASSERT_FALSE(entered.load());
  }
  EXPECT_EQ(lock.LockCount(), 1);
  EXPECT_TRUE(lock.HeldByCurrentThread());
  lock.Unlock();
  other.join();
  EXPECT_TRUE(entered.load());
  EXPECT_EQ(lock.LockCount(), 0);
}

TEST(TzePadLockTest, GuardReleasesWhenAnExceptionPasses) {
  TzePadLock lock;
  try {
    TzePadLockGuard guard(lock);
    throw 1;
  } catch (int) {
  }
  EXPECT_EQ(lock.LockCount(), 0);
}

}  // namespace
}  // namespace ze
