// The state behind messages.h: one queue per thread, the table of windows, and the one lock that
// guards them all (sends, posts and timers touch several queues at once; a single lock keeps their
// order simple and the work under it is always short). Window procedures never run under the lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/messages/messages.h"

namespace win::detail {

class ThreadQueue;

// A message handed from one thread to the window of another (or to or from another process), and
// its answer.
struct SentMessage {
  enum class State { kWaiting, kRunning, kDone, kAbandoned };

  HWND hwnd = 0;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  std::shared_ptr<ThreadQueue> sender;  // woken when the answer is there
  State state = State::kWaiting;
  LRESULT result = 0;

  // Sent to another process: the number that pairs the request with its answer, whether the
  // answer says the message never reached a procedure (the process is gone or has no such window),
  // and the data that came with the answer.
  uint64_t sequence = 0;
  bool failed = false;
  std::vector<uint8_t> answerData;

  // Came from another process: carries the answer back (called under the lock, never blocks).
  std::function<void(const SentMessage&)> answerBack;
  // Came from another process as WM_COPYDATA: this process's own copy of the bytes, which the
  // receiving procedure may write to; lParam points at copyData.
  std::vector<uint8_t> copyBytes;
  COPYDATASTRUCT copyData;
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

  // Makes the descriptor readable (any thread, with or without the lock). A descriptor that is
  // readable already is left as it is: no system call.
  void Wake();
  // Empties the descriptor before the queue is examined, so a wake after the examination is seen.
  // Every caller examines the queue under the lock afterwards, before it sleeps: a wake that
  // comes between the emptying and the flag's reset is skipped, but its input is seen then.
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
  std::atomic<bool> signalled_{false};  // the descriptor has been written and not read since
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

// Ends a send: stores the answer and wakes the sender (or answers the process it came from). Caller
// holds the lock.
void CompleteSent(SentMessage& sent, LRESULT result);
// Ends a send whose message never reached a procedure: the answer is 0 and `failed` is set. Caller
// holds the lock.
void FailSent(SentMessage& sent);

// Puts a message on the queue of the window's thread. Caller holds the lock.
void PostLocked(const std::shared_ptr<ThreadQueue>& queue, HWND hwnd, UINT message, WPARAM wParam,
                LPARAM lParam);

// Waits for the answer to a message handed to another thread or process. With `serve`, what other
// threads and processes send to this thread meanwhile is served; without, it waits. False on a
// time-out (timeoutMs of real time; INFINITE waits for ever), after `withdraw` has run under the
// lock to take back a message that is still waiting. Never called with the lock.
bool WaitForAnswer(ThreadQueue& self, SentMessage& sent, DWORD timeoutMs, bool serve,
                   const std::function<void()>& withdraw);

// While a test clock is installed, makes sure a helper wakes every queue each time it moves, so a
// waiting thread sees its timers fall due.
void WatchTestClock(uint64_t seenGeneration);

// Milliseconds of the steady (real-time) clock, for the real-time limits of waits.
uint64_t SteadyNowMs();

// A descriptor a thread waiting for input watches beside its queue, so that what it announces
// reaches the thread straight from the host rather than through another thread's post. `begin`
// gives the waiting thread's descriptor (or -1 for none); `end` follows every wait that `begin`
// gave a descriptor for, told whether it became readable, and posts what it announces to the
// thread's own queue. Both run on the waiting thread with no lock held. Set once, by the layer
// that owns the descriptors.
struct WaitSource {
  int (*begin)();
  void (*end)(bool fired);
};
void SetWaitSource(const WaitSource* source);

// Blocks until the queue is woken, the wait source's descriptor fires, or `ms` pass.
void WaitForInput(ThreadQueue& queue, DWORD ms);

// The id of the thread that owns a window of this process, or 0.
DWORD WindowThreadId(HWND hwnd);

}  // namespace win::detail
