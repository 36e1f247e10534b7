/*
 * Tests the window message layer on POSIX threads, covering sends between threads and what a
 * blocked sender serves meanwhile, window destruction, PeekMessage filtering and ordering, timers
 * under a manually advanced tick clock, MsgWaitForMultipleObjects wake and time-out behaviour, the
 * outer-loop pump and the queue wake descriptor, and registered message numbers agreeing across a
 * fork. Most tests pair a window on the test thread with one owned by a second thread, using Event
 * objects to order the two. The ManualClockTest fixture installs a manual tick clock for its
 * tests, so timer due times depend only on Advance calls.
 */
#include "platform/messages/messages.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/kernel/sync.h"
#include "platform/kernel/tick.h"
#include "platform/testing/test_support.h"

namespace win {
namespace {

// Application message numbers used as requests. Procedures that are not looking for a number
// answer 0, so a wrong routing shows up as a wrong sum.
constexpr UINT kAsk = WM_USER + 1;
constexpr UINT kAskBack = WM_USER + 2;
constexpr UINT kAskAgain = WM_USER + 3;
// Used as the bound for every Event wait, MsgWait and poll in the tests, so a hang fails the test
// instead of blocking the run.
constexpr DWORD kLimitMs = 60000;  // generous: only reached when something is broken

// A thread that owns one window and pumps its queue until told to stop.
class WindowThread {
 public:
  // The window is made, pumped and freed on the new thread. The constructor returns only after
  // ready_ is set, which happens after hwnd_ and threadId_ are written, so hwnd() is valid once
  // construction ends.
  explicit WindowThread(WindowProc proc) {
    // thread_ is assigned in the body, after the member initializers have zeroed hwnd_ and
    // threadId_, so those defaults cannot overwrite what the thread writes.
    thread_ = std::thread([this, proc = std::move(proc)] {
      hwnd_ = AllocateHWnd(proc);
      threadId_ = GetCurrentThreadId();
      ready_.Set();
      MSG msg;
      while (GetMessage(&msg, 0, 0, 0)) DispatchMessage(&msg);
      DeallocateHWnd(hwnd_);
    });
    ready_.Wait(kLimitMs);
  }
  ~WindowThread() {
    // WM_QUIT makes GetMessage return 0, which ends the loop so the window is deallocated on its
    // own thread before join.
    PostThreadMessage(threadId_, WM_QUIT, 0, 0);
    thread_.join();
  }
  HWND hwnd() const { return hwnd_; }

