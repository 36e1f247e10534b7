/*
 * Checks the elapsed timer against a manual tick clock. Starting a timer records the clock's tick
 * and an expiry tick, and the expiry check compares the clock with them. The cases cover plain
 * expiry, expiries and clocks that pass the 32-bit wrap, the clamping of time-outs, and the
 * never-expiring -1.
 */
#include "zeclient/base/elapsed_timer.h"

#include <gtest/gtest.h>

#include "platform/kernel/tick.h"

namespace ze {
namespace {

// The point where the tests expect the timer's 32-bit ticks to wrap; the clock itself can be set
// past it.
constexpr uint64_t kWrap = uint64_t{1} << 32;

class ElapsedTimerTest : public ::testing::Test {
 protected:
  win::ManualTickClock clock_{1000};
  // Declared after clock_ because members are built in declaration order and scoped_ takes clock_.
  win::ScopedTickClock scoped_{clock_};
};

TEST_F(ElapsedTimerTest, ExpiresAfterItsTimeOut) {
  TzeElapsedTimer t;
  EXPECT_TRUE(StartTimer(t, 200));
  EXPECT_EQ(t.startTick, 1000u);
  EXPECT_EQ(t.expiryTick, 1200u);
  clock_.Advance(199);
  EXPECT_FALSE(HasTimerExpired(t));
  clock_.Advance(1);
  EXPECT_TRUE(HasTimerExpired(t));
}

TEST_F(ElapsedTimerTest, ExpiryBeyondTheWrapWaitsForTheWrap) {
  clock_.Set(kWrap - 100);
  TzeElapsedTimer t;
  EXPECT_FALSE(StartTimer(t, 200));  // the expiry wrapped
  EXPECT_EQ(t.expiryTick, 100u);
  for (uint64_t at : {kWrap - 100, kWrap - 1, kWrap, kWrap + 99}) {
    clock_.Set(at);
    EXPECT_FALSE(HasTimerExpired(t)) << "at " << at;
  }
  // kWrap + 100 is the wrapped expiry 100 reached again, and it is the first tick that counts as
  // expired.
  clock_.Set(kWrap + 100);
  EXPECT_TRUE(HasTimerExpired(t));
}

TEST_F(ElapsedTimerTest, CounterWrappingPastAnUnwrappedExpiryCountsAsExpired) {
  clock_.Set(kWrap - 1000);
  TzeElapsedTimer t;
  EXPECT_TRUE(StartTimer(t, 500));
  clock_.Set(kWrap + 5);  // the counter went round without anyone looking
  EXPECT_TRUE(HasTimerExpired(t));
}

TEST_F(ElapsedTimerTest, TimeOutsAreClampedToOneMsAndOneHour) {
  TzeElapsedTimer t;
  StartTimer(t, 0);
  EXPECT_EQ(t.expiryTick - t.startTick, 1u);
  EXPECT_FALSE(HasTimerExpired(t));
  clock_.Advance(1);
  EXPECT_TRUE(HasTimerExpired(t));

  StartTimer(t, -5);
  EXPECT_EQ(t.expiryTick - t.startTick, 1u);

  // 5000000 ms is clamped to 3600000, one hour, so expiry comes 3600000 ticks after the start.
  StartTimer(t, 5000000);
  EXPECT_EQ(t.expiryTick - t.startTick, 3600000u);
  clock_.Advance(3599999);
  EXPECT_FALSE(HasTimerExpired(t));
  clock_.Advance(1);
  EXPECT_TRUE(HasTimerExpired(t));
}

TEST_F(ElapsedTimerTest, MinusOneNeverExpires) {
  TzeElapsedTimer t;
  EXPECT_FALSE(StartTimer(t, -1));
  EXPECT_TRUE(t.neverExpires);
  EXPECT_EQ(t.startTick, 0u);
  EXPECT_EQ(t.expiryTick, 0u);
  for (uint64_t step : {uint64_t{0}, uint64_t{3600000}, kWrap / 2, kWrap}) {
    clock_.Advance(step);
    EXPECT_FALSE(HasTimerExpired(t));
  }
  // Restarting with a time-out makes it an ordinary timer again.
  StartTimer(t, 10);
  EXPECT_FALSE(t.neverExpires);
}

}  // namespace
}  // namespace ze
