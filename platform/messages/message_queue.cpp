#include "platform/messages/message_queue.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "platform/kernel/tick.h"

namespace win::detail {

// Trivial, so never torn down: looked at on every unlock and every look for the thread's queue,
// without the guard of the holder below.
constinit thread_local bool t_wakesPending = false;
constinit thread_local const std::shared_ptr<ThreadQueue>* t_currentQueue = nullptr;

namespace {

static_assert(sizeof(HWND) >= 8, "a window handle carries the process id in its upper half");

// The lower half of the first handle. It starts at a random point so that a process that inherits
// the id of a dead one does not hand out the dead one's handles again at once.
uint32_t FirstWindowSerial() {
  std::random_device random;
  return 0x10010u + ((random() & 0xFFFFFu) << 8);
}

struct UserState {
  UserMutex lock;
  std::map<HWND, Window> windows;
  std::map<DWORD, std::shared_ptr<ThreadQueue>> queues;
  uint32_t nextWindow = FirstWindowSerial();
};

// Never destroyed: other threads (the socket thread, the clock watcher) may still post at exit.
UserState& State() {
  static UserState* const state = new UserState();
  return *state;
}

std::atomic<DWORD> g_nextThreadId{1};

// The thread's queue, and the wakes the thread decided while it held the lock, written once it
// let the lock go (kept here, so that they outlive the teardown below, which takes the lock).
// Tears the queue down when the thread ends: its windows vanish and every send still waiting on
// them answers 0.
struct QueueHolder {
  std::shared_ptr<ThreadQueue> queue;
  std::vector<std::shared_ptr<ThreadQueue>> wakesToWrite;
  ~QueueHolder() {
    if (!queue) return;
    std::lock_guard<UserMutex> lock(UserLock());
    queue->alive = false;
    auto& windows = Windows();
    for (auto it = windows.begin(); it != windows.end();) {
      if (it->second.owner == queue) {
        it = windows.erase(it);
      } else {
        ++it;
      }
    }
    for (auto& sent : queue->incoming) CompleteSent(*sent, 0);
    queue->incoming.clear();
    queue->posted.clear();
    queue->timers.clear();
    Queues().erase(queue->threadId());
    t_currentQueue = nullptr;
  }
};

thread_local QueueHolder t_queue;

std::mutex g_watchLock;
bool g_watching = false;

void WatchLoop(uint64_t generation) {
  for (;;) {
    {
      std::lock_guard<std::mutex> watch(g_watchLock);
      if (!TickClockIsManual()) {
        g_watching = false;
        return;
      }
    }
    WaitForTickClockChange(generation, 1000);
    uint64_t now = TickClockGeneration();
    if (now == generation) continue;
    generation = now;
    std::lock_guard<UserMutex> lock(UserLock());
    for (auto& [id, queue] : Queues()) {
      if (!queue->timers.empty()) queue->Wake();
    }
  }
}

}  // namespace

namespace {

std::atomic<const WaitSource*> g_waitSource{nullptr};

// Without these descriptors nothing could wake the thread; no queue can work this way.
[[noreturn]] void NoDescriptor(const char* what) {
  std::perror(what);
  std::abort();
}

// How often a thread that does not sleep looks at the other descriptors of its wait set.
constexpr uint64_t kLookAroundUs = 1000;
constexpr int kEventsPerLook = kMaxWaitEvents;

}  // namespace

WaitSet::WaitSet() : fd_(::epoll_create1(EPOLL_CLOEXEC)) {
  if (fd_ < 0) NoDescriptor("message queue: epoll_create1");
}

WaitSet::~WaitSet() { ::close(fd_); }

ThreadQueue::ThreadQueue(DWORD threadId)
    : threadId_(threadId), waitSet_(std::make_shared<WaitSet>()) {
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd_ < 0) NoDescriptor("message queue: eventfd");
  // Edge-triggered: every write is told once, and the counter is never read back. A wake costs
  // its write and nothing more.
  epoll_event event{};
  event.events = EPOLLIN | EPOLLET;
  event.data.u64 = kWakeKey;
  if (::epoll_ctl(waitSet_->fd(), EPOLL_CTL_ADD, wakeFd_, &event) != 0)
    NoDescriptor("message queue: epoll_ctl");
}

