// The state behind messages.h: one queue per thread, the table of windows, and the one lock that
// guards them all (sends, posts and timers touch several queues at once; a single lock keeps their
// order simple and the work under it is always short). Window procedures never run under the lock.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/messages/messages.h"

namespace win::detail {

class ThreadQueue;

// A message handed from one thread to the window of another, and its answer.
struct SentMessage {
  enum class State { kWaiting, kRunning, kDone, kAbandoned };

  HWND hwnd = 0;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  std::shared_ptr<ThreadQueue> sender;  // woken when the answer is there
  State state = State::kWaiting;
  LRESULT result = 0;
};

struct Timer {
  HWND hwnd = 0;
  UINT_PTR id = 0;
  UINT elapse = 0;
  DWORD start = 0;             // tick of the last start; due when (now - start) >= elapse
  bool dueCounted = false;     // its falling due has been counted as new input
  TIMERPROC proc = nullptr;
};

// The message queue of one thread. Everything but the descriptor is guarded by UserLock().
class ThreadQueue {
 public:
  explicit ThreadQueue(DWORD threadId);
  ~ThreadQueue();
  ThreadQueue(const ThreadQueue&) = delete;
  ThreadQueue& operator=(const ThreadQueue&) = delete;

  DWORD threadId() const { return threadId_; }
  int wakeFd() const { return wakeFd_; }

  // Makes the descriptor readable (any thread, with or without the lock).
  void Wake();
  // Empties the descriptor before the queue is examined, so a wake after the examination is seen.
  void ClearWake();
  // Waits up to `ms` real milliseconds (INFINITE: no limit) for the descriptor.
  void WaitForWake(DWORD ms);

  // Counts new input and wakes the thread. Caller holds the lock.
  void NoteInput() {
    ++inputSerial;
    Wake();
  }

  // Marks timers that fell due since they were last counted; true when any did. Caller holds the
  // lock.
  bool CountDueTimers(DWORD now);

  // Real milliseconds until the earliest timer not yet counted as due (INFINITE when none, or when
  // the tick clock is a test clock, which does not move with real time). Caller holds the lock.
  DWORD MsUntilNextTimer(DWORD now) const;

  bool alive = true;
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<SentMessage>> incoming;
  std::vector<Timer> timers;
  uint64_t inputSerial = 0;  // bumped by every arrival
  uint64_t seenSerial = 0;   // inputSerial when the queue was last examined

 private:
  const DWORD threadId_;
  int wakeFd_ = -1;
};

struct Window {
  std::shared_ptr<ThreadQueue> owner;
  std::shared_ptr<WindowProc> proc;
  bool destroying = false;
};

// The lock over every queue and the window table.
std::mutex& UserLock();

// Windows by handle. Caller holds the lock.
std::map<HWND, Window>& Windows();
// Live queues by thread id. Caller holds the lock.
std::map<DWORD, std::shared_ptr<ThreadQueue>>& Queues();
HWND NewWindowHandle();

// The calling thread's queue, made on first use.
const std::shared_ptr<ThreadQueue>& CurrentQueue();

// Serves every message other threads have sent to the calling thread. Never called with the lock.
void ServeIncoming(ThreadQueue& queue);

// Runs a window procedure for a message that came from another thread: an exception stops here.
LRESULT CallProcGuarded(const WindowProc& proc, HWND hwnd, UINT message, WPARAM wParam,
                        LPARAM lParam);

// Ends a send: stores the answer and wakes the sender. Caller holds the lock.
void CompleteSent(SentMessage& sent, LRESULT result);

// While a test clock is installed, makes sure a helper wakes every queue each time it moves, so a
// waiting thread sees its timers fall due.
void WatchTestClock(uint64_t seenGeneration);

// Milliseconds of the steady (real-time) clock, for the real-time limits of waits.
uint64_t SteadyNowMs();

}  // namespace win::detail
