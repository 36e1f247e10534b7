// The 32-bit millisecond tick counter. It wraps every 2^32 ms (about 49.7 days), exactly as the
// counter the library's timers were written for, so the wrap can be reached in tests.
#pragma once

#include <cstdint>

#include "platform/kernel/types.h"

namespace win {

// Milliseconds since the tick counter started, wrapping modulo 2^32.
DWORD GetTickCount();

// Sleeps the calling thread. Tests never wait on real time; use a ManualTickClock instead.
void Sleep(DWORD ms);

// A source of monotonic milliseconds. The process uses the steady clock unless a test installs its
// own.
class TickClock {
 public:
  virtual ~TickClock() = default;
  virtual uint64_t NowMs() = 0;
};

// A clock that only moves when told to. While installed, GetTickCount returns its value cut to 32
// bits, so a test can put the counter just before the wrap and step across it.
class ManualTickClock : public TickClock {
 public:
  explicit ManualTickClock(uint64_t start = 0) : now_(start) {}
  uint64_t NowMs() override;
  void Set(uint64_t ms);
  void Advance(uint64_t ms);

 private:
  uint64_t now_;
};

// Installs a clock for the lifetime of the object (not re-entrant; one at a time) and restores the
// previous one. Waiters that sleep until a tick is due are woken whenever the clock is moved.
class ScopedTickClock {
 public:
  explicit ScopedTickClock(TickClock& clock);
  ~ScopedTickClock();
  ScopedTickClock(const ScopedTickClock&) = delete;
  ScopedTickClock& operator=(const ScopedTickClock&) = delete;

 private:
  TickClock* previous_;
};

// True while a test clock is installed: waits then never sleep for real time.
bool TickClockIsManual();

// Called by a ManualTickClock after it moved; waits on the message queue and events register here
// to be woken so they can look at the new time. Returns a counter that changes on every move.
uint64_t TickClockGeneration();
void WaitForTickClockChange(uint64_t generation, uint32_t realTimeoutMs);

}  // namespace win
