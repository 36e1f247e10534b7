// Locks, events and short-lived threads.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

#include "platform/kernel/types.h"

namespace win {

// A critical section: re-entrant for the thread that holds it.
class CriticalSection {
 public:
  void Enter() { mutex_.lock(); }
  bool TryEnter() { return mutex_.try_lock(); }
  void Leave() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

// Holds a critical section for a scope.
class CriticalSectionGuard {
 public:
  explicit CriticalSectionGuard(CriticalSection& cs) : cs_(cs) { cs_.Enter(); }
  ~CriticalSectionGuard() { cs_.Leave(); }
  CriticalSectionGuard(const CriticalSectionGuard&) = delete;
  CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

 private:
  CriticalSection& cs_;
};

constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;

// An event object. A manual-reset event stays signalled until Reset; an auto-reset event releases
// one waiter and resets itself.
class Event {
 public:
  explicit Event(bool manualReset = true, bool initiallySet = false)
      : manualReset_(manualReset), set_(initiallySet) {}
  void Set();
  void Reset();
  bool IsSet() const;
  // WAIT_OBJECT_0 when signalled within timeoutMs (INFINITE waits for ever), else WAIT_TIMEOUT.
  // The time-out is real time: tests signal events rather than wait them out.
  DWORD Wait(DWORD timeoutMs);

 private:
  const bool manualReset_;
  bool set_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
};

// Starts a detached thread for a short job. Returns false when no thread could be made. An
// exception that escapes the job is caught and dropped: it must never cross the thread's edge.
bool StartShortThread(std::function<void()> job);

// Number of short threads still running (for orderly shutdown and tests).
int RunningShortThreads();

// Blocks until every short thread has ended or timeoutMs (real time) passed; true when all ended.
bool WaitForShortThreads(DWORD timeoutMs);

// True once the process has started a second thread, as the run-time library's multi-thread flag.
bool IsMultiThread();
void SetMultiThread();

}  // namespace win
