// Window messages: hidden windows with a window procedure, one message queue per thread, posted and
// sent messages (also between threads), timers, registered message numbers and the wait that wakes
// as soon as input arrives.
//
// Every thread that makes a window, calls SetTimer or waits for messages gets a queue of its own on
// first use. A window belongs to the thread that made it: its procedure only ever runs on that
// thread, when that thread pumps (PeekMessage, GetMessage, DispatchPendingMessages) or while it
// waits inside SendMessage.
//
// Timers run on the tick clock (platform/kernel/tick.h). A due timer yields one WM_TIMER when its
// owner looks at the queue; fetching it with PM_REMOVE starts the next period.
//
// Windows of other processes of this machine are reached the same way: a handle names its process
// (in its upper 32 bits), so PostMessage, SendMessage, SendMessageTimeout and IsWindow take a
// handle that another process made, and HWND_BROADCAST reaches the windows of every process. The
// processes meet in <RuntimeDirectory>/messages/ (platform/kernel/settings.h): each one that has a
// window listens on a socket there named by its process id. A process only sees the others that
// use the same runtime directory. Message parameters cross as numbers; only WM_COPYDATA carries
// data, copied to the receiving process, whose procedure may write to its copy.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "platform/kernel/sync.h"
#include "platform/kernel/types.h"

namespace win {

// A window handle: 0 is no window. Handles are never reused within a process; the upper 32 bits
// hold the id of the process that made the window.
using HWND = uintptr_t;
using HANDLE = void*;
using ATOM = WORD;
using UINT_PTR = uintptr_t;
using ULONG_PTR = uintptr_t;
using DWORD_PTR = uintptr_t;

constexpr HWND HWND_BROADCAST = 0xFFFF;
// As the window filter of PeekMessage/GetMessage: messages posted to the thread itself (window 0).
constexpr HWND HWND_THREAD_ONLY = static_cast<HWND>(-1);

// Message numbers.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_COPYDATA = 0x004A;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;
// RegisterWindowMessage hands out numbers from this range.
constexpr UINT kFirstRegisteredMessage = 0xC000;
constexpr UINT kLastRegisteredMessage = 0xFFFF;

// PeekMessage options.
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

// Wake masks of MsgWaitForMultipleObjects (any nonzero mask waits for all input).
constexpr DWORD QS_KEY = 0x0001;
constexpr DWORD QS_MOUSEMOVE = 0x0002;
constexpr DWORD QS_MOUSEBUTTON = 0x0004;
constexpr DWORD QS_POSTMESSAGE = 0x0008;
constexpr DWORD QS_TIMER = 0x0010;
constexpr DWORD QS_PAINT = 0x0020;
constexpr DWORD QS_SENDMESSAGE = 0x0040;
constexpr DWORD QS_HOTKEY = 0x0080;
constexpr DWORD QS_ALLPOSTMESSAGE = 0x0100;
constexpr DWORD QS_ALLINPUT = 0x04FF;

constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

// SendMessageTimeout flags.
constexpr UINT SMTO_NORMAL = 0x0000;
constexpr UINT SMTO_BLOCK = 0x0001;
constexpr UINT SMTO_ABORTIFHUNG = 0x0002;

// Error numbers left by these calls (GetLastError).
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_MESSAGE_SYNC_ONLY = 1159;
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_TIMEOUT = 1460;

// Shortest and longest timer period; SetTimer clamps to these.
constexpr UINT USER_TIMER_MINIMUM = 0x0000000A;
constexpr UINT USER_TIMER_MAXIMUM = 0x7FFFFFFF;

struct POINT {
  LONG x = 0;
  LONG y = 0;
};

struct MSG {
  HWND hwnd = 0;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  DWORD time = 0;  // tick count when the message was posted (or the timer fired)
  POINT pt;
};

// The block a WM_COPYDATA message points at (lParam). The data are valid only while the receiving
// procedure runs.
struct COPYDATASTRUCT {
  ULONG_PTR dwData = 0;
  DWORD cbData = 0;
  void* lpData = nullptr;
};

// A window procedure. It runs on the window's thread only.
using WindowProc = std::function<LRESULT(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)>;
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

// The last error of this thread's message calls.
DWORD GetLastError();
void SetLastError(DWORD error);

// An id for the calling thread, unique among live threads of the process (never 0).
DWORD GetCurrentThreadId();

// --- Windows -----------------------------------------------------------------------------------

// Makes a hidden top-level window owned by the calling thread, whose messages go to `proc`. Returns
// 0 when no window could be made. Hidden windows receive HWND_BROADCAST posts.
HWND AllocateHWnd(WindowProc proc);
// Destroys a window made by AllocateHWnd (0 is ignored).
void DeallocateHWnd(HWND hwnd);

// Destroys a window: its procedure gets WM_DESTROY, then its timers are killed, its posted messages
// dropped, and every SendMessage still waiting on it returns 0. Only the owning thread may destroy
// a window (else FALSE, ERROR_ACCESS_DENIED).
BOOL DestroyWindow(HWND hwnd);

// TRUE while the window exists. For a window of another process this asks that process (FALSE at
// once when the process is gone).
BOOL IsWindow(HWND hwnd);

// The thread that owns the window (0 when there is no such window in this process).
DWORD GetWindowThreadId(HWND hwnd);

// The default answer to a message: 0.
LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// --- Posting and sending -----------------------------------------------------------------------

// Queues a message for the window's thread and returns at once. HWND_BROADCAST posts to every
// window of this process and of every other live process. FALSE (ERROR_INVALID_WINDOW_HANDLE) when
// the window does not exist (for a window of another process: when that process cannot be
// reached; a post to a window it no longer has is dropped there). WM_COPYDATA cannot be posted to
// another process (ERROR_MESSAGE_SYNC_ONLY).
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Queues a message for a thread (window 0). FALSE when the thread has no queue.
BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);