ThreadQueue::~ThreadQueue() {
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void ThreadQueue::Wake() {
  if (!sleeping_.load(std::memory_order_relaxed) && !outerLoop.load(std::memory_order_relaxed))
    return;
  if (signalled_.exchange(true, std::memory_order_relaxed)) return;
  t_queue.wakesToWrite.push_back(shared_from_this());
  t_wakesPending = true;
}

void ThreadQueue::WriteWake() {
  uint64_t one = 1;
  // The counter only ever grows by one a write: it never gets near the limit that would refuse
  // one.
  [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void ThreadQueue::WaitOnSet(int timeoutMs) {
  epoll_event events[kEventsPerLook];
  int n;
  do {
    n = ::epoll_wait(waitSet_->fd(), events, kEventsPerLook, timeoutMs);
  } while (n < 0 && errno == EINTR);
  // Awake again: what arrives from here on (the notices posted below among it) is seen before the
  // next sleep. A waker that still saw the flag set only costs that sleep one early return.
  sleeping_.store(false, std::memory_order_relaxed);
  lastLookUs_ = SteadyNowUs();
  WaitEvent others[kEventsPerLook];
  int count = 0;
  for (int i = 0; i < n; ++i) {
    if (events[i].data.u64 != kWakeKey) others[count++] = {events[i].data.u64, events[i].events};
  }
  if (count == 0) return;
  if (const WaitSource* source = g_waitSource.load(std::memory_order_acquire))
    source->ready(others, count);
}

void ThreadQueue::Sleep(DWORD ms) {
  // A timer is set only for a sleep that has an end: a wait for its reply sleeps until the reply,
  // the next timer of the thread or its own deadline, whichever comes first.
  WaitOnSet(ms == INFINITE ? -1 : static_cast<int>(std::min<DWORD>(ms, 0x7FFFFFFF)));
}

void ThreadQueue::LookAround(bool always, uint64_t* nowUs) {
  if (!always) {
    if (!waitSet_->Joined()) return;
    uint64_t read = 0;
    uint64_t& now = nowUs ? *nowUs : read;
    if (now == 0) now = SteadyNowUs();
    if (now - lastLookUs_ < kLookAroundUs) return;
  }
  // The look may take a wake that is still to be told; the next one is written again.
  signalled_.store(false, std::memory_order_relaxed);
  WaitOnSet(0);
}

bool ThreadQueue::CountDueTimers(DWORD now) {
  bool any = false;
  for (Timer& timer : timers) {
    if (!timer.dueCounted && static_cast<DWORD>(now - timer.start) >= timer.elapse) {
      timer.dueCounted = true;
      any = true;
    }
  }
  if (any) ++inputSerial;
  return any;
}

DWORD ThreadQueue::MsUntilNextTimer(DWORD now) const {
  if (TickClockIsManual()) return INFINITE;
  DWORD best = INFINITE;
  for (const Timer& timer : timers) {
    if (timer.dueCounted) continue;
    DWORD passed = now - timer.start;
    DWORD left = passed >= timer.elapse ? 0 : timer.elapse - passed;
    if (left < best) best = left;
  }
  return best;
}

UserMutex& UserLock() { return State().lock; }

void UserMutex::WriteWakes() {
  t_wakesPending = false;
  std::vector<std::shared_ptr<ThreadQueue>>& pending = t_queue.wakesToWrite;
  if (pending.empty()) return;
  std::vector<std::shared_ptr<ThreadQueue>> wakes;
  wakes.swap(pending);
  for (const auto& queue : wakes) queue->WriteWake();
  // The vector's room is kept for the next time.
  wakes.clear();
  if (pending.empty()) pending.swap(wakes);
}
std::map<HWND, Window>& Windows() { return State().windows; }
std::map<DWORD, std::shared_ptr<ThreadQueue>>& Queues() { return State().queues; }
HWND NewWindowHandle() {
  return (static_cast<HWND>(static_cast<uint32_t>(::getpid())) << 32) | State().nextWindow++;
}

const std::shared_ptr<ThreadQueue>& MakeCurrentQueue() {
  if (!t_queue.queue) {
    auto queue = std::make_shared<ThreadQueue>(g_nextThreadId.fetch_add(1));
    std::lock_guard<UserMutex> lock(UserLock());
    Queues()[queue->threadId()] = queue;
    t_queue.queue = std::move(queue);
  }
  t_currentQueue = &t_queue.queue;
  return t_queue.queue;
}

DWORD QueuedThreadId() { return t_queue.queue ? t_queue.queue->threadId() : 0; }

void CompleteSent(SentMessage& sent, LRESULT result) {
  if (sent.state == SentMessage::State::kAbandoned || sent.state == SentMessage::State::kDone)
    return;
  sent.result = result;
  sent.state = SentMessage::State::kDone;
  if (sent.answerBack) sent.answerBack(sent);
  if (sent.sender) sent.sender->Wake();
}

void FailSent(SentMessage& sent) {
  if (sent.state == SentMessage::State::kAbandoned || sent.state == SentMessage::State::kDone)
    return;
  sent.failed = true;
  CompleteSent(sent, 0);
}

void PostLocked(const std::shared_ptr<ThreadQueue>& queue, HWND hwnd, UINT message, WPARAM wParam,
                LPARAM lParam) {
  MSG msg;
  msg.hwnd = hwnd;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  msg.time = GetTickCount();
  queue->posted.push_back(msg);
  queue->NoteInput();
}

bool WaitForAnswer(ThreadQueue& self, SentMessage& sent, DWORD timeoutMs, bool serve,
                   const std::function<void()>& withdraw) {
  // An outer loop that watches the wait set finds it readable afterwards while something still
  // waits.
  struct KeepWake {
    ThreadQueue& queue;
    ~KeepWake() {
      if (!queue.outerLoop.load(std::memory_order_relaxed)) return;
      std::lock_guard<UserMutex> lock(UserLock());
      if (!queue.posted.empty() || queue.HasNewInput()) queue.Wake();
    }
  } keepWake{self};
  const uint64_t deadline = timeoutMs == INFINITE ? 0 : SteadyNowMs() + timeoutMs;
  for (;;) {
    {
      std::lock_guard<UserMutex> lock(UserLock());
      if (sent.state == SentMessage::State::kDone) return true;
    }
    if (serve) ServeIncoming(self);
    DWORD wait = INFINITE;
    if (timeoutMs != INFINITE) {
      const uint64_t now = SteadyNowMs();
      if (now >= deadline) {
        std::lock_guard<UserMutex> lock(UserLock());
        if (sent.state == SentMessage::State::kDone) return true;
        if (sent.state == SentMessage::State::kWaiting && withdraw) withdraw();
        sent.state = SentMessage::State::kAbandoned;
        return false;
      }
      wait = static_cast<DWORD>(deadline - now);
    }
    {
      std::lock_guard<UserMutex> lock(UserLock());
      if (sent.state == SentMessage::State::kDone) continue;
      if (serve && !self.incoming.empty()) continue;
      self.PrepareToSleep();
    }
    self.Sleep(wait);
  }
}

void ServeIncoming(ThreadQueue& queue) {
  if (!queue.mayHaveIncoming.load(std::memory_order_acquire)) return;
  for (;;) {
    std::shared_ptr<SentMessage> sent;
    std::shared_ptr<WindowProc> proc;
    {
      std::lock_guard<UserMutex> lock(UserLock());
      if (queue.incoming.empty()) {
        queue.mayHaveIncoming.store(false, std::memory_order_relaxed);
        return;
      }
      sent = std::move(queue.incoming.front());
      queue.incoming.pop_front();
      auto window = Windows().find(sent->hwnd);
      if (window == Windows().end()) {
        CompleteSent(*sent, 0);
        continue;
      }
      proc = window->second.proc;
      sent->state = SentMessage::State::kRunning;
    }
    LRESULT result = CallProcGuarded(*proc, sent->hwnd, sent->message, sent->wParam, sent->lParam);
    std::lock_guard<UserMutex> lock(UserLock());
    CompleteSent(*sent, result);
  }
}

void WatchTestClock(uint64_t seenGeneration) {
  if (!TickClockIsManual()) return;
  std::lock_guard<std::mutex> watch(g_watchLock);
  if (g_watching) return;
  g_watching = true;
  try {
    // The watcher starts from the generation the waiter saw, so a move made before the thread
    // runs still wakes it.
    std::thread(WatchLoop, seenGeneration).detach();
  } catch (...) {
    // No thread: waits still end on their own real-time limits.
    g_watching = false;
  }
}

void SetWaitSource(const WaitSource* source) {
  g_waitSource.store(source, std::memory_order_release);
}

std::shared_ptr<WaitSet> JoinWaitSet(DWORD threadId) {
  std::lock_guard<UserMutex> lock(UserLock());
  auto queue = Queues().find(threadId);
  if (queue == Queues().end()) return nullptr;
  std::shared_ptr<WaitSet> set = queue->second->waitSet();
  set->MarkJoined();
  return set;
}

DWORD WindowThreadId(HWND hwnd) {
  std::lock_guard<UserMutex> lock(UserLock());
  auto window = Windows().find(hwnd);
  if (window == Windows().end() || !window->second.owner) return 0;
  return window->second.owner->threadId();
}

uint64_t SteadyNowUs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

uint64_t SteadyNowMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace win::detail
