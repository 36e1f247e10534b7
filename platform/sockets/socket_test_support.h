// Shared pieces of the socket tests: Winsock started through the library table, a window that
// records the notifications it gets, and waits that pump the queue until a condition holds.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/messages/messages.h"
#include "platform/sockets/winsock.h"

namespace win::testing_sockets {

constexpr UINT kSocketMessage = 0x13F1;
constexpr DWORD kLimitMs = 30000;  // generous: only reached when something is broken

struct Notice {
  SOCKET socket;
  WORD event;
  WORD error;
  bool operator==(const Notice&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Notice& n) {
  return out << "{socket " << n.socket << " event " << n.event << " error " << n.error << "}";
}

// A hidden window on the test's thread collecting socket notifications.
class NoticeWindow {
 public:
  NoticeWindow() {
    hwnd_ = AllocateHWnd([this](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
      if (message == kSocketMessage) {
        notices_.push_back({static_cast<SOCKET>(wParam), WSAGETSELECTEVENT(lParam),
                            WSAGETSELECTERROR(lParam)});
      }
      return 0;
    });
  }
  ~NoticeWindow() { DeallocateHWnd(hwnd_); }
  HWND hwnd() const { return hwnd_; }
  const std::vector<Notice>& notices() const { return notices_; }

  // The notices for one socket, in order.
  std::vector<Notice> For(SOCKET s) const {
    std::vector<Notice> result;
    for (const Notice& n : notices_) {
      if (n.socket == s) result.push_back(n);
    }
    return result;
  }
  int Count(SOCKET s, WORD event) const {
    int count = 0;
    for (const Notice& n : notices_) count += (n.socket == s && n.event == event) ? 1 : 0;
    return count;
  }

  // Pumps the queue until `done` holds; false when the limit passed first.
  bool PumpUntil(const std::function<bool()>& done, DWORD limitMs = kLimitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
      DispatchPendingMessages();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    }
  }
  bool WaitFor(SOCKET s, WORD event, int count = 1) {
    return PumpUntil([&] { return Count(s, event) >= count; });
  }

 private:
  HWND hwnd_ = 0;
  std::vector<Notice> notices_;
};

// Starts Winsock for the test and stops it afterwards, as the library does it: loaded by name.
class WinsockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibrary("WSOCK32");
    ASSERT_NE(module_, 0u);
    WSADATA data;
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);
  }
  void TearDown() override {
    for (SOCKET s : sockets_) closesocket(s);
    WSACleanup();
    FreeLibrary(module_);
  }

  // A socket closed at the end of the test.
  SOCKET Open(int type) {
    SOCKET s = socket(AF_INET, type, 0);
    EXPECT_NE(s, INVALID_SOCKET);
    sockets_.push_back(s);
    return s;
  }
  void Forget(SOCKET s) { std::erase(sockets_, s); }

  static SOCKADDR_IN Address(const char* dotted, u_short port) {
    SOCKADDR_IN address;
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.S_addr = inet_addr(dotted);
    return address;
  }
  static SOCKADDR* Sa(SOCKADDR_IN& address) { return reinterpret_cast<SOCKADDR*>(&address); }

  // Binds to an ephemeral port of `dotted` and returns the full address.
  SOCKADDR_IN BindAny(SOCKET s, const char* dotted) {
    SOCKADDR_IN address = Address(dotted, 0);
    EXPECT_EQ(bind(s, Sa(address), sizeof address), 0) << WSAGetLastError();
    int length = sizeof address;
    EXPECT_EQ(getsockname(s, Sa(address), &length), 0);
    return address;
  }

  HMODULE module_ = 0;
  std::vector<SOCKET> sockets_;
};

}  // namespace win::testing_sockets