// Runs the window's procedure and returns its answer. On the window's own thread the procedure is
// called directly; from another thread or process the message is handed over and the caller waits
// until the procedure has returned, serving the messages other threads and processes send to it
// meanwhile (so sends back and forth never deadlock). A window that does not exist, or is
// destroyed before its procedure ran, answers 0; so does a window whose process dies before it
// answers, at once. HWND_BROADCAST sends to every window of every process and answers 0.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// As SendMessage, giving up after `timeoutMs` (real time). Returns nonzero and stores the answer in
// *result (when not null) on success; 0 on a time-out (ERROR_TIMEOUT), for a missing window, or
// when the window's process is gone or dies before it answers (ERROR_INVALID_WINDOW_HANDLE). With
// SMTO_BLOCK the caller only waits and serves nothing meanwhile; SMTO_ABORTIFHUNG changes nothing
// here (a hung receiver is only noticed through the time-out).
LRESULT SendMessageTimeout(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                           UINT timeoutMs, DWORD_PTR* result);

// Removes every message already posted to `hwnd` that has this number and first parameter. Used to
// drop notifications about an object that no longer exists (a closed socket) before its number
// can be reused. Returns how many were removed.
int PurgePostedMessages(HWND hwnd, UINT message, WPARAM wParam);

// --- Reading the queue -------------------------------------------------------------------------

// First serves every message other threads have sent to this thread, then looks for a posted
// message (or a due timer) for `hwnd` (0: any window of the thread and the thread's own messages;
// HWND_THREAD_ONLY: only the thread's own messages) whose number lies in min..max (both 0: any).
// Posted messages come before timers. TRUE when one was found; with PM_REMOVE it is taken off the
// queue.
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg);

// Waits until PeekMessage with PM_REMOVE finds a message. FALSE for WM_QUIT, else TRUE.
BOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);

// No keyboard input exists here: always FALSE.
BOOL TranslateMessage(const MSG* msg);

