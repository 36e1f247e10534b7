#include "zeclient/base/elapsed_timer.h"

#include "platform/kernel/tick.h"
#include "zeclient/base/compare.h"

namespace ze {

bool StartTimer(TzeElapsedTimer& timer, int32_t ms) {
  if (ms == -1) {
    timer = TzeElapsedTimer{};
    timer.neverExpires = true;
    return timer.noWrap;
  }
  const uint32_t span = static_cast<uint32_t>(ClampInt(ms, kTimerMinMs, kTimerMaxMs));
  timer.neverExpires = false;
  timer.startTick = win::GetTickCount();
  timer.expiryTick = timer.startTick + span;  // wraps modulo 2^32
  timer.noWrap = timer.startTick < timer.expiryTick;
  return timer.noWrap;
}

bool HasTimerExpired(const TzeElapsedTimer& timer) {
  if (timer.neverExpires) return false;
  const uint32_t now = win::GetTickCount();
  if (timer.expiryTick >= timer.startTick) {
    // A counter that has run past 2^32 since the start is below the start again.
    return now >= timer.expiryTick || now < timer.startTick;
  }
  // The expiry lies beyond the wrap: only once the counter has wrapped can it be reached.
  return now < timer.startTick && now >= timer.expiryTick;
}

}  // namespace ze
