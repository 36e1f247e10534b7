/*
 * Checks that a ManualTickClock drives GetTickCount across the 32-bit wrap and that the steady
 * clock returns when the test clock's scope ends.
 */
#include "platform/kernel/tick.h"

#include <gtest/gtest.h>

namespace {

TEST(Tick, ManualClockDrivesTheCounterAcrossTheWrap) {
  // 2^32 - 100 plus 100 is exactly 2^32, which reads as 0.
  win::ManualTickClock clock(0xFFFFFFFFull - 99);  // 100 ms before the wrap
  win::ScopedTickClock installed(clock);
  EXPECT_TRUE(win::TickClockIsManual());
  EXPECT_EQ(win::GetTickCount(), 0xFFFFFFFFu - 99);
  clock.Advance(100);
  EXPECT_EQ(win::GetTickCount(), 0u);
  clock.Advance(100);
  EXPECT_EQ(win::GetTickCount(), 100u);
}

TEST(Tick, SteadyClockIsBackWhenTheTestClockGoes) {
  {
    win::ManualTickClock clock(5);
    win::ScopedTickClock installed(clock);
    EXPECT_EQ(win::GetTickCount(), 5u);
  }
  EXPECT_FALSE(win::TickClockIsManual());
  win::DWORD a = win::GetTickCount();
  win::DWORD b = win::GetTickCount();
  // Unsigned subtraction gives the right gap even if the counter wraps between the two reads.
  EXPECT_LE(static_cast<win::DWORD>(b - a), 1000u);
}

}  // namespace
