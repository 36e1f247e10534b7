// Broadcasts between processes of this machine.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "platform/kernel/settings.h"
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

// A socket file left by a process that is gone: nobody listens on it.
std::string MakeStaleSocket(const std::string& dir, pid_t pid) {
  const std::string path = dir + "/" + std::to_string(pid);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  return path;
}

TEST(RemoteBroadcastTest, ABroadcastReachesEveryProcessAndStaleSocketsAreRemoved) {
  testing_support::ScopedConfigDir config;
  Peer one, two;
  ASSERT_TRUE(StartPeer(config, 1, one));
  ASSERT_TRUE(StartPeer(config, 2, two));
  // A process that ended long ago: its id is free again.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  const std::string dir = RuntimeDirectory() + "/messages";
  const std::string stale = MakeStaleSocket(dir, gone);

  std::set<WPARAM> answered;
  int ownAsked = 0;
  HWND own = AllocateHWnd([&](HWND, UINT message, WPARAM wParam, LPARAM) -> LRESULT {
    if (message == kPosted) answered.insert(wParam);
    if (message == kBroadcastAsk) ++ownAsked;
    return 0;
  });
  EXPECT_TRUE(PostMessage(HWND_BROADCAST, kBroadcastAsk, own, 0));
  ASSERT_TRUE(PumpUntil([&] { return answered.size() == 2 && ownAsked == 1; }));
  EXPECT_EQ(answered, (std::set<WPARAM>{1, 2}));
  EXPECT_FALSE(std::filesystem::exists(stale));

  // A sent broadcast reaches the windows of the other processes too (two in each peer).
  answered.clear();
  SendMessage(HWND_BROADCAST, kPostBack, own, 5);
  ASSERT_TRUE(PumpUntil([&] { return answered.size() == 1; }));
  EXPECT_EQ(answered, std::set<WPARAM>{5});

  // A peer that is gone no longer counts; its socket goes at a later broadcast (once this process
  // has seen its connection close).
  const std::string oneSocket = dir + "/" + std::to_string(one.pid);
  StopPeer(one);
  answered.clear();
  ASSERT_TRUE(PumpUntil([&] {
    PostMessage(HWND_BROADCAST, kBroadcastAsk, own, 0);
    return !std::filesystem::exists(oneSocket) && answered.count(2) == 1;
  }));
  // Late post-backs of the sent broadcast above may still arrive; what matters is that the stopped
  // peer no longer answers.
  EXPECT_EQ(answered.count(1), 0u);
  StopPeer(two);
  DestroyWindow(own);
}

}  // namespace
}  // namespace win
