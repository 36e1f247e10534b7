/*
 * Reads the [NetBIOS] settings that say which adapter numbers exist and which test switches apply,
 * gives each adapter its own directory under the runtime directory, and wraps the AF_UNIX socket
 * calls used to meet other processes there. ParseList turns any list setting into adapter numbers.
 * LanaDirectory, HexName and DirectoryLock together give a place, plain file names and an
 * exclusive flock for working in that directory. BindSocket, ConnectSeqPacket and SendDatagramTo
 * build their addresses through FillAddress and report any failure as -1 or false.
 */
#include "platform/netbios/rendezvous.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/kernel/settings.h"

namespace win::nb {
namespace {

const char kSection[] = "NetBIOS";

}  // namespace

std::vector<UCHAR> ParseList(const std::string& text) {
  std::vector<UCHAR> numbers;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && !std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    if (i >= text.size()) break;
    int value = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      // Clamping at 1000 keeps a long run of digits from overflowing int, and such a value is
      // dropped by the MAX_LANA check anyway; for example "3, 12x3" reads 3, 12, 3 and yields {3,
      // 12}.
      value = std::min(value * 10 + (text[i] - '0'), 1000);
      ++i;
    }
    // The digits have already been consumed here, so skipping a value still moves the scan
    // forward.
    if (value > MAX_LANA) continue;  // no such adapter number
    const UCHAR lana = static_cast<UCHAR>(value);
    if (std::find(numbers.begin(), numbers.end(), lana) == numbers.end()) numbers.push_back(lana);
  }
  return numbers;
}

namespace {

bool FillAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // sun_path needs room for the terminating zero that the memset left, so the path must be
  // strictly shorter than the field.
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

}  // namespace

std::vector<UCHAR> ConfiguredLanas() {
  // With Adapters unset only adapter 0 exists, whereas LanaListed's empty default lists no
  // adapter.
  return ParseList(PlatformSetting(kSection, "Adapters", "0"));
}

bool LanaConfigured(UCHAR lana) {
  const std::vector<UCHAR> lanas = ConfiguredLanas();
  return std::find(lanas.begin(), lanas.end(), lana) != lanas.end();
}

bool LanaListed(const char* key, UCHAR lana) {
  const std::vector<UCHAR> lanas = ParseList(PlatformSetting(kSection, key, ""));
  return std::find(lanas.begin(), lanas.end(), lana) != lanas.end();
}

bool EnumFails() { return PlatformSettingInt(kSection, "EnumFails", 0) != 0; }

std::string LanaDirectory(UCHAR lana) {
  std::error_code ec;
  const std::filesystem::path dir =
      std::filesystem::path(RuntimeDirectory()) / "netbios" / std::to_string(lana);
  std::filesystem::create_directories(dir, ec);
  // Errors from create_directories are ignored; only whether the directory now exists decides the
  // result.
  if (!std::filesystem::is_directory(dir, ec)) return std::string();
  return dir.string();
}

std::string HexName(const UCHAR* name) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (int i = 0; i < NCBNAMSZ; ++i) {
    // High nibble first, so byte 0x4a becomes "4a" and 16 bytes give 32 characters of [0-9a-f].
    hex.push_back(kDigits[name[i] >> 4]);
    hex.push_back(kDigits[name[i] & 15]);
  }
  return hex;
}

int BindSocket(int type, const std::string& path) {
  sockaddr_un address;
  if (!FillAddress(path, address)) return -1;
  const int fd = ::socket(AF_UNIX, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Only SOCK_SEQPACKET sockets listen, with a backlog of 64; datagram sockets are only bound.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      (type == SOCK_SEQPACKET && ::listen(fd, 64) != 0)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int ConnectSeqPacket(const std::string& path) {
  sockaddr_un address;
  if (!FillAddress(path, address)) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // A local connect either succeeds at once or fails at once; EAGAIN is a full backlog.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool SendDatagramTo(int fd, const std::string& path, const std::vector<uint8_t>& data,
                    bool* stale) {
  if (stale) *stale = false;
  sockaddr_un address;
  if (!FillAddress(path, address)) return false;
  const ssize_t sent = ::sendto(fd, data.data(), data.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                                reinterpret_cast<sockaddr*>(&address), sizeof address);
  if (sent >= 0) return true;
  // stale is set only for ECONNREFUSED; every other failure leaves it false.
  if (stale) *stale = errno == ECONNREFUSED;
  return false;
}

void CloseFd(int fd) {
  if (fd >= 0) ::close(fd);
}

DirectoryLock::DirectoryLock(const std::string& directory) {
  fd_ = ::open((directory + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ >= 0) {
    // The lock is retried while a signal interrupts it; when open fails, fd_ stays negative and
    // the destructor does nothing.
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
}

DirectoryLock::~DirectoryLock() {
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }
}

}  // namespace win::nb
