// ze_test_launcher: runs a test program in a network of its own. CTest starts every test through
// it, so that a test and every process it starts (servers, peers, X servers) have a fresh network
// namespace with its loopback up: the fixed ports, every 127.x.y.z address and the X servers'
// abstract sockets are that test's alone, and no two tests that run at once can meet there.
//
//   ze_test_launcher PROGRAM [ARGUMENTS...]
//
// Run as root, it takes a network namespace alone. Run as another user, it takes a user namespace
// too, in which the user is mapped to itself: the test still runs as that user, with what that
// user may do to files. The program then replaces the launcher (same process id, so a limit that
// CTest enforces hits the test itself) and finds ZE_TEST_NETWORK=own in its environment.
//
// Where no namespace can be made (no user namespaces for this user, a container that forbids
// them), the test runs in the machine's network with a warning on its standard error and
// ZE_TEST_NETWORK=shared; with ZE_REQUIRE_TEST_NETWORK=1 in the environment (./run test sets it)
// it does not run at all and fails with the reason instead.
#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char kName[] = "ze_test_launcher";

std::string Failed(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

bool WriteProcFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const int error = errno;
  ::close(fd);
  errno = error;
  return written;
}

// Leaves this process in a new network namespace. Returns why not, or "" once done.
std::string UnshareNetwork() {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (uid == 0) {
    if (::unshare(CLONE_NEWNET) != 0) return Failed("unshare(CLONE_NEWNET)", errno);
    return "";
  }
  // Without privileges a network namespace needs a user namespace to own it.
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
    return Failed("unshare(CLONE_NEWUSER | CLONE_NEWNET)", errno);
  if (!WriteProcFile("/proc/self/setgroups", "deny") ||
      !WriteProcFile("/proc/self/uid_map",
                     std::to_string(uid) + " " + std::to_string(uid) + " 1\n") ||
      !WriteProcFile("/proc/self/gid_map",
                     std::to_string(gid) + " " + std::to_string(gid) + " 1\n"))
    return Failed("mapping the user into its own namespace", errno);
  return "";
}

// A new network namespace has its loopback down.
std::string BringLoopbackUp() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Failed("socket", errno);
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  if (up) {
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  }
  const int error = errno;
  ::close(fd);
  return up ? "" : Failed("bringing the loopback up", error);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PROGRAM [ARGUMENTS...]\n", kName);
    return 2;
  }
  const std::string why = UnshareNetwork();
  if (why.empty()) {
    // Past this point the test cannot go back to the machine's network: a loopback that stays
    // down ends the run here rather than failing in every connection of the test.
    const std::string down = BringLoopbackUp();
    if (!down.empty()) {
      std::fprintf(stderr, "%s: %s has a network of its own but %s\n", kName, argv[1],
                   down.c_str());
      return 1;
    }
    ::setenv("ZE_TEST_NETWORK", "own", 1);
  } else {
    const char* required = std::getenv("ZE_REQUIRE_TEST_NETWORK");
    if (required != nullptr && std::strcmp(required, "1") == 0) {
      std::fprintf(stderr,
                   "%s: cannot give %s a network of its own (%s), and ZE_REQUIRE_TEST_NETWORK=1 "
                   "asks for one: not run\n",
                   kName, argv[1], why.c_str());
      return 1;
    }
    std::fprintf(stderr,
                 "%s: warning: no network of its own for %s (%s); it shares the machine's "
                 "loopback addresses and ports with every test that runs beside it\n",
                 kName, argv[1], why.c_str());
    ::setenv("ZE_TEST_NETWORK", "shared", 1);
  }
  ::execvp(argv[1], argv + 1);
  std::fprintf(stderr, "%s: cannot run %s: %s\n", kName, argv[1], std::strerror(errno));
  return 127;
}
