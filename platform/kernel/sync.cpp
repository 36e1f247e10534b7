#include "platform/kernel/sync.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace win {

void Event::Set() {
  // Notify under the lock: a waiter that wakes may destroy the event at once, and the notify must
  // not touch it after that.
  std::lock_guard<std::mutex> lock(mutex_);
  set_ = true;
  if (manualReset_)
    changed_.notify_all();
  else
    changed_.notify_one();
}

void Event::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  set_ = false;
}

bool Event::IsSet() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return set_;
}

DWORD Event::Wait(DWORD timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto ready = [&] { return set_; };
  if (timeoutMs == INFINITE) {
    changed_.wait(lock, ready);
  } else if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
    return WAIT_TIMEOUT;
  }
  if (!manualReset_) set_ = false;
  return WAIT_OBJECT_0;
}

namespace {

std::atomic<bool> g_multiThread{false};
std::mutex g_threadsMutex;
std::condition_variable g_threadsDone;
int g_running = 0;

}  // namespace

bool StartShortThread(std::function<void()> job) {
  SetMultiThread();
  {
    std::lock_guard<std::mutex> lock(g_threadsMutex);
    ++g_running;
  }
  try {
    std::thread([job = std::move(job)] {
      try {
        job();
      } catch (...) {
      }
      std::lock_guard<std::mutex> lock(g_threadsMutex);
      if (--g_running == 0) g_threadsDone.notify_all();
    }).detach();
  } catch (...) {
    std::lock_guard<std::mutex> lock(g_threadsMutex);
    if (--g_running == 0) g_threadsDone.notify_all();
    return false;
  }
  return true;
}

int RunningShortThreads() {
  std::lock_guard<std::mutex> lock(g_threadsMutex);
  return g_running;
}

bool WaitForShortThreads(DWORD timeoutMs) {
  std::unique_lock<std::mutex> lock(g_threadsMutex);
  return g_threadsDone.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [] { return g_running == 0; });
}

bool IsMultiThread() { return g_multiThread.load(std::memory_order_relaxed); }
void SetMultiThread() { g_multiThread.store(true, std::memory_order_relaxed); }

}  // namespace win
