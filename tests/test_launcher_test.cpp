// The test launcher (tests/test_launcher.cpp) runs this program's peer, which checks from the
// inside what every test relies on: a network other than its caller's, with its loopback up, where
// the address and the port its caller holds are free; and the user it was started as.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/test_support.h"
#include "tests/server_process.h"

namespace e2e {
namespace {

// The caller's network, as /proc names it, and the user id the peer must run as.
constexpr char kCallerNetworkEnv[] = "ZE_LAUNCHER_PEER_CALLER_NETWORK";
constexpr char kUserEnv[] = "ZE_LAUNCHER_PEER_USER";
// The wire's fixed port, on the address every machine has.
constexpr uint16_t kPort = 24677;
constexpr char kAddress[] = "127.0.0.1";
// What the launcher says when it cannot make a network here, and what unshare says when it cannot
// make the user namespace of an unprivileged user.
constexpr char kNoNetwork[] = "no network of its own";
constexpr char kNoUserNamespace[] = "unshare failed";

std::string OwnNetwork() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/ns/net", error).string();
}

sockaddr_in Address() {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kPort);
  inet_pton(AF_INET, kAddress, &address.sin_addr);
  return address;
}

// A socket listening on the address and port; -1 when they are taken.
int Listen() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = Address();
  if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, 1) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

bool Connects() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = Address();
  const bool connected =
      fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) close(fd);
  return connected;
}

// The peer's findings go to its standard error, the one output its caller reads.
void Check(bool holds, const std::string& what) {
  if (holds) return;
  std::fprintf(stderr, "peer: %s\n", what.c_str());
  ADD_FAILURE() << what;
}

TEST(TestLauncherPeer, ChecksItsNetworkAndItsUser) {
  const char* caller = std::getenv(kCallerNetworkEnv);
  if (caller == nullptr) GTEST_SKIP() << "runs only as the test launcher's peer";
  const char* network = std::getenv("ZE_TEST_NETWORK");
  Check(network != nullptr && std::string(network) == "own",
        std::string("ZE_TEST_NETWORK is ") + (network != nullptr ? network : "not set"));
  Check(OwnNetwork() != caller, "in its caller's network " + std::string(caller));
  const std::string user = std::getenv(kUserEnv) != nullptr ? std::getenv(kUserEnv) : "";
  Check(std::to_string(getuid()) == user,
        "runs as user " + std::to_string(getuid()) + ", not " + user);
  const int listening = Listen();
  Check(listening >= 0, std::string(kAddress) + ":" + std::to_string(kPort) + " is taken");
  Check(listening >= 0 && Connects(), "no connection over the loopback");
  if (listening >= 0) close(listening);
}

TEST(TestLauncher, ARunProgramHasANetworkOfItsOwnWithItsLoopbackUpAsItsOwnUser) {
  const char* network = std::getenv("ZE_TEST_NETWORK");
  if (network != nullptr && std::string(network) == "shared")
    GTEST_SKIP() << "this test too runs in the machine's network: no test has a network of its "
                    "own here, and tests that run at once may meet";
  // Held here, in the test's network, while the peer takes the same in its own.
  const int held = Listen();
  ASSERT_GE(held, 0) << kAddress << ":" << kPort << " is taken in this test's network";
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();

  const std::vector<std::string> launched = {ZE_TEST_LAUNCHER, self,
                                             "--gtest_filter=TestLauncherPeer.*"};
  // With no privileges, whoever runs the tests: user 1000 in a user namespace of its own.
  std::vector<std::string> unprivileged = {"--user", "--map-user=1000", "--map-group=1000"};
  unprivileged.insert(unprivileged.end(), launched.begin(), launched.end());
  struct As {
    const char* who;
    std::string program;
    std::vector<std::string> args;
    std::string user;
  };
  const As users[] = {
      {"as the test's user", launched.front(), {launched.begin() + 1, launched.end()},
       std::to_string(getuid())},
      {"as an unprivileged user", "/usr/bin/unshare", unprivileged, "1000"},
  };
  std::string skipped;
  for (const As& as : users) {
    SCOPED_TRACE(as.who);
    testing_support::ScopedEnv callerNetwork(kCallerNetworkEnv, OwnNetwork());
    testing_support::ScopedEnv user(kUserEnv, as.user);
    const EndedProgram peer = RunToEnd(as.program, as.args);
    if (peer.log.find(kNoUserNamespace) != std::string::npos ||
        peer.log.find(kNoNetwork) != std::string::npos) {
      skipped += std::string(as.who) + ": " + peer.log;
      continue;
    }
    EXPECT_EQ(peer.exitCode, 0) << peer.log;
  }
  close(held);
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// Root without the privilege to make a namespace stands for a machine that makes none.
TEST(TestLauncher, WithoutANetworkOfItsOwnATestWarnsAndSharesTheMachinesOrIfRequiredDoesNotRun) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can run the launcher without that privilege";
  struct Case {
    const char* required;
    int exitCode;
    const char* said;
    bool ran;
  };
  const Case cases[] = {
      {"0", 0, "warning: no network of its own for sh", true},
      {"1", 1, "cannot give sh a network of its own", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("ZE_REQUIRE_TEST_NETWORK=") + c.required);
    testing_support::ScopedEnv required("ZE_REQUIRE_TEST_NETWORK", c.required);
    const EndedProgram run =
        RunToEnd("/usr/bin/setpriv", {"--bounding-set=-sys_admin", ZE_TEST_LAUNCHER, "sh", "-c",
                                      "echo \"ran in the $ZE_TEST_NETWORK network\" >&2"});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.log;
    EXPECT_NE(run.log.find(c.said), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("ran in the shared network") != std::string::npos, c.ran) << run.log;
  }
}

}  // namespace
}  // namespace e2e
