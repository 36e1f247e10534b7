// Window messages between two processes of this machine.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/messages/messages.h"
#include "platform/messages/remote_messages_testing.h"
#include "platform/testing/test_support.h"

namespace win {
namespace {

using namespace remote_testing;

const UINT kBroadcastAsk = RegisterWindowMessage("ZeRemoteMessagesTestAsk");

TEST(RemotePeer, Serve) {
  if (!std::getenv(kPeerEnv)) GTEST_SKIP() << "runs only as another test's peer";
  ServeAsPeer(kBroadcastAsk);
}

class RemoteMessagesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(StartPeer(config_, 1, peer_)); }
  void TearDown() override { StopPeer(peer_); }

  testing_support::ScopedConfigDir config_;
  Peer peer_;
};

TEST_F(RemoteMessagesTest, SendsPostsAndIsWindowReachTheOtherProcess) {
  std::vector<WPARAM> posted;
  HWND own = AllocateHWnd([&](HWND, UINT message, WPARAM wParam, LPARAM) -> LRESULT {
    if (message == kPosted) posted.push_back(wParam);
    return 0;
  });
  EXPECT_NE(peer_.first >> 32, own >> 32);  // the handles name their processes
  EXPECT_EQ(SendMessage(peer_.first, kEcho, 20, 2), 42);
  DWORD_PTR answer = 0;
  EXPECT_NE(SendMessageTimeout(peer_.first, kEcho, 5, 1, SMTO_NORMAL, kLimitMs, &answer), 0);
  EXPECT_EQ(answer, 11u);

  // The peer's procedure sends back to this process while this process waits for it.
  EXPECT_EQ(SendMessage(peer_.first, kCallBack, own, 7), 0 + 1);  // own answers kEcho with 0
  EXPECT_TRUE(PostMessage(peer_.first, kPostBack, own, 99));
  ASSERT_TRUE(PumpUntil([&] { return !posted.empty(); }));
  EXPECT_EQ(posted, std::vector<WPARAM>{99});

  EXPECT_TRUE(IsWindow(peer_.first));
  EXPECT_TRUE(IsWindow(peer_.second));
  EXPECT_FALSE(IsWindow(peer_.second + 1000));  // never made in that process
  SendMessage(peer_.first, kDestroySecond, 0, 0);
  EXPECT_FALSE(IsWindow(peer_.second));
  // A window that is gone in a live process answers 0 and the send fails.
  EXPECT_EQ(SendMessageTimeout(peer_.second, kEcho, 1, 1, SMTO_NORMAL, kLimitMs, &answer), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  DestroyWindow(own);
}

TEST_F(RemoteMessagesTest, CopyDataTravelsByValueAndTheWaitingSenderServesTheReply) {
  std::string cameBack;
  ULONG_PTR cameBackTag = 0;
  HWND own = AllocateHWnd([&](HWND, UINT message, WPARAM, LPARAM lParam) -> LRESULT {
    if (message != WM_COPYDATA) return 0;
    auto* copy = reinterpret_cast<COPYDATASTRUCT*>(lParam);
    cameBack.assign(static_cast<char*>(copy->lpData), copy->cbData);
    cameBackTag = copy->dwData;
    return 0;
  });
  std::string text(70000, '\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 13 + i / 256);
  const std::string original = text;
  COPYDATASTRUCT copy{0x4647, static_cast<DWORD>(text.size()), text.data()};
  LRESULT sum = 0x4647;
  for (unsigned char c : text) sum += c;
  EXPECT_EQ(SendMessage(peer_.first, WM_COPYDATA, own, reinterpret_cast<LPARAM>(&copy)), sum);
  // The peer reversed its own copy and sent it back before it answered.
  EXPECT_EQ(text, original);
  EXPECT_EQ(cameBack, std::string(original.rbegin(), original.rend()));
  EXPECT_EQ(cameBackTag, 0x4648u);

  COPYDATASTRUCT empty{0x4647, 0, nullptr};
  EXPECT_EQ(SendMessage(peer_.first, WM_COPYDATA, own, reinterpret_cast<LPARAM>(&empty)), kNoData);
  // Data cannot be posted.
  EXPECT_FALSE(PostMessage(peer_.first, WM_COPYDATA, own, reinterpret_cast<LPARAM>(&empty)));
  EXPECT_EQ(GetLastError(), ERROR_MESSAGE_SYNC_ONLY);
  DestroyWindow(own);
}

TEST_F(RemoteMessagesTest, WithSmtoBlockTheWaitingSenderServesNothing) {
  int served = 0;
  HWND own = AllocateHWnd([&](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
    if (message == kEcho) ++served;
    return 5;
  });
  // The peer's call back cannot be served while this thread blocks: the send runs out.
  DWORD_PTR answer = 0;
  EXPECT_EQ(SendMessageTimeout(peer_.first, kCallBack, own, 1, SMTO_BLOCK, 200, &answer), 0);
  EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
  EXPECT_EQ(served, 0);
  // Served at the next look at the queue; the peer then gets on with its work.
  ASSERT_TRUE(PumpUntil([&] { return served == 1; }));
  EXPECT_EQ(SendMessage(peer_.first, kEcho, 1, 0), 2);
  DestroyWindow(own);
}

TEST_F(RemoteMessagesTest, APendingSendEndsAtOnceWhenThePeerDies) {
  const auto start = std::chrono::steady_clock::now();
  DWORD_PTR answer = 7;
  EXPECT_EQ(SendMessageTimeout(peer_.first, kDie, 0, 0, SMTO_NORMAL, kLimitMs, &answer), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  // Far below the limit: the send ended with the process, not with the time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kLimitMs / 2));
  ::waitpid(peer_.pid, nullptr, 0);
  peer_.pid = 0;
  EXPECT_FALSE(IsWindow(peer_.first));
  EXPECT_EQ(SendMessage(peer_.first, kEcho, 1, 1), 0);
  EXPECT_FALSE(PostMessage(peer_.first, kEcho, 1, 1));
}

}  // namespace
}  // namespace win
