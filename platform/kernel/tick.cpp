/*
 * Supplies the tick counter. GetTickCount reads whichever TickClock is installed in g_clock, falls
 * back to a steady-clock singleton when none is, and cuts the result to 32 bits. ScopedTickClock
 * swaps a test clock in and out. Every swap and every ManualTickClock move bumps g_generation
 * under g_moveMutex and wakes WaitForTickClockChange. A waiter reads TickClockGeneration before it
 * waits, so a move made in between ends the wait at once.
 */
#include "platform/kernel/tick.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace win {
namespace {

class SteadyTickClock : public TickClock {
 public:
  uint64_t NowMs() override {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  }
};

SteadyTickClock& Steady() {
  // Never destroyed: threads may still read the clock while the process ends.
  static SteadyTickClock* const clock = new SteadyTickClock;
  return *clock;
}

// Null means no test clock is installed and the steady clock is used.
std::atomic<TickClock*> g_clock{nullptr};

std::mutex g_moveMutex;
std::condition_variable g_moved;
uint64_t g_generation = 0;

void NotifyMoved() {
  {
    std::lock_guard<std::mutex> lock(g_moveMutex);
    ++g_generation;
  }
  g_moved.notify_all();
}

}  // namespace

DWORD GetTickCount() {
  TickClock* clock = g_clock.load(std::memory_order_acquire);
  // The cast keeps the low 32 bits, so 2^32 ms reads as 0.
  return static_cast<DWORD>((clock ? clock : &Steady())->NowMs());
}

void Sleep(DWORD ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

uint64_t ManualTickClock::NowMs() {
  // The manual clock shares the generation mutex, so a waiter woken by a move reads the new now_.
  std::lock_guard<std::mutex> lock(g_moveMutex);
  return now_;
}

void ManualTickClock::Set(uint64_t ms) {
  {
    std::lock_guard<std::mutex> lock(g_moveMutex);
    now_ = ms;
  }
  NotifyMoved();
}

void ManualTickClock::Advance(uint64_t ms) {
  {
    std::lock_guard<std::mutex> lock(g_moveMutex);
    now_ += ms;
  }
  NotifyMoved();
}

ScopedTickClock::ScopedTickClock(TickClock& clock)
    : previous_(g_clock.exchange(&clock, std::memory_order_acq_rel)) {
  NotifyMoved();
}

ScopedTickClock::~ScopedTickClock() {
  g_clock.store(previous_, std::memory_order_release);
  NotifyMoved();
}

bool TickClockIsManual() { return g_clock.load(std::memory_order_acquire) != nullptr; }

uint64_t TickClockGeneration() {
  std::lock_guard<std::mutex> lock(g_moveMutex);
  return g_generation;
}

void WaitForTickClockChange(uint64_t generation, uint32_t realTimeoutMs) {
  std::unique_lock<std::mutex> lock(g_moveMutex);
  // Returns on a generation change or after the real time-out; the predicate also absorbs spurious
  // wake-ups.
  g_moved.wait_for(lock, std::chrono::milliseconds(realTimeoutMs),
                   [&] { return g_generation != generation; });
}

}  // namespace win
