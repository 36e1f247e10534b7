// A millisecond time-out that survives the wrap of the 32-bit tick counter. Every wait and
// keep-alive of the transports and the comms engine runs on one of these.
#pragma once

#include <cstdint>

namespace ze {

// A plain record, embedded in its owner.
struct TzeElapsedTimer {
  uint32_t startTick = 0;
  uint32_t expiryTick = 0;  // startTick + time-out, modulo 2^32
  bool noWrap = false;      // startTick < expiryTick: the expiry did not wrap
  bool neverExpires = false;
};

// Time-outs are kept between 1 ms and one hour.
constexpr int32_t kTimerMinMs = 1;
constexpr int32_t kTimerMaxMs = 3600000;

// ms = -1 makes a timer that never expires (both ticks 0, noWrap false). Any other value is
// clamped to 1..3600000 and counted from the current tick. Returns the noWrap flag.
bool StartTimer(TzeElapsedTimer& timer, int32_t ms);

// True once the time-out has passed; a never-expiring timer never has.
bool HasTimerExpired(const TzeElapsedTimer& timer);

}  // namespace ze