 private:
  // Declared before thread_, so it exists before the thread that sets it is started.
  Event ready_;
  std::thread thread_;
  HWND hwnd_ = 0;
  DWORD threadId_ = 0;
};

// While the test thread is blocked in SendMessage to the peer, the peer sends back to a window on
// the test thread. That nested send must be served inside the blocked call, and it can itself send
// to the peer again.
TEST(SendMessageTest, NestedSendsAcrossThreadsAreServedWhileWaiting) {
  HWND own = 0;
  HWND other = 0;
  std::vector<DWORD> threadsSeen;
  // This thread's window: asked back by the other thread, it asks the other thread once more.
  own = AllocateHWnd([&](HWND, UINT message, WPARAM wParam, LPARAM) -> LRESULT {
    if (message != kAskBack) return 0;
    // Records which thread ran the nested procedure. The assertions below require exactly one
    // call, made on the test thread.
    threadsSeen.push_back(GetCurrentThreadId());
    return SendMessage(other, kAskAgain, wParam + 1, 0) + 1;
  });
  WindowThread peer([&](HWND, UINT message, WPARAM wParam, LPARAM) -> LRESULT {
    if (message == kAsk) return SendMessage(own, kAskBack, wParam + 1, 0) + 1;
    if (message == kAskAgain) return static_cast<LRESULT>(wParam) * 10;
    return 0;
  });
  other = peer.hwnd();
  // 1 -> kAskBack(2) -> kAskAgain(3) answers 30; +1 on the way back in each procedure.
  EXPECT_EQ(SendMessage(other, kAsk, 1, 0), 32);
  // A single entry shows the kAskBack send was delivered once, and not queued and replayed.
  ASSERT_EQ(threadsSeen.size(), 1u);
  EXPECT_EQ(threadsSeen[0], GetCurrentThreadId());
  DestroyWindow(own);
}

// On the owner's thread SendMessage and SendMessageTimeout run the procedure at once. For example,
// 40 + 2 gives 42, and 1 + 1 gives 2, which is written to answer. The nonzero return shows no
// time-out was taken.
TEST(SendMessageTest, SameThreadSendCallsTheProcedureDirectly) {
  HWND hwnd = AllocateHWnd([](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    return message == kAsk ? static_cast<LRESULT>(wParam) + lParam : 0;
  });
  EXPECT_EQ(SendMessage(hwnd, kAsk, 40, 2), 42);
  DWORD_PTR answer = 0;
  EXPECT_NE(SendMessageTimeout(hwnd, kAsk, 1, 1, SMTO_BLOCK | SMTO_ABORTIFHUNG, 100, &answer), 0);
  EXPECT_EQ(answer, 2u);
  DestroyWindow(hwnd);
}

// The owner thread sees the send arrive (QS_SENDMESSAGE) but does not dispatch it, and destroys
// the window first. The blocked sender must then get 0, and the procedure must never run.
TEST(SendMessageTest, SendToAWindowDestroyedBeforeItsProcedureRanAnswersZero) {
  Event windowMade;
  Event sendArrived;
  Event destroyed;
  std::atomic<HWND> target{0};
  std::atomic<int> procCalls{0};
  std::thread owner([&] {
    HWND hwnd = AllocateHWnd([&](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
      if (message == kAsk) ++procCalls;
      return 99;
    });
    target = hwnd;
    windowMade.Set();
    // Wait for the send to arrive without serving it, then destroy the window under it.
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, kLimitMs, QS_SENDMESSAGE),
              WAIT_OBJECT_0);
    DestroyWindow(hwnd);
    destroyed.Set();
  });
  ASSERT_EQ(windowMade.Wait(kLimitMs), WAIT_OBJECT_0);
  // Blocks until the owner destroys the window, which ends the pending send with 0 instead of 99.
  EXPECT_EQ(SendMessage(target, kAsk, 0, 0), 0);
  owner.join();
  EXPECT_EQ(procCalls, 0);
  EXPECT_EQ(IsWindow(target), FALSE);
  // Later sends and posts to the gone window fail too.
  EXPECT_EQ(SendMessage(target, kAsk, 0, 0), 0);
  EXPECT_EQ(PostMessage(target, kAsk, 0, 0), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

// The owning thread ends without calling DestroyWindow. Its window must be gone afterwards, and a
// send to it must answer 0 instead of blocking.
TEST(SendMessageTest, WindowsOfAnEndedThreadAreGoneAndSendsToThemAnswerZero) {
  HWND hwnd = 0;
  std::thread([&] { hwnd = AllocateHWnd([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 5; }); })
      .join();
  EXPECT_EQ(IsWindow(hwnd), FALSE);
  EXPECT_EQ(SendMessage(hwnd, kAsk, 0, 0), 0);
}

// The owner holds the window but never pumps. The 20 ms SendMessageTimeout must fail with
// ERROR_TIMEOUT and leave the caller's answer (123) untouched.
TEST(SendMessageTest, SendTimeoutGivesUpOnAThreadThatDoesNotPump) {
  Event windowMade;
  Event release;
  std::atomic<HWND> target{0};
  std::thread owner([&] {
    target = AllocateHWnd([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 7; });
    windowMade.Set();
    release.Wait(kLimitMs);
    // The abandoned send is not run later.
    MSG msg;
    // After release, the owner's queue is empty: the timed-out send was withdrawn, not left to run
    // late.
    EXPECT_EQ(PeekMessage(&msg, 0, 0, 0, PM_REMOVE), FALSE);
    DestroyWindow(target);
  });
  ASSERT_EQ(windowMade.Wait(kLimitMs), WAIT_OBJECT_0);
  DWORD_PTR answer = 123;
  EXPECT_EQ(SendMessageTimeout(target, kAsk, 0, 0, SMTO_NORMAL, 20, &answer), 0);
  EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
  EXPECT_EQ(answer, 123u);
  release.Set();
  owner.join();
}

// A procedure that throws while serving a send from another thread reports the exception to the
// installed handler. The sender gets 0, and the peer keeps serving later messages (kAskAgain
// answers 3).
TEST(SendMessageTest, ExceptionInAProcedureReachedFromAnotherThreadStaysThere) {
  std::atomic<int> reported{0};
  SetWindowProcExceptionHandler([&](std::exception_ptr) { ++reported; });
  {
    WindowThread peer([](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
      if (message == kAsk) throw std::runtime_error("refused");
      return 3;
    });
    EXPECT_EQ(SendMessage(peer.hwnd(), kAsk, 0, 0), 0);
    EXPECT_EQ(SendMessage(peer.hwnd(), kAskAgain, 0, 0), 3);
  }
  // Checked after peer is destroyed at the end of the block, so the handler ran exactly once, for
  // the kAsk throw.
  EXPECT_EQ(reported, 1);
  SetWindowProcExceptionHandler(nullptr);
  // On the window's own thread the exception reaches the caller.
  HWND own = AllocateHWnd([](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
    if (message == kAsk) throw std::runtime_error("mine");
    return 0;
  });
  EXPECT_THROW(SendMessage(own, kAsk, 0, 0), std::runtime_error);
  DestroyWindow(own);
}

// DestroyWindow delivers WM_DESTROY and nothing else. The posted kAsk is discarded from the queue,
// timer 1 is removed (KillTimer then fails), and a second destroy returns FALSE.
TEST(DestroyWindowTest, DestroyRunsWmDestroyAndDropsPostedMessagesAndTimers) {
  std::vector<UINT> seen;
  HWND hwnd = AllocateHWnd([&](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
    seen.push_back(message);
    return 0;
  });
  ASSERT_NE(hwnd, 0u);
  PostMessage(hwnd, kAsk, 0, 0);
  SetTimer(hwnd, 1, 10);
  EXPECT_EQ(DestroyWindow(hwnd), TRUE);
  EXPECT_EQ(seen, std::vector<UINT>{WM_DESTROY});
  MSG msg;
  EXPECT_EQ(PeekMessage(&msg, 0, 0, 0, PM_REMOVE), FALSE);
  EXPECT_EQ(KillTimer(hwnd, 1), FALSE);
  EXPECT_EQ(DestroyWindow(hwnd), FALSE);
}

// A DestroyWindow call from a thread other than the owner fails with ERROR_ACCESS_DENIED and
// leaves the window alive. The owner's later call does destroy it.
TEST(DestroyWindowTest, OnlyTheOwningThreadDestroysAWindow) {
  HWND hwnd = AllocateHWnd(DefWindowProc);
  BOOL fromOther = TRUE;
  DWORD error = 0;
  std::thread([&] {
    fromOther = DestroyWindow(hwnd);
    error = GetLastError();
  }).join();
  EXPECT_EQ(fromOther, FALSE);
  EXPECT_EQ(error, ERROR_ACCESS_DENIED);
  EXPECT_EQ(IsWindow(hwnd), TRUE);
  DestroyWindow(hwnd);
}

// The queue holds, in order: first/U+1/1, second/U+2/2, first/U+3/3 and a thread message U+4/4.
// PM_NOREMOVE keeps it unchanged between cases.
TEST(PeekMessageTest, FiltersByWindowAndNumberAndKeepsOrder) {
  HWND first = AllocateHWnd(DefWindowProc);
  HWND second = AllocateHWnd(DefWindowProc);
  PostMessage(first, WM_USER + 1, 1, 0);
  PostMessage(second, WM_USER + 2, 2, 0);
  PostMessage(first, WM_USER + 3, 3, 0);
  PostThreadMessage(GetCurrentThreadId(), WM_USER + 4, 4, 0);

  struct Case {
    HWND hwnd;
    UINT min, max;
    WPARAM expected;  // 0: nothing found
  };
  // Worked cases: first with range U+2..U+3 skips the U+1 message and finds 3. second with range
  // U+3..U+9 finds nothing, since second only has U+2. A null hwnd with range U+2 finds 2. A null
  // hwnd with a 0,0 range returns the oldest message, 1.
  const Case cases[] = {
      {first, 0, 0, 1},           {second, 0, 0, 2},
      {first, WM_USER + 2, WM_USER + 3, 3}, {second, WM_USER + 3, WM_USER + 9, 0},
      {HWND_THREAD_ONLY, 0, 0, 4}, {0, WM_USER + 2, WM_USER + 2, 2},
      {0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "hwnd " << c.hwnd << " range " << c.min << ".." << c.max);
    MSG msg;
    BOOL found = PeekMessage(&msg, c.hwnd, c.min, c.max, PM_NOREMOVE);
    EXPECT_EQ(found != FALSE, c.expected != 0);
    if (found) {
      EXPECT_EQ(msg.wParam, c.expected);
    }
  }
  // Removing through a window filter leaves the others in their order.
  MSG msg;
  // Taking the first window's oldest message leaves 2, 3 and 4, which a null-filter loop then
  // drains in posting order.
  ASSERT_TRUE(PeekMessage(&msg, first, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 1u);
  std::vector<WPARAM> rest;
  while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) rest.push_back(msg.wParam);
  EXPECT_EQ(rest, (std::vector<WPARAM>{2, 3, 4}));
  DestroyWindow(first);
  DestroyWindow(second);
}

TEST(PeekMessageTest, BroadcastPostReachesEveryWindow) {
  // A broadcast also reaches the other processes of the runtime directory: this one is private.
  testing_support::ScopedConfigDir config;
  HWND first = AllocateHWnd(DefWindowProc);
  HWND second = AllocateHWnd(DefWindowProc);
  // A message number derived from the test name keeps other traffic from matching the filters
  // below.
  const UINT message = RegisterWindowMessage("BroadcastPostReachesEveryWindow");
  EXPECT_EQ(PostMessage(HWND_BROADCAST, message, 9, 0), TRUE);
  MSG msg;
  EXPECT_TRUE(PeekMessage(&msg, first, message, message, PM_REMOVE));
  EXPECT_TRUE(PeekMessage(&msg, second, message, message, PM_REMOVE));
  DestroyWindow(first);
  DestroyWindow(second);
}

// The clock starts at 0xFFFFFFFF - 99, so 100 ms of Advance wraps the 32-bit tick counter to 0.
class ManualClockTest : public testing::Test {
 protected:
  ManualTickClock clock_{0xFFFFFFFFull - 99};  // 100 ms before the counter wraps
  ScopedTickClock scoped_{clock_};
};

// The timer is due 250 ms after SetTimer. At +200 and +249 nothing is due. At +250 the counter has
// wrapped to 150, and WM_TIMER for id 1 appears once per pump.
TEST_F(ManualClockTest, TimerFiresAcrossTheTickWrapOnlyWhenPumpedAndOnlyOnce) {
  HWND hwnd = AllocateHWnd(DefWindowProc);
  ASSERT_EQ(SetTimer(hwnd, 1, 250), 1u);
  MSG msg;
  clock_.Advance(200);
  EXPECT_FALSE(PeekMessage(&msg, hwnd, 0, 0, PM_REMOVE));
  clock_.Advance(49);
  EXPECT_FALSE(PeekMessage(&msg, hwnd, 0, 0, PM_REMOVE));
  clock_.Advance(1);  // now past the wrap: 150 ms on the counter
  EXPECT_LT(GetTickCount(), 1000u);
  ASSERT_TRUE(PeekMessage(&msg, hwnd, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, WM_TIMER);
  EXPECT_EQ(msg.wParam, 1u);
  ASSERT_TRUE(PeekMessage(&msg, hwnd, 0, 0, PM_REMOVE));
  EXPECT_FALSE(PeekMessage(&msg, hwnd, 0, 0, PM_REMOVE));
  // Ten periods without pumping still give one message, not ten.
  clock_.Advance(2500);
  ASSERT_TRUE(PeekMessage(&msg, hwnd, 0, 0, PM_REMOVE));
  EXPECT_FALSE(PeekMessage(&msg, hwnd, 0, 0, PM_REMOVE));
  // Posted messages come before a due timer.
  clock_.Advance(250);
  PostMessage(hwnd, kAsk, 0, 0);
  ASSERT_TRUE(PeekMessage(&msg, hwnd, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, kAsk);
  ASSERT_TRUE(PeekMessage(&msg, hwnd, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_TIMER);
  // Once the timer is killed, a further 1000 ms produces no WM_TIMER.
  EXPECT_EQ(KillTimer(hwnd, 1), TRUE);
  clock_.Advance(1000);
  EXPECT_FALSE(PeekMessage(&msg, hwnd, 0, 0, PM_REMOVE));
  DestroyWindow(hwnd);
}

// The owner blocks in MsgWaitForMultipleObjects with a timer 2500 ms away on the manual clock.
// Advancing the clock from the test thread must wake it with WAIT_OBJECT_0, with the WM_TIMER for
// id 7 then in its queue.
TEST_F(ManualClockTest, WaitWakesWhenTheClockBringsATimerDue) {
  Event waiting;
  DWORD result = 0;
  MSG msg{};
  std::thread owner([&] {
    HWND hwnd = AllocateHWnd(DefWindowProc);
    SetTimer(hwnd, 7, 2500);
    waiting.Set();
    result = MsgWaitForMultipleObjects(0, nullptr, FALSE, kLimitMs, QS_ALLINPUT);
    PeekMessage(&msg, hwnd, 0, 0, PM_REMOVE);
    DestroyWindow(hwnd);
  });
  ASSERT_EQ(waiting.Wait(kLimitMs), WAIT_OBJECT_0);
  clock_.Advance(2500);
  owner.join();
  EXPECT_EQ(result, WAIT_OBJECT_0);
  EXPECT_EQ(msg.message, WM_TIMER);
  EXPECT_EQ(msg.wParam, 7u);
}

// QueueTimeoutMs reports the time until the next due timer. For example, 2500 at SetTimer, 1500
// after 1000 ms, and 0 when due. DispatchPendingMessages runs the due WM_TIMER through the
// procedure once and re-arms the timer for a full 2500 ms.
TEST_F(ManualClockTest, DispatchPendingRunsDueTimersThroughTheProcedure) {
  int timerCalls = 0;
  HWND hwnd = AllocateHWnd([&](HWND, UINT message, WPARAM wParam, LPARAM) -> LRESULT {
    if (message == WM_TIMER && wParam == 1) ++timerCalls;
    return 0;
  });
  SetTimer(hwnd, 1, 2500);
  EXPECT_EQ(QueueTimeoutMs(), 2500u);
  clock_.Advance(1000);
  EXPECT_EQ(QueueTimeoutMs(), 1500u);
  EXPECT_EQ(DispatchPendingMessages(), 0);
  clock_.Advance(1500);
  EXPECT_EQ(QueueTimeoutMs(), 0u);
  EXPECT_EQ(DispatchPendingMessages(), 1);
  EXPECT_EQ(timerCalls, 1);
  EXPECT_EQ(QueueTimeoutMs(), 2500u);
  DestroyWindow(hwnd);
}

// A post from another thread wakes a waiting owner at once. A peek of any kind, here one whose
// filter matches nothing, marks the queued message as seen, so a following 1 ms wait times out
// instead of returning again for it.
TEST(MsgWaitTest, WakesAtOnceForAPostFromAnotherThreadAndNotAgainForSeenInput) {
  HWND hwnd = AllocateHWnd(DefWindowProc);
  // Nothing there: a zero wait times out.
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT), WAIT_TIMEOUT);
  std::thread poster([&] { PostMessage(hwnd, kAsk, 0, 0); });
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, kLimitMs, QS_ALLINPUT), WAIT_OBJECT_0);
  poster.join();
  // Once looked at, a message left in the queue is no longer new: the wait does not spin on it.
  MSG msg;
  EXPECT_FALSE(PeekMessage(&msg, hwnd, WM_TIMER, WM_TIMER, PM_NOREMOVE));
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT), WAIT_TIMEOUT);
  EXPECT_TRUE(PeekMessage(&msg, hwnd, 0, 0, PM_REMOVE));
  // Handles are not supported.
  HANDLE handle = nullptr;
  // A nonzero handle count is rejected with WAIT_FAILED.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &handle, FALSE, 0, QS_ALLINPUT), WAIT_FAILED);
  DestroyWindow(hwnd);
}

