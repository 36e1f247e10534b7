// Host side of the IPX emulation: the only IPX file that includes the host's own headers.
#include "platform/sockets/ipx_host.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <system_error>

#include "platform/kernel/settings.h"

namespace win::ipxhost {
namespace {

namespace fs = std::filesystem;

// Every process that shares the runtime directory sees this same directory, which is what joins
// those processes into one network.
fs::path RegistryDirectory() { return fs::path(RuntimeDirectory()) / "ipx"; }

std::string EntryName(uint32_t address, uint16_t port) {
  char dotted[INET_ADDRSTRLEN] = {};
  in_addr in{};
  in.s_addr = address;
  ::inet_ntop(AF_INET, &in, dotted, sizeof dotted);
  return std::string(dotted) + "-" + std::to_string(ntohs(port));
}

// An entry is live while its owner holds the lock.
bool Live(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // A shared, non-blocking lock fails with EWOULDBLOCK only while another descriptor holds the
  // owner's exclusive lock. If it succeeds, the owner has gone and the entry counts as dead; close
  // then drops that lock again.
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

}  // namespace

bool ParseDottedIpv4(const std::string& text, uint32_t* address) {
  in_addr in{};
  if (::inet_pton(AF_INET, text.c_str(), &in) != 1) return false;
  *address = in.s_addr;
  return true;
}

bool ParseEntryName(const std::string& name, uint32_t* address, uint16_t* port) {
  // The text after the last dash must be all digits in 1..65535, and the text before it must be
  // dotted IPv4. A temporary name such as ".new-123-4" therefore fails on ".new-123".
  const size_t dash = name.rfind('-');
  if (dash == std::string::npos || dash + 1 >= name.size()) return false;
  unsigned value = 0;
  const char* first = name.data() + dash + 1;
  const char* last = name.data() + name.size();
  auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end != last || value == 0 || value > 0xFFFF) return false;
  if (!ParseDottedIpv4(name.substr(0, dash), address)) return false;
  *port = htons(static_cast<uint16_t>(value));
  return true;
}

int Register(uint32_t address, uint16_t port, Registration* registration) {
  // The process id and this counter keep temporary names apart across processes and across
  // threads.
  static std::atomic<unsigned> counter{0};
  std::error_code ec;
  const fs::path dir = RegistryDirectory();
  fs::create_directories(dir, ec);
  if (ec) return -(ec.value() != 0 ? ec.value() : EACCES);
  const fs::path path = dir / EntryName(address, port);
  // Made and locked under a private name, then renamed into place: a broadcast never sees the
  // entry before its lock is held.
  const fs::path temporary = dir / (".new-" + std::to_string(::getpid()) + "-" +
                                    std::to_string(counter.fetch_add(1)));
  const int fd = ::open(temporary.c_str(), O_CREAT | O_RDWR | O_CLOEXEC | O_TRUNC, 0600);
  if (fd < 0) return -errno;
  // rename atomically replaces any earlier file of the same name, such as one left by a dead
  // process.
  if (::flock(fd, LOCK_EX) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    ::close(fd);
    return -error;
  }
  // The descriptor stays open to keep the exclusive lock; Unregister closes it.
  registration->fd = fd;
  registration->path = path.string();
  return 0;
}

void Unregister(Registration* registration) {
  if (registration->fd < 0) return;
  ::unlink(registration->path.c_str());
  ::close(registration->fd);
  // Resetting fd makes a second Unregister do nothing.
  registration->fd = -1;
  registration->path.clear();
}

std::vector<uint32_t> ListenersOf(uint16_t port) {
  std::vector<uint32_t> result;
  std::error_code ec;
  // A missing directory or a read error ends the scan quietly with what was found so far.
  for (fs::directory_iterator it(RegistryDirectory(), ec), end; !ec && it != end;
       it.increment(ec)) {
    uint32_t address = 0;
    uint16_t entryPort = 0;
    if (!ParseEntryName(it->path().filename().string(), &address, &entryPort)) continue;
    if (entryPort != port || !Live(it->path())) continue;
    result.push_back(address);
  }
  return result;
}

}  // namespace win::ipxhost
