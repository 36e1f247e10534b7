// Window messages between processes of this machine.
//
// A window handle carries the id of the process that made it in its upper 32 bits, so any process
// can tell where a window lives. Every process that makes a window listens on an AF_UNIX stream
// socket named by its process id in <RuntimeDirectory>/messages/ (the directory is private to the
// user: mode 0700, and connections from another user are refused). A process reaches another by
// connecting to that socket once and keeping the connection; posts, sends and their answers
// travel on it as frames (remote_frame.h).
//
// One I/O thread per process does all the socket work. It turns an arriving post into a queue
// entry of the target window's thread, and an arriving send into a sent message that the window's
// thread serves as it serves sends from its own threads; the answer goes back when the procedure
// has returned. A send under way to a process that dies ends at once with 0: its connection
// closes. A broadcast goes to every process socket in the directory; sockets whose process is gone
// are removed on the way.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/messages/message_queue.h"
#include "platform/messages/messages.h"

namespace win::detail {

// The process of a window handle (0 for values that are no window of any process).
uint32_t HandleProcess(HWND hwnd);
// True for a handle that names a window of another process.
bool IsRemoteHandle(HWND hwnd);

// Makes sure this process can be reached from others in the current runtime directory (run after a
// window is made). Failing that, the process simply stays unreachable.
void EnsureReachable();

// A post to a window of another process. FALSE when that process cannot be reached
// (ERROR_INVALID_WINDOW_HANDLE) or for WM_COPYDATA, which can only be sent
// (ERROR_MESSAGE_SYNC_ONLY).
BOOL PostRemote(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// A post to every window of every other live process in the runtime directory.
void BroadcastPostRemote(UINT message, WPARAM wParam, LPARAM lParam);

// Starts a send to a window of another process (for WM_COPYDATA, lParam points at the caller's
// COPYDATASTRUCT, whose bytes are copied). Null when it cannot be sent (last error set).
std::shared_ptr<SentMessage> StartRemoteSend(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Takes back a send whose sender stopped waiting. Caller holds the lock.
void ForgetRemote(const SentMessage& sent);

// Whether a window of another process exists (FALSE once its process is gone).
BOOL IsRemoteWindow(HWND hwnd);
// Every window of every other live process in the runtime directory.
std::vector<HWND> RemoteWindows();

}  // namespace win::detail