// Three threads each make five 1 ms waits with nothing arriving. All 15 must time out. The 20 ms
// sleep between the two rounds checks that waits still end after a quiet spell.
TEST(MsgWaitTest, ShortPassesEndWithNothingArrivingAlsoOnSeveralThreadsAndAfterARest) {
  // Passes of a millisecond end without a timer of their own: the pass clock ends them, for every
  // thread that waits, and starts again after it rested for want of passes.
  for (int round = 0; round < 2; ++round) {
    std::atomic<int> timeouts{0};
    std::vector<std::thread> waiters;
    for (int t = 0; t < 3; ++t) {
      waiters.emplace_back([&] {
        for (int i = 0; i < 5; ++i)
          if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT) == WAIT_TIMEOUT)
            ++timeouts;
      });
    }
    for (std::thread& t : waiters) t.join();
    EXPECT_EQ(timeouts.load(), 15);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// QueueWakeFd gives a descriptor an outer event loop can poll. It is readable only while the queue
// holds undispatched work, and DispatchPendingMessages clears it.
TEST(MsgWaitTest, WakeDescriptorLetsAnOuterLoopRunTheQueue) {
  std::vector<WPARAM> seen;
  HWND hwnd = AllocateHWnd([&](HWND, UINT message, WPARAM wParam, LPARAM) -> LRESULT {
    if (message == kAsk) seen.push_back(wParam);
    return 0;
  });
  const int fd = QueueWakeFd();
  // Drains anything already queued, so the zero-time poll below shows an idle descriptor.
  DispatchPendingMessages();
  pollfd idle{fd, POLLIN, 0};
  EXPECT_EQ(::poll(&idle, 1, 0), 0);
  std::thread poster([&] {
    PostMessage(hwnd, kAsk, 1, 0);
    PostMessage(hwnd, kAsk, 2, 0);
  });
  poster.join();
  pollfd ready{fd, POLLIN, 0};
  ASSERT_EQ(::poll(&ready, 1, static_cast<int>(kLimitMs)), 1);
  // Both posts are dispatched in posting order by one call, which returns the count.
  EXPECT_EQ(DispatchPendingMessages(), 2);
  EXPECT_EQ(seen, (std::vector<WPARAM>{1, 2}));
  pollfd after{fd, POLLIN, 0};
  EXPECT_EQ(::poll(&after, 1, 0), 0);
  DestroyWindow(hwnd);
}

