#include "platform/kernel/profile_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <map>

namespace win {
namespace {

struct Stamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  int64_t mtime = 0;
  int64_t ctime = 0;
  bool operator==(const Stamp&) const = default;
};

struct CacheEntry {
  Stamp stamp;
  int64_t readAt = 0;  // real time of the read, ns
  std::shared_ptr<const IniDocument> document;
};

// File times move in coarse steps (a few ms, a whole second on some file systems), so a file
// rewritten in place with the same size within one step keeps its stamp. A cached copy is only
// trusted when the file was last changed well before it was read.
constexpr int64_t kSettledNs = 1500000000;

int64_t RealTimeNs() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

constexpr size_t kCacheLimit = 64;

std::mutex g_cacheMutex;
std::map<std::string, CacheEntry> g_cache;

Stamp StampOf(const struct stat& st) {
  Stamp s;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.size = st.st_size;
  s.mtime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.ctime = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return s;
}

bool ReadAll(int fd, std::string& out) {
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buf, static_cast<size_t>(n));
  }
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

const std::shared_ptr<const IniDocument>& EmptyDocument() {
  static const std::shared_ptr<const IniDocument> empty = std::make_shared<IniDocument>();
  return empty;
}

}  // namespace

std::shared_ptr<const IniDocument> LoadProfile(const std::string& hostPath) {
  if (hostPath.empty()) return EmptyDocument();
  // The common case, an unchanged file, costs one stat.
  struct stat st;
  if (::stat(hostPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return EmptyDocument();
  {
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    auto it = g_cache.find(hostPath);
    if (it != g_cache.end() && it->second.stamp == StampOf(st) &&
        it->second.readAt - std::max(it->second.stamp.mtime, it->second.stamp.ctime) > kSettledNs) {
      return it->second.document;
    }
  }
  int64_t readAt = RealTimeNs();
  int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return EmptyDocument();
  std::string text;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ReadAll(fd, text);
  ::close(fd);
  if (!ok) return EmptyDocument();
  auto document = std::make_shared<const IniDocument>(IniDocument::Parse(text));
  std::lock_guard<std::mutex> lock(g_cacheMutex);
  if (g_cache.size() >= kCacheLimit) g_cache.clear();
  g_cache[hostPath] = CacheEntry{StampOf(st), readAt, document};
  return document;
}

bool LoadProfileForEdit(const std::string& hostPath, IniDocument& document) {
  int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) return false;
    document = IniDocument();
    return true;
  }
  std::string text;
  bool ok = ReadAll(fd, text);
  int saved = errno;
  ::close(fd);
  if (!ok) {
    errno = saved;
    return false;
  }
  document = IniDocument::Parse(text);
  return true;
}

bool SaveProfile(const std::string& hostPath, const IniDocument& document) {
  // Through a symbolic link the file it points at is replaced, not the link.
  std::string target = hostPath;
  if (char* real = ::realpath(hostPath.c_str(), nullptr)) {
    target = real;
    std::free(real);
  }
  mode_t mode = 0644;
  struct stat st;
  if (::stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      errno = EISDIR;
      return false;
    }
    mode = st.st_mode & 07777;
    // A read-only file stays unwritten, as it would be on Windows.
    if (::access(target.c_str(), W_OK) != 0) return false;
  }
  std::string temp = target + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, document.Text()) && ::fsync(fd) == 0;
  int saved = errno;
  ok = (::close(fd) == 0) && ok;
  if (ok && ::rename(temp.c_str(), target.c_str()) == 0) return true;
  if (!ok) errno = saved;
  saved = errno;
  ::unlink(temp.c_str());
  errno = saved;
  return false;
}

std::recursive_mutex& ProfileWriteMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

}  // namespace win
