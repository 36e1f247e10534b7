// Windows, posting and sending.
#include "platform/messages/messages.h"

#include <cstdio>
#include <utility>

#include "platform/kernel/tick.h"
#include "platform/messages/message_queue.h"
#include "platform/messages/remote_endpoint.h"

namespace win {
namespace {

using detail::CurrentQueue;
using detail::SentMessage;
using detail::ThreadQueue;
using detail::UserLock;
using detail::UserMutex;
using detail::Windows;

// Each thread keeps its own last error, so a failing call on one thread never overwrites what
// another thread reads through GetLastError.
thread_local DWORD t_lastError = 0;

// Guards the handler that Handler() holds; both the setter and ReportProcException take it.
std::mutex g_handlerLock;
WindowProcExceptionHandler& Handler() {
  // Allocated once and never freed, so the handler stays usable even while static objects are
  // being destroyed.
  static WindowProcExceptionHandler* const handler = new WindowProcExceptionHandler();
  return *handler;
}

// Copies the handler under the lock and calls the copy after releasing it, so a handler that
// itself calls SetWindowProcExceptionHandler does not block on the non-recursive mutex.
void ReportProcException(std::exception_ptr error) {
  WindowProcExceptionHandler handler;
  {
    std::lock_guard<std::mutex> lock(g_handlerLock);
    handler = Handler();
  }
  if (handler) {
    try {
      handler(error);
      return;
    } catch (...) {
      // A handler that fails has nothing left to tell; fall through to the plain report.
    }
  }
  try {
    // Rethrowing is the only way to get at the exception's type, so that std::exception can print
    // its what() text.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "window procedure: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "window procedure: unknown exception\n");
  }
}

using detail::PostLocked;

// Hands a message to another thread's window and waits for the answer (serving what is sent to
// this thread meanwhile, when `serve`). Returns false on a time-out.
bool SendAcross(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, DWORD timeoutMs,
                bool serve, LRESULT* result) {
  const std::shared_ptr<ThreadQueue>& self = CurrentQueue();
  auto sent = std::make_shared<SentMessage>();
  sent->hwnd = hwnd;
  sent->message = message;
  sent->wParam = wParam;
  sent->lParam = lParam;
  // The target thread answers through this sender queue, which is also the queue WaitForAnswer
  // watches below.
  sent->sender = self;
  std::shared_ptr<ThreadQueue> target;
  {
    std::lock_guard<UserMutex> lock(UserLock());
    auto window = Windows().find(hwnd);
    // A missing window, or one whose owning thread is no longer alive, answers 0 at once and
    // counts as answered, not as a time-out.
    if (window == Windows().end() || !window->second.owner->alive) {
      *result = 0;
      return true;
    }
    target = window->second.owner;
    // Pushed while UserLock is held, so DestroyWindow's sweep either finds the message and
    // completes it with 0 or the window is already gone and the lookup above fails.
    target->PushIncoming(sent);
  }
  // The callback takes this message off the target's incoming list, so one given up by the wait is
  // not left queued there.
  const bool answered = detail::WaitForAnswer(*self, *sent, timeoutMs, serve, [&] {
    std::erase(target->incoming, sent);
  });
  if (answered) *result = sent->result;
  return answered;
}

// The same for a window of another process. 0 when the message never reached the procedure
// (the process is gone, or has no such window) or on a time-out, with the last error set.
BOOL SendToProcess(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, DWORD timeoutMs,
                   bool serve, LRESULT* result) {
  // A null result means the message never started on its way, and the caller gets FALSE.
  std::shared_ptr<SentMessage> sent = detail::StartRemoteSend(hwnd, message, wParam, lParam);
  if (!sent) return FALSE;
  const SentMessage* raw = sent.get();
  if (!detail::WaitForAnswer(*CurrentQueue(), *sent, timeoutMs, serve,
                             [raw] { detail::ForgetRemote(*raw); })) {
    SetLastError(ERROR_TIMEOUT);
    return FALSE;
  }
  // The other process answered but reached no procedure, for example because it has no such
  // window.
  if (sent->failed) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  *result = sent->result;
  return TRUE;
}

}  // namespace

namespace detail {

// No exception leaves here: any exception thrown by the procedure is passed to ReportProcException
// and the message answers 0.
LRESULT CallProcGuarded(const WindowProc& proc, HWND hwnd, UINT message, WPARAM wParam,
                        LPARAM lParam) {
  try {
    return proc(hwnd, message, wParam, lParam);
  } catch (...) {
    ReportProcException(std::current_exception());
    return 0;
  }
}

}  // namespace detail

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD error) { t_lastError = error; }

