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
#include "platform/kernel/short_mutex.h"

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

// The descriptors one thread sleeps on: its queue's wake descriptor and whatever a layer above
// adds to it (the sockets selected to the thread's windows). One system call then both sleeps and
// tells the thread what woke it, with no other thread between the arrival and the thread that
// handles it. Shared: a layer may keep descriptors in it after the thread has ended.
class WaitSet {
 public:
  WaitSet();
  ~WaitSet();
  WaitSet(const WaitSet&) = delete;
  WaitSet& operator=(const WaitSet&) = delete;

  int fd() const { return fd_; }
  // Whether a layer has ever added descriptors of its own: only then is the set worth a look
  // outside a sleep.
  bool Joined() const { return joined_.load(std::memory_order_acquire); }
  void MarkJoined() { joined_.store(true, std::memory_order_release); }

 private:
  int fd_ = -1;
  std::atomic<bool> joined_{false};
};

// The key under which the wake descriptor sits in its wait set; the adding layers use the others.
constexpr uint64_t kWakeKey = 0;

// What the wait set reported for one descriptor a layer added: its key and the host's event bits.
// At most kMaxWaitEvents of them are told at a time.
constexpr int kMaxWaitEvents = 64;
struct WaitEvent {
  uint64_t key;
  uint32_t events;
};

// The message queue of one thread. Everything but the descriptors and the flags said otherwise is
// guarded by UserLock().
class ThreadQueue : public std::enable_shared_from_this<ThreadQueue> {
 public:
  explicit ThreadQueue(DWORD threadId);
  ~ThreadQueue();
  ThreadQueue(const ThreadQueue&) = delete;
  ThreadQueue& operator=(const ThreadQueue&) = delete;

  DWORD threadId() const { return threadId_; }
  const std::shared_ptr<WaitSet>& waitSet() const { return waitSet_; }

  // Ends the owner's sleep (any thread; caller holds the lock). Only an owner that sleeps, or
  // whose outer loop watches the wait set, is written to: a running owner looks at its queue
  // under the lock before it sleeps. One write until the owner sleeps again or looks, made once
  // the lock is let go.
  void Wake();
  // The write Wake decided on.
  void WriteWake();
  // The owner found nothing to do and is about to sleep: from now on wakes are written. Caller
  // holds the lock, and found nothing under that same hold.
  void PrepareToSleep() {
    sleeping_.store(true, std::memory_order_relaxed);
    signalled_.store(false, std::memory_order_relaxed);
  }
  // Sleeps up to `ms` real milliseconds (INFINITE: no limit) on the wait set, after
  // PrepareToSleep; what the other descriptors report goes to the wait source. Owner only, without
  // the lock.
  void Sleep(DWORD ms);
  // Looks at the wait set without sleeping: always (an outer loop found it readable), or when a
  // layer has joined it and a millisecond has passed since the last look or sleep: a thread that
  // keeps busy still hears of its descriptors at that pace, one that sleeps between passes pays
  // nothing. Owner only, without the lock. `nowUs`, when given, caches the pass's reading of the
  // steady clock (SteadyNowUs): read here if still 0 and a look may be due.
  void LookAround(bool always, uint64_t* nowUs = nullptr);

  // Counts new input and wakes the thread. Caller holds the lock.
  void NoteInput() {
    ++inputSerial;
    Wake();
  }
  // Queues a message sent from another thread or process and wakes the thread. Caller holds the
  // lock.
  void PushIncoming(std::shared_ptr<SentMessage> sent) {
    incoming.push_back(std::move(sent));
    mayHaveIncoming.store(true, std::memory_order_release);
    NoteInput();
  }

  // Marks timers that fell due since they were last counted; true when any did. Caller holds the
  // lock.
  bool CountDueTimers(DWORD now);

  // Real milliseconds until the earliest timer not yet counted as due (INFINITE when none, or when
  // the tick clock is a test clock, which does not move with real time). Caller holds the lock.
  DWORD MsUntilNextTimer(DWORD now) const;

  // Whether something came that the owner has not seen: a sent message, or input since the queue
  // was last examined. Caller holds the lock.
  bool HasNewInput() const { return !incoming.empty() || inputSerial != seenSerial; }

