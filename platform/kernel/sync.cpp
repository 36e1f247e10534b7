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

// The bookkeeping of detached threads: a thread may still be ending while the process runs its
// exit handlers, so it lives for ever rather than being destroyed under that thread's feet.
struct ShortThreads {
  std::mutex mutex;
  std::condition_variable done;
  int running = 0;
};

ShortThreads& Threads() {
  static ShortThreads* const threads = new ShortThreads();
  return *threads;
}

void ThreadEnded() {
  ShortThreads& t = Threads();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (--t.running == 0) t.done.notify_all();
}

}  // namespace

bool StartShortThread(std::function<void()> job) {
  SetMultiThread();
  ShortThreads& t = Threads();
  {
    std::lock_guard<std::mutex> lock(t.mutex);
    ++t.running;
  }
  try {
    std::thread([job = std::move(job)]() mutable {
      try {
        job();
      } catch (...) {
      }
      // What the job holds goes before the thread counts as ended.
      job = nullptr;
      ThreadEnded();
    }).detach();
  } catch (...) {
    ThreadEnded();
    return false;
  }
  return true;
}

int RunningShortThreads() {
  ShortThreads& t = Threads();
  std::lock_guard<std::mutex> lock(t.mutex);
  return t.running;
}

bool WaitForShortThreads(DWORD timeoutMs) {
  ShortThreads& t = Threads();
  std::unique_lock<std::mutex> lock(t.mutex);
  return t.done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return t.running == 0; });
}

bool IsMultiThread() { return g_multiThread.load(std::memory_order_relaxed); }
void SetMultiThread() { g_multiThread.store(true, std::memory_order_relaxed); }

}  // namespace win
