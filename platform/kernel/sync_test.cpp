/*
 * Tests the win synchronisation primitives: re-entrant critical sections, manual-reset and
 * auto-reset events, and detached short threads that are counted and swallow escaping exceptions.
 * Each test that starts a thread waits for WaitForShortThreads before it returns. This keeps the
 * locals captured by reference in the lambdas alive while the thread still uses them.
 */
#include "platform/kernel/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace {

using namespace win;

// Real-time limit that is reached only if a test fails; passing runs are woken by events first.
constexpr DWORD kGenerous = 10000;

TEST(Sync, CriticalSectionIsReentrantForItsOwner) {
  CriticalSection cs;
  CriticalSectionGuard outer(cs);
  CriticalSectionGuard inner(cs);  // a second entry by the same thread does not block
  Event tried;
  // Starts true, so a false result can only come from the other thread's TryEnter.
  std::atomic<bool> got{true};
  ASSERT_TRUE(StartShortThread([&] {
    got = cs.TryEnter();
    if (got) cs.Leave();
    tried.Set();
  }));
  ASSERT_EQ(tried.Wait(kGenerous), WAIT_OBJECT_0);
  EXPECT_FALSE(got);  // another thread is kept out
  ASSERT_TRUE(WaitForShortThreads(kGenerous));
}

TEST(Sync, ManualAndAutoResetEvents) {
  Event manual(true, false);
  EXPECT_EQ(manual.Wait(0), WAIT_TIMEOUT);
  manual.Set();
  EXPECT_EQ(manual.Wait(0), WAIT_OBJECT_0);
  EXPECT_EQ(manual.Wait(0), WAIT_OBJECT_0);  // stays set
  manual.Reset();
  EXPECT_FALSE(manual.IsSet());

  Event automatic(false, true);
  EXPECT_EQ(automatic.Wait(0), WAIT_OBJECT_0);
  EXPECT_EQ(automatic.Wait(0), WAIT_TIMEOUT);  // released one waiter and reset itself

  Event wake(false, false);
  ASSERT_TRUE(StartShortThread([&] { wake.Set(); }));
  EXPECT_EQ(wake.Wait(INFINITE), WAIT_OBJECT_0);
  ASSERT_TRUE(WaitForShortThreads(kGenerous));
}

TEST(Sync, ShortThreadsSwallowExceptionsAndAreCounted) {
  Event release;
  ASSERT_TRUE(StartShortThread([&] {
    release.Wait(INFINITE);
    throw std::runtime_error("must not cross the thread's edge");
  }));
  EXPECT_TRUE(IsMultiThread());
  // The job is blocked on release, so exactly one short thread is counted; the earlier tests
  // waited for theirs.
  EXPECT_EQ(RunningShortThreads(), 1);
  // A zero time-out returns false at once while the thread is still running.
  EXPECT_FALSE(WaitForShortThreads(0));
  release.Set();
  EXPECT_TRUE(WaitForShortThreads(kGenerous));
  EXPECT_EQ(RunningShortThreads(), 0);
}

}  // namespace