  bool alive = true;
  // An outer event loop watches the wait set (QueueWakeFd was asked for): it is kept readable
  // while anything waits in the queue. Set under the lock; read by the owner without it.
  std::atomic<bool> outerLoop{false};
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<SentMessage>> incoming;  // grows only through PushIncoming
  // Set whenever `incoming` grows, cleared when it is found empty: a thread that has nothing sent
  // to it serves nothing without taking the lock.
  std::atomic<bool> mayHaveIncoming{false};
  std::vector<Timer> timers;
  uint64_t inputSerial = 0;  // bumped by every arrival
  uint64_t seenSerial = 0;   // inputSerial when the queue was last examined

 private:
  // Waits on the set (0: only looks) and hands on what the other descriptors reported.
  void WaitOnSet(int timeoutMs);

  const DWORD threadId_;
  int wakeFd_ = -1;
  std::shared_ptr<WaitSet> waitSet_;
  std::atomic<bool> sleeping_{false};   // set under the lock with the last look at the queue
  std::atomic<bool> signalled_{false};  // written since the owner last slept or looked
  uint64_t lastLookUs_ = 0;             // owner only: steady clock of the last look or sleep
};

struct Window {
  std::shared_ptr<ThreadQueue> owner;
  std::shared_ptr<WindowProc> proc;
  bool destroying = false;
};

// Whether this thread decided wakes under the lock below that are still to be written.
extern constinit thread_local bool t_wakesPending;

// The lock over every queue and the window table. A wake decided under it is written once it is
// let go: the woken thread then does not find it still held by the thread that woke it.
class UserMutex {
 public:
  void lock() { mutex_.lock(); }
  void unlock() {
    mutex_.unlock();
    if (t_wakesPending) WriteWakes();
  }

 private:
  static void WriteWakes();

  ShortMutex mutex_;
};
UserMutex& UserLock();

// Windows by handle. Caller holds the lock.
std::map<HWND, Window>& Windows();
// Live queues by thread id. Caller holds the lock.
std::map<DWORD, std::shared_ptr<ThreadQueue>>& Queues();
HWND NewWindowHandle();

// The thread's queue once it has one (null again once the thread's teardown is over).
extern constinit thread_local const std::shared_ptr<ThreadQueue>* t_currentQueue;
const std::shared_ptr<ThreadQueue>& MakeCurrentQueue();
// The calling thread's queue, made on first use.
inline const std::shared_ptr<ThreadQueue>& CurrentQueue() {
  return t_currentQueue ? *t_currentQueue : MakeCurrentQueue();
}
// The calling thread's id if it has a queue, else 0 (none is made).
DWORD QueuedThreadId();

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
// threads and processes send to this thread meanwhile is served; without, it only waits. False on a
// time-out (timeoutMs of real time; INFINITE waits for ever), after `withdraw` has run under the
// lock to take back a message that is still waiting. Never called with the lock.
bool WaitForAnswer(ThreadQueue& self, SentMessage& sent, DWORD timeoutMs, bool serve,
                   const std::function<void()>& withdraw);

// While a test clock is installed, makes sure a helper wakes every queue each time it moves, so a
// waiting thread sees its timers fall due.
void WatchTestClock(uint64_t seenGeneration);

// Milliseconds of the steady (real-time) clock, for the real-time limits of waits.
uint64_t SteadyNowMs();
// The same clock in microseconds.
uint64_t SteadyNowUs();

// The layer whose descriptors sit in the threads' wait sets hears here what they reported: called
// on the thread that slept or looked, with no lock held. Set once, by that layer.
struct WaitSource {
  void (*ready)(const WaitEvent* events, int count);
};
void SetWaitSource(const WaitSource* source);

// The wait set of a thread of this process, for a layer that adds descriptors to it (marked
// joined); null when the thread has no queue. Takes the lock.
std::shared_ptr<WaitSet> JoinWaitSet(DWORD threadId);

// The id of the thread that owns a window of this process, or 0.
DWORD WindowThreadId(HWND hwnd);

}  // namespace win::detail