// Calls the procedure of msg->hwnd (0 when the window is gone or the message is for the thread).
LRESULT DispatchMessage(const MSG* msg);

// Posts WM_QUIT to the calling thread.
void PostQuitMessage(int exitCode);

// Waits up to `milliseconds` (real time) for new input on the calling thread's queue: a posted or
// sent message or a timer falling due since the queue was last looked at (PeekMessage, GetMessage),
// or news of a socket selected to one of its windows (then posted as its notice). Returns
// WAIT_OBJECT_0 + count when input is there, WAIT_TIMEOUT otherwise. Only count 0 is supported
// (other counts: WAIT_FAILED, ERROR_INVALID_PARAMETER). Never sleeps past an arrival, and sets
// a timer only for the end of its own wait or the thread's next timer (INFINITE sets none).
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                DWORD milliseconds, DWORD wakeMask);

// --- Timers ------------------------------------------------------------------------------------

// Starts (or restarts) timer `id` of the window with a period of `elapseMs` tick milliseconds,
// clamped to USER_TIMER_MINIMUM..USER_TIMER_MAXIMUM. With hwnd 0 a new thread timer id is made.
// Returns the timer id, or 0 when the window does not exist. `timerProc` is carried as lParam of
// WM_TIMER; when set, DispatchMessage calls it instead of the window procedure.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC timerProc = nullptr);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

// --- Registered messages -----------------------------------------------------------------------

// The message number for a name, in kFirstRegisteredMessage..kLastRegisteredMessage. The number is
// worked out from the name alone (case-insensitive), so every process on the machine gets the same
// number for the same name without asking anyone. 0 for an empty name.
UINT RegisterWindowMessage(const std::string& name);

// --- Running the queue from another event loop -------------------------------------------------

// A file descriptor that becomes readable when the calling thread's queue has new input (or a
// socket selected to one of its windows has news). An outer event loop (the GUI) watches it and
// calls DispatchPendingMessages when it fires, and also when QueueTimeoutMs has run out. Once it
// has been asked for, the thread's waits leave it readable whenever they return with input still
// waiting. The descriptor belongs to the queue: do not read or close it.
int QueueWakeFd();

// Milliseconds (tick clock) until this thread's next timer falls due: 0 when something is already
// waiting, INFINITE when the thread has no timer.
DWORD QueueTimeoutMs();

// Serves everything waiting on this thread's queue without blocking: sent messages, posted
// messages and due timers, dispatched to their windows. Messages that arrive meanwhile wait for the
// next call. Returns how many were dispatched.
int DispatchPendingMessages();

// A GUI loop that runs the queue this way must also go on while the thread waits in
// MsgWaitForMultipleObjects or GetMessage (a transport waiting for its reply inside a click), or
// its windows go unpainted meanwhile. The pump set here for the calling thread is called by those
// waits, before a pass blocks, once `maxPassMs` have passed since it last ran, and does what the
// GUI has pending without blocking and without taking user input; a pass never blocks past the
// pump's next turn, so the GUI's work never waits much longer than `maxPassMs`, and a run of short
// waits (one reply after another) does not run it at each of them. A pump is not called from
// inside itself. Null removes the thread's pump.
using OuterLoopPump = void (*)();
void SetOuterLoopPump(OuterLoopPump pump, DWORD maxPassMs);

// --- Exceptions from window procedures ---------------------------------------------------------

// An exception thrown by a window procedure reaches the caller of DispatchMessage or SendMessage
// on the same thread, as it would through the real dispatcher. A message sent from another thread
// cannot carry it back: there the exception is handed to this handler (the application object
// installs one that shows it) and the sender gets 0. Without a handler the message is written to
// standard error.
using WindowProcExceptionHandler = std::function<void(std::exception_ptr)>;
void SetWindowProcExceptionHandler(WindowProcExceptionHandler handler);

}  // namespace win
