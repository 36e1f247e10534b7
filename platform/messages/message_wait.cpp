// Reading the queue: peek, get, dispatch, the wait for input, timers, and the hooks an outer event
// loop uses to run the queue.
#include <algorithm>

#include "platform/kernel/tick.h"
#include "platform/messages/message_queue.h"
#include "platform/messages/messages.h"

namespace win {
namespace {

using detail::CurrentQueue;
using detail::ThreadQueue;
using detail::Timer;
using detail::UserLock;
using detail::UserMutex;

bool HwndMatches(HWND filter, HWND hwnd) {
  if (filter == 0) return true;
  if (filter == HWND_THREAD_ONLY) return hwnd == 0;
  return filter == hwnd;
}

bool NumberMatches(UINT filterMin, UINT filterMax, UINT message) {
  if (filterMin == 0 && filterMax == 0) return true;
  return message >= filterMin && message <= filterMax;
}

bool IsDue(const Timer& timer, DWORD now) {
  return static_cast<DWORD>(now - timer.start) >= timer.elapse;
}

MSG TimerMessage(const Timer& timer, DWORD now) {
  MSG msg;
  msg.hwnd = timer.hwnd;
  msg.message = WM_TIMER;
  msg.wParam = timer.id;
  msg.lParam = reinterpret_cast<LPARAM>(timer.proc);
  msg.time = now;
  return msg;
}

// Starts the timer's next period once its message has been taken.
void Restart(Timer& timer, DWORD now) {
  timer.start = now;
  timer.dueCounted = false;
}

// Leaves the wait set readable while something is still waiting, for an outer loop that watches
// it. Caller holds the lock.
void KeepWakeWhilePending(ThreadQueue& queue) {
  if (queue.outerLoop.load(std::memory_order_relaxed) &&
      (!queue.posted.empty() || queue.HasNewInput()))
    queue.Wake();
}

UINT_PTR g_nextThreadTimer = 0x7FF0;

struct OuterLoop {
  OuterLoopPump pump = nullptr;
  DWORD maxPassMs = INFINITE;
  bool pumping = false;
  uint64_t lastRunMs = 0;  // steady clock
};
thread_local OuterLoop t_outerLoop;

// Lets the thread's GUI loop do its pending work when it has waited its longest since it last
// ran; returns how long a pass may block before it is due again. A wait of many short passes (a
// request's reply) so runs it as often as it must, not at every pass.
DWORD PumpOuterLoop() {
  OuterLoop& loop = t_outerLoop;
  if (loop.pump == nullptr) return INFINITE;
  if (loop.pumping) return loop.maxPassMs;
  uint64_t now = detail::SteadyNowMs();
  if (now - loop.lastRunMs >= loop.maxPassMs) {
    loop.pumping = true;
    struct Done {
      OuterLoop& loop;
      ~Done() { loop.pumping = false; }
    } done{loop};
    loop.pump();
    now = detail::SteadyNowMs();
    loop.lastRunMs = now;
  }
  const uint64_t since = now - loop.lastRunMs;
  return since >= loop.maxPassMs ? 0 : static_cast<DWORD>(loop.maxPassMs - since);
}

}  // namespace

BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg) {
  const std::shared_ptr<ThreadQueue>& queue = CurrentQueue();
  queue->LookAround(/*always=*/false);
  detail::ServeIncoming(*queue);
  std::lock_guard<UserMutex> lock(UserLock());
  const DWORD now = GetTickCount();
  queue->CountDueTimers(now);
  queue->seenSerial = queue->inputSerial;
  const bool remove = (removeMsg & PM_REMOVE) != 0;
  for (auto it = queue->posted.begin(); it != queue->posted.end(); ++it) {
    if (HwndMatches(hwnd, it->hwnd) && NumberMatches(filterMin, filterMax, it->message)) {
      *msg = *it;
      if (remove) {
        if (it == queue->posted.begin())
          queue->posted.pop_front();
        else
          queue->posted.erase(it);
      }
      return TRUE;
    }
  }
  if (!NumberMatches(filterMin, filterMax, WM_TIMER)) return FALSE;
  auto& timers = queue->timers;
  for (size_t i = 0; i < timers.size(); ++i) {
    Timer& timer = timers[i];
    if (!HwndMatches(hwnd, timer.hwnd) || !IsDue(timer, now)) continue;
    *msg = TimerMessage(timer, now);
    if (remove) {
      Restart(timer, now);
      // The next look starts with the other timers, so a short period cannot starve a long one.
      std::rotate(timers.begin() + static_cast<std::ptrdiff_t>(i),
                  timers.begin() + static_cast<std::ptrdiff_t>(i) + 1, timers.end());
    }
    return TRUE;
  }
  return FALSE;
}

BOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  while (!PeekMessage(msg, hwnd, filterMin, filterMax, PM_REMOVE)) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
  }
  return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessage(const MSG* msg) {
  if (msg->message == WM_TIMER && msg->lParam != 0) {
    auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    return 0;
  }
  if (msg->hwnd == 0) return 0;
  std::shared_ptr<WindowProc> proc;
  {
    const std::shared_ptr<ThreadQueue>& queue = CurrentQueue();
    std::lock_guard<UserMutex> lock(UserLock());
    auto window = detail::Windows().find(msg->hwnd);
    if (window == detail::Windows().end() || window->second.owner != queue) return 0;
    proc = window->second.proc;
  }
  return (*proc)(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE*, BOOL, DWORD milliseconds,
                                DWORD wakeMask) {
  if (count != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  const std::shared_ptr<ThreadQueue>& queue = CurrentQueue();
  // One reading of the steady clock serves a pass: its look around, its deadline. A pass that
  // follows a sleep reads it only when no input ended the wait.
  uint64_t nowUs = detail::SteadyNowUs();
  const uint64_t deadlineUs =
      milliseconds == INFINITE ? 0 : nowUs + uint64_t{milliseconds} * 1000;
  bool woken = false;  // the pass follows a sleep, which looked at the wait set as it ended
  for (;;) {
    const DWORD passLimit = wakeMask != 0 ? PumpOuterLoop() : INFINITE;
    // The GUI's work may have taken a while.
    if (t_outerLoop.pump != nullptr && wakeMask != 0) nowUs = 0;
    const bool testClock = wakeMask != 0 && TickClockIsManual();
    // Taken before the timers are looked at: a test clock moved after this is seen below.
    const uint64_t clockGeneration = testClock ? TickClockGeneration() : 0;
    if (wakeMask != 0 && !woken) queue->LookAround(/*always=*/false, &nowUs);
    DWORD wait = INFINITE;
    {
      std::lock_guard<UserMutex> lock(UserLock());
      if (wakeMask != 0) {
        // Input that came is enough: the timers are counted at the next look.
        if (!queue->HasNewInput()) {
          const DWORD now = GetTickCount();
          queue->CountDueTimers(now);
          wait = queue->MsUntilNextTimer(now);
        }
        if (queue->HasNewInput()) {
          KeepWakeWhilePending(*queue);
          return WAIT_OBJECT_0 + count;
        }
      }
      if (milliseconds != INFINITE) {
        if (nowUs == 0) nowUs = detail::SteadyNowUs();
        if (nowUs >= deadlineUs) {
          KeepWakeWhilePending(*queue);
          return WAIT_TIMEOUT;
        }
        // Rounded up: a sleep that ends before the deadline would only cost another pass.
        wait = static_cast<DWORD>(
            std::min<uint64_t>(wait, (deadlineUs - nowUs + 999) / 1000));
      }
      wait = std::min(wait, passLimit);
      // Nothing to do: ready to sleep under this same hold, so that whatever comes after the look
      // is written to the wait set.
      if (!testClock) queue->PrepareToSleep();
    }
    if (testClock) {
      detail::WatchTestClock(clockGeneration);
      if (TickClockGeneration() != clockGeneration) {
        woken = false;
        nowUs = 0;
        continue;
      }
      std::lock_guard<UserMutex> lock(UserLock());
      queue->CountDueTimers(GetTickCount());
      if (queue->HasNewInput()) {
        woken = false;
        nowUs = 0;
        continue;
      }
      queue->PrepareToSleep();
    }
    queue->Sleep(wait);
    woken = true;
    nowUs = 0;
  }
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC timerProc) {
  elapseMs = std::clamp(elapseMs, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
  std::shared_ptr<ThreadQueue> queue = hwnd == 0 ? CurrentQueue() : nullptr;
  std::lock_guard<UserMutex> lock(UserLock());
  if (hwnd != 0) {
    auto window = detail::Windows().find(hwnd);
    if (window == detail::Windows().end()) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    queue = window->second.owner;
  }
  const DWORD now = GetTickCount();
  auto existing = std::find_if(queue->timers.begin(), queue->timers.end(), [&](const Timer& t) {
    return t.hwnd == hwnd && t.id == id;
  });
  if (hwnd == 0 && existing == queue->timers.end()) id = g_nextThreadTimer++;
  Timer* timer = nullptr;
  if (existing != queue->timers.end()) {
    timer = &*existing;
  } else {
    timer = &queue->timers.emplace_back();
    timer->hwnd = hwnd;
    timer->id = id;
  }
  timer->elapse = elapseMs;
  timer->proc = timerProc;
  Restart(*timer, now);
  // A waiting owner works out its wait again.
  queue->Wake();
  return hwnd == 0 ? id : (id != 0 ? id : 1);
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  std::shared_ptr<ThreadQueue> queue = hwnd == 0 ? CurrentQueue() : nullptr;
  std::lock_guard<UserMutex> lock(UserLock());
  if (hwnd != 0) {
    auto window = detail::Windows().find(hwnd);
    if (window == detail::Windows().end()) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    queue = window->second.owner;
  }
  size_t removed = std::erase_if(queue->timers, [&](const Timer& t) {
    return t.hwnd == hwnd && t.id == id;
  });
  return removed != 0 ? TRUE : FALSE;
}

void SetOuterLoopPump(OuterLoopPump pump, DWORD maxPassMs) {
  t_outerLoop.pump = pump;
  t_outerLoop.maxPassMs = pump != nullptr ? maxPassMs : INFINITE;
}

int QueueWakeFd() {
  const std::shared_ptr<ThreadQueue>& queue = CurrentQueue();
  std::lock_guard<UserMutex> lock(UserLock());
  queue->outerLoop = true;
  KeepWakeWhilePending(*queue);
  return queue->waitSet()->fd();
}

DWORD QueueTimeoutMs() {
  const std::shared_ptr<ThreadQueue>& queue = CurrentQueue();
  std::lock_guard<UserMutex> lock(UserLock());
  if (!queue->posted.empty() || !queue->incoming.empty()) return 0;
  const DWORD now = GetTickCount();
  DWORD best = INFINITE;
  for (const Timer& timer : queue->timers) {
    DWORD passed = now - timer.start;
    DWORD left = passed >= timer.elapse ? 0 : timer.elapse - passed;
    best = std::min(best, left);
  }
  return best;
}

int DispatchPendingMessages() {
  const std::shared_ptr<ThreadQueue>& queue = CurrentQueue();
  // An outer loop calls this when the wait set is readable: it is looked at whatever else does.
  const bool outerLoop = queue->outerLoop.load(std::memory_order_relaxed);
  queue->LookAround(/*always=*/outerLoop);
  struct KeepWake {
    ThreadQueue& queue;
    bool outerLoop;
    ~KeepWake() {
      if (!outerLoop) return;
      std::lock_guard<UserMutex> lock(UserLock());
      if (!queue.posted.empty() || !queue.incoming.empty()) queue.Wake();
    }
  } keepWake{*queue, outerLoop};
  detail::ServeIncoming(*queue);
  int dispatched = 0;
  // What is posted now, one message at a time: a message handled may purge the ones behind it
  // (a closed socket's notices).
  size_t waiting = 0;
  for (size_t i = 0;; ++i) {
    MSG msg;
    if (i > 0 && i >= waiting) break;  // all that waited at the start went (or were purged)
    {
      std::lock_guard<UserMutex> lock(UserLock());
      if (i == 0) {
        waiting = queue->posted.size();
        queue->seenSerial = queue->inputSerial;
      }
      if (i >= waiting || queue->posted.empty()) break;
      msg = queue->posted.front();
      queue->posted.pop_front();
    }
    DispatchMessage(&msg);
    ++dispatched;
  }
  std::vector<MSG> fired;
  {
    std::lock_guard<UserMutex> lock(UserLock());
    const DWORD now = GetTickCount();
    for (Timer& timer : queue->timers) {
      if (!IsDue(timer, now)) continue;
      fired.push_back(TimerMessage(timer, now));
      Restart(timer, now);
    }
  }
  for (const MSG& msg : fired) {
    // A timer killed by an earlier message of this round does not fire.
    bool live;
    {
      std::lock_guard<UserMutex> lock(UserLock());
      live = std::any_of(queue->timers.begin(), queue->timers.end(), [&](const Timer& t) {
        return t.hwnd == msg.hwnd && t.id == msg.wParam;
      });
    }
    if (!live) continue;
    DispatchMessage(&msg);
    ++dispatched;
  }
  return dispatched;
}

}  // namespace win
