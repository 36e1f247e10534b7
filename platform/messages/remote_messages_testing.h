// A peer process for the tests of messages between processes: the test binary started again with
// a filter that runs only RemotePeer.Serve. The peer makes two windows, writes their handles to
// <config>/peer-<n>.ready and serves its queue until it is killed.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/messages/messages.h"
#include "platform/testing/test_support.h"

extern char** environ;

namespace win::remote_testing {

constexpr UINT kEcho = WM_USER + 1;      // answers wParam * 2 + lParam
constexpr UINT kCallBack = WM_USER + 2;  // sends kEcho(lParam, 1) to window wParam, answers +1
constexpr UINT kPostBack = WM_USER + 3;  // posts kPosted(lParam, own pid) to window wParam
constexpr UINT kPosted = WM_USER + 4;
constexpr UINT kDie = WM_USER + 5;            // the process is killed on the spot
constexpr UINT kDestroySecond = WM_USER + 6;  // destroys the peer's second window
// WM_COPYDATA: reverses the bytes in place, sends them back to window wParam as WM_COPYDATA with
// dwData + 1, and answers the sum of the bytes plus dwData (0x7FFF for no data).
constexpr LRESULT kNoData = 0x7FFF;
constexpr const char* kPeerEnv = "ZE_MESSAGES_PEER";
constexpr DWORD kLimitMs = 60000;

struct Peer {
  pid_t pid = 0;
  HWND first = 0;
  HWND second = 0;
};

// Starts peer number `n` and waits until its windows exist.
inline bool StartPeer(const testing_support::ScopedConfigDir& config, int n, Peer& peer) {
  testing_support::ScopedEnv role(kPeerEnv, std::to_string(n));
  std::string filter = "--gtest_filter=RemotePeer.Serve";
  char* argv[] = {const_cast<char*>("messages-peer"), filter.data(), nullptr};
  if (posix_spawn(&peer.pid, "/proc/self/exe", nullptr, nullptr, argv, environ) != 0) return false;
  const auto ready = config.path() / ("peer-" + std::to_string(n) + ".ready");
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!std::filesystem::exists(ready)) {
    if (std::chrono::steady_clock::now() > limit) return false;
    if (::waitpid(peer.pid, nullptr, WNOHANG) != 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::ifstream in(ready);
  in >> peer.first >> peer.second;
  return peer.first != 0 && peer.second != 0;
}

inline void StopPeer(Peer& peer) {
  if (peer.pid <= 0) return;
  ::kill(peer.pid, SIGKILL);
  ::waitpid(peer.pid, nullptr, 0);
  peer.pid = 0;
}

// The body of the peer process.
inline void ServeAsPeer(UINT broadcastAsk) {
  const std::string n = std::getenv(kPeerEnv);
  HWND second = AllocateHWnd(DefWindowProc);
  HWND first = AllocateHWnd([&](HWND self, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    switch (message) {
      case kEcho:
        return static_cast<LRESULT>(wParam) * 2 + lParam;
      case kCallBack:
        return SendMessage(static_cast<HWND>(wParam), kEcho, static_cast<WPARAM>(lParam), 1) + 1;
      case kPostBack:
        PostMessage(static_cast<HWND>(wParam), kPosted, static_cast<WPARAM>(lParam), ::getpid());
        return 0;
      case kDie:
        ::raise(SIGKILL);
        return 0;
      case kDestroySecond:
        DestroyWindow(second);
        return 0;
      case WM_COPYDATA: {
        auto* copy = reinterpret_cast<COPYDATASTRUCT*>(lParam);
        if (copy->cbData == 0) return copy->lpData == nullptr ? kNoData : -1;
        auto* bytes = static_cast<unsigned char*>(copy->lpData);
        LRESULT sum = static_cast<LRESULT>(copy->dwData);
        for (DWORD i = 0; i < copy->cbData; ++i) sum += bytes[i];
        for (DWORD i = 0; i < copy->cbData / 2; ++i)
          std::swap(bytes[i], bytes[copy->cbData - 1 - i]);
        COPYDATASTRUCT back{copy->dwData + 1, copy->cbData, copy->lpData};
        SendMessage(static_cast<HWND>(wParam), WM_COPYDATA, self, reinterpret_cast<LPARAM>(&back));
        return sum;
      }
      default:
        if (message == broadcastAsk)
          PostMessage(static_cast<HWND>(wParam), kPosted, std::stoul(n), ::getpid());
        return 0;
    }
  });
  // Written under another name first, so the test never reads half a file.
  const std::filesystem::path dir = std::getenv("ZE_CONFIG_DIR");
  std::ofstream(dir / ("peer-" + n + ".tmp")) << first << " " << second << "\n";
  std::filesystem::rename(dir / ("peer-" + n + ".tmp"), dir / ("peer-" + n + ".ready"));
  MSG msg;
  while (GetMessage(&msg, 0, 0, 0)) DispatchMessage(&msg);
}

// Pumps this thread's queue until `done` holds or the limit has passed.
template <class Done>
bool PumpUntil(Done done, DWORD limitMs = kLimitMs) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    DispatchPendingMessages();
  }
  return true;
}

}  // namespace win::remote_testing