// Globals, since CountingPump takes no argument to carry counters in.
int g_pumpCalls = 0;
int g_nestedWaits = 0;

void CountingPump() {
  ++g_pumpCalls;
  // A wait inside the pump does not pump again.
  MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT);
  ++g_nestedWaits;
}

// With a 5 ms period, a 60 ms wait must run the pump at least twice. Each pump's own zero wait
// must return without re-entering the pump, so g_nestedWaits equals g_pumpCalls.
TEST(MsgWaitTest, AnOuterLoopPumpRunsWhenDueDuringWaitsAndNeverInsideItself) {
  g_pumpCalls = 0;
  g_nestedWaits = 0;
  SetOuterLoopPump(CountingPump, 5);
  // Nothing arrives: the 60 ms wait is cut into passes of at most 5 ms, the pump run between them.
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 60, QS_ALLINPUT), WAIT_TIMEOUT);
  EXPECT_GE(g_pumpCalls, 2);
  EXPECT_EQ(g_nestedWaits, g_pumpCalls);
  // Waits that end at once, one after another (a reply each time), do not run it at each of them:
  // only once its period has passed since it last ran.
  SetOuterLoopPump(CountingPump, 60000);
  HWND hwnd = AllocateHWnd([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  g_pumpCalls = 0;
  for (int i = 0; i < 3; ++i) {
    PostMessage(hwnd, kAsk, 0, 0);
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 60000, QS_ALLINPUT), WAIT_OBJECT_0);
    DispatchPendingMessages();
  }
  EXPECT_LE(g_pumpCalls, 1);
  // With the pump cleared, a 10 ms wait never calls it.
  SetOuterLoopPump(nullptr, 0);
  g_pumpCalls = 0;
  MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  EXPECT_EQ(g_pumpCalls, 0);
  DestroyWindow(hwnd);
}