DWORD GetCurrentThreadId() { return CurrentQueue()->threadId(); }

void SetWindowProcExceptionHandler(WindowProcExceptionHandler handler) {
  std::lock_guard<std::mutex> lock(g_handlerLock);
  // Replaces the single handler kept by Handler(); a later call overrides an earlier one.
  Handler() = std::move(handler);
}

HWND AllocateHWnd(WindowProc proc) {
  // An empty std::function could never be called, so the window is refused before a handle is used
  // up.
  if (!proc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::shared_ptr<ThreadQueue>& queue = CurrentQueue();
  HWND hwnd;
  {
    std::lock_guard<UserMutex> lock(UserLock());
    hwnd = detail::NewWindowHandle();
    detail::Window& window = Windows()[hwnd];
    window.owner = queue;
    // The procedure is kept behind a shared_ptr so callers can copy it out under the lock and run
    // it after releasing the lock, even if the window is erased meanwhile.
    window.proc = std::make_shared<WindowProc>(std::move(proc));
  }
  // Other processes of this machine can reach the window from now on.
  detail::EnsureReachable();
  return hwnd;
}

void DeallocateHWnd(HWND hwnd) {
  // 0 is skipped so no ERROR_INVALID_WINDOW_HANDLE is left for a window that was never made.
  if (hwnd != 0) DestroyWindow(hwnd);
}

BOOL DestroyWindow(HWND hwnd) {
  const std::shared_ptr<ThreadQueue>& self = CurrentQueue();
  std::shared_ptr<WindowProc> proc;
  {
    std::lock_guard<UserMutex> lock(UserLock());
    auto window = Windows().find(hwnd);
    if (window == Windows().end()) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    if (window->second.owner != self) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    // A second DestroyWindow, for example from inside WM_DESTROY, returns TRUE without sending
    // WM_DESTROY again.
    if (window->second.destroying) return TRUE;
    window->second.destroying = true;
    proc = window->second.proc;
  }
  // Whatever WM_DESTROY does, the window goes.
  struct Remove {
    HWND hwnd;
    // Runs after WM_DESTROY, also when the procedure throws. It looks the handle up again under
    // the lock and removes the window's timers and posted messages. Sent messages still queued for
    // it are completed with 0 so their senders stop waiting.
    ~Remove() {
      std::lock_guard<UserMutex> lock(UserLock());
      auto window = Windows().find(hwnd);
      if (window == Windows().end()) return;
      ThreadQueue& queue = *window->second.owner;
      Windows().erase(window);
      std::erase_if(queue.timers, [&](const detail::Timer& t) { return t.hwnd == hwnd; });
      std::erase_if(queue.posted, [&](const MSG& m) { return m.hwnd == hwnd; });
      for (auto it = queue.incoming.begin(); it != queue.incoming.end();) {
        if ((*it)->hwnd == hwnd) {
          detail::CompleteSent(**it, 0);
          it = queue.incoming.erase(it);
        } else {
          ++it;
        }
      }
    }
  } remove{hwnd};
  (*proc)(hwnd, WM_DESTROY, 0, 0);
  return TRUE;
}

BOOL IsWindow(HWND hwnd) {
  // Remote handles are answered by the process that owns them; local ones only by this process's
  // window table.
  if (detail::IsRemoteHandle(hwnd)) return detail::IsRemoteWindow(hwnd);
  std::lock_guard<UserMutex> lock(UserLock());
  return Windows().count(hwnd) != 0 ? TRUE : FALSE;
}

DWORD GetWindowThreadId(HWND hwnd) {
  std::lock_guard<UserMutex> lock(UserLock());
  auto window = Windows().find(hwnd);
  return window == Windows().end() ? 0 : window->second.owner->threadId();
}

LRESULT DefWindowProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (hwnd == HWND_BROADCAST) {
    {
      std::lock_guard<UserMutex> lock(UserLock());
      for (auto& [handle, window] : Windows()) {
        // Every local window is posted to under one hold of the lock; other processes are reached
        // only after it is released.
        PostLocked(window.owner, handle, message, wParam, lParam);
      }
    }
    detail::BroadcastPostRemote(message, wParam, lParam);
    return TRUE;
  }
  // A handle made by another process goes to that process, which decides whether the window
  // exists.
  if (detail::IsRemoteHandle(hwnd)) return detail::PostRemote(hwnd, message, wParam, lParam);
  std::lock_guard<UserMutex> lock(UserLock());
  auto window = Windows().find(hwnd);
  if (window == Windows().end()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  PostLocked(window->second.owner, hwnd, message, wParam, lParam);
  return TRUE;
}

BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard<UserMutex> lock(UserLock());
  auto queue = detail::Queues().find(threadId);
  if (queue == detail::Queues().end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Window 0 marks the message as posted to the thread itself.
  PostLocked(queue->second, 0, message, wParam, lParam);
  return TRUE;
}

void PostQuitMessage(int exitCode) {
  const std::shared_ptr<ThreadQueue>& queue = CurrentQueue();
  std::lock_guard<UserMutex> lock(UserLock());
  // The exit code travels in wParam of WM_QUIT.
  PostLocked(queue, 0, WM_QUIT, static_cast<WPARAM>(exitCode), 0);
}

int PurgePostedMessages(HWND hwnd, UINT message, WPARAM wParam) {
  std::lock_guard<UserMutex> lock(UserLock());
  auto window = Windows().find(hwnd);
  if (window == Windows().end()) return 0;
  // std::erase_if returns how many entries it removed, which becomes the count. Example: three
  // matching posts and one with another wParam give 2 left in the queue... give 3 removed.
  return static_cast<int>(std::erase_if(window->second.owner->posted, [&](const MSG& m) {
    return m.hwnd == hwnd && m.message == message && m.wParam == wParam;
  }));
}

LRESULT SendMessageTimeout(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                           UINT timeoutMs, DWORD_PTR* result) {
  if (hwnd == HWND_BROADCAST) {
    std::vector<HWND> all;
    {
      std::lock_guard<UserMutex> lock(UserLock());
      // The handles are collected first and sent afterwards without the lock, since each send may
      // wait or run a procedure that needs the lock.
      for (auto& [handle, window] : Windows()) all.push_back(handle);
    }
    for (HWND one : detail::RemoteWindows()) all.push_back(one);
    // Each send's result and failure are ignored; the broadcast always reports success with 0.
    for (HWND one : all) SendMessageTimeout(one, message, wParam, lParam, flags, timeoutMs, nullptr);
    if (result) *result = 0;
    return TRUE;
  }
  // With SMTO_BLOCK the caller only waits; otherwise it serves what is sent to it meanwhile.
  const bool serve = (flags & SMTO_BLOCK) == 0;
  LRESULT answer = 0;
  if (detail::IsRemoteHandle(hwnd)) {
    if (!SendToProcess(hwnd, message, wParam, lParam, timeoutMs, serve, &answer)) return 0;
    if (result) *result = static_cast<DWORD_PTR>(answer);
    return TRUE;
  }
  const std::shared_ptr<ThreadQueue>& self = CurrentQueue();
  std::shared_ptr<WindowProc> proc;
  {
    std::lock_guard<UserMutex> lock(UserLock());
    auto window = Windows().find(hwnd);
    if (window == Windows().end()) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    // On the owning thread the procedure is copied out. From any other thread proc stays null and
    // the message goes through SendAcross.
    if (window->second.owner == self) proc = window->second.proc;
  }
  if (proc) {
    // A direct call: an exception from the procedure reaches this caller.
    answer = (*proc)(hwnd, message, wParam, lParam);
  } else if (!SendAcross(hwnd, message, wParam, lParam, timeoutMs, serve, &answer)) {
    SetLastError(ERROR_TIMEOUT);
    return 0;
  }
  if (result) *result = static_cast<DWORD_PTR>(answer);
  return TRUE;
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (hwnd == HWND_BROADCAST) {
    // A broadcast collects no answer and always returns 0.
    SendMessageTimeout(hwnd, message, wParam, lParam, SMTO_NORMAL, INFINITE, nullptr);
    return 0;
  }
  DWORD_PTR answer = 0;
  // A failure returns 0, which looks like a procedure that answered 0; only GetLastError tells
  // them apart.
  if (!SendMessageTimeout(hwnd, message, wParam, lParam, SMTO_NORMAL, INFINITE, &answer)) return 0;
  return static_cast<LRESULT>(answer);
}

}  // namespace win