// Message numbers fall in the registered range, and distinct names give distinct numbers. Names
// that differ only in case, under the library's single-byte case folding, give the same number,
// and an empty name gives 0.
TEST(RegisterWindowMessageTest, NumbersComeFromTheNameAloneAndAgreeAcrossProcesses) {
  const UINT call = RegisterWindowMessage("ZovadEzareSingleUser");
  const UINT discovery = RegisterWindowMessage("ZovadEzareSingleUserPostMessage");
  for (UINT number : {call, discovery}) {
    EXPECT_GE(number, kFirstRegisteredMessage);
    EXPECT_LE(number, kLastRegisteredMessage);
  }
  EXPECT_NE(call, discovery);
  EXPECT_EQ(RegisterWindowMessage("zovadezaresingleuser"), call);
  EXPECT_EQ(RegisterWindowMessage("\xC9tat"), RegisterWindowMessage("\xE9TAT"));
  EXPECT_EQ(RegisterWindowMessage(""), 0u);

  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  // A forked child registers the same name on its own and reports the number through the pipe,
  // showing the number depends only on the name.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    UINT number = RegisterWindowMessage("ZovadEzareSingleUser");
    ssize_t written = ::write(pipeFds[1], &number, sizeof number);
    ::_exit(written == sizeof number ? 0 : 1);
  }
  UINT fromChild = 0;
  EXPECT_EQ(::read(pipeFds[0], &fromChild, sizeof fromChild),
            static_cast<ssize_t>(sizeof fromChild));
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
  // The parent's number must equal the one the forked child computed separately.
  EXPECT_EQ(fromChild, call);
}

}  // namespace
}  // namespace win
