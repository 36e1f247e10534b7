#include "server/storage/alias_store.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <sstream>
#include <string_view>
#include <thread>

#include "server/storage/database_path.h"
#include "server/storage/key_order.h"
#include "server/storage/storage_error.h"

namespace zesrv::storage {
namespace {

constexpr uint16_t kInvalidAliasName = 0x273C;
constexpr uint16_t kAliasExists = 0x3C20;
constexpr uint16_t kInvalidAliasPath = 0x3C22;
constexpr size_t kMaxAliasName = 31;
constexpr size_t kMaxAliasPath = 219;
constexpr char kSection[] = "[Aliases]";

bool IsControl(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  return c < 0x20 || c == 0x7F;
}

bool ValidName(const std::string& name) {
  return !name.empty() && name.size() <= kMaxAliasName && name.front() != '[' &&
         name.front() != ';' && name.front() != ' ' && name.back() != ' ' &&
         name.find('=') == std::string::npos &&
         std::none_of(name.begin(), name.end(), IsControl);
}

std::string Why(const std::string& what, const std::string& path, int error) {
  return what + " " + path + ": " + std::strerror(error);
}

// The file's bytes; nothing for a file that is not there. Raises StorageError (0x2401) for one
// that is there and cannot be read: an alias list read in part would be written back so.
std::string ReadAliasFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::string();
    throw StorageError(codes::kReadFailure, Why("cannot read", path, errno));
  }
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int failure = errno;
      ::close(fd);
      throw StorageError(codes::kReadFailure, Why("cannot read", path, failure));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

std::vector<Alias> ParseAliases(std::string_view text) {
  std::vector<Alias> aliases;
  bool inSection = false;
  while (!text.empty()) {
    const size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    // Every carriage return before the line's end is part of the end: a path never ends in one,
    // so an alias reads back the same after the file is written again.
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      inSection = CompareText(line, kSection, true) == 0;
      continue;
    }
    const size_t eq = line.find('=');
    if (!inSection || eq == std::string_view::npos) continue;
    Alias alias{std::string(line.substr(0, eq)), std::string(line.substr(eq + 1))};
    if (ValidName(alias.name)) aliases.push_back(std::move(alias));
  }
  return aliases;
}

// The alias file's write lock, held for the life of the object. The lock is on a file of its own,
// since aliases.ini itself is replaced by every change.
class AliasFileLock {
 public:
  AliasFileLock(const std::string& path, int waitMs) : path_(path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
      fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      if (fd_ < 0) throw StorageError(codes::kWriteFailure, Why("cannot lock", path, errno));
      struct flock whole {};
      whole.l_type = F_WRLCK;
      whole.l_whence = SEEK_SET;
      if (::fcntl(fd_, F_OFD_SETLK, &whole) == 0) {
        if (AtItsPath()) return;
        // Deleted or replaced while it was being taken: the next writer locks the file that is
        // there now, and so must this one.
        Close();
        continue;
      }
      const int failure = errno;
      Close();
      if (failure != EAGAIN && failure != EACCES && failure != EINTR)
        throw StorageError(codes::kWriteFailure, Why("cannot lock", path, failure));
      if (std::chrono::steady_clock::now() >= deadline)
        throw StorageError(codes::kFileLocked, path + " is held by another writer");
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::milliseconds(16));
    }
  }
  ~AliasFileLock() { Close(); }
  AliasFileLock(const AliasFileLock&) = delete;
  AliasFileLock& operator=(const AliasFileLock&) = delete;

 private:
  bool AtItsPath() {
    struct stat held {};
    struct stat named {};
    if (::fstat(fd_, &held) != 0) {
      const int failure = errno;
      Close();
      throw StorageError(codes::kWriteFailure, Why("cannot lock", path_, failure));
    }
    if (::stat(path_.c_str(), &named) != 0) {
      if (errno == ENOENT) return false;
      const int failure = errno;
      Close();
      throw StorageError(codes::kWriteFailure, Why("cannot lock", path_, failure));
    }
    return held.st_nlink > 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
  }
  void Close() {
    // Closing the one descriptor of the open file description lets go of the lock.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  std::string path_;
  int fd_ = -1;
};

}  // namespace

std::vector<Alias> AliasStore::List() const {
  // The file is only ever replaced whole (a rename), so a read without the lock sees one whole
  // version of it.
  return ParseAliases(ReadAliasFile(file_));
}

void AliasStore::Add(const std::string& name, const std::string& path) {
  if (!ValidName(name))
    throw StorageError(kInvalidAliasName, "\"" + name + "\" cannot be an alias name");
  if (path.size() > kMaxAliasPath || !IsDatabasePath(path))
    throw StorageError(kInvalidAliasPath, "\"" + path + "\" is no database path");
  // Read, checked and written under the lock: the file checked is the file replaced.
  const AliasFileLock lock(file_ + kAliasLockSuffix, lockWaitMs_);
  std::vector<Alias> aliases = ParseAliases(ReadAliasFile(file_));
  if (std::any_of(aliases.begin(), aliases.end(),
                  [&](const Alias& a) { return CompareText(a.name, name, true) == 0; }))
    throw StorageError(kAliasExists, "the alias " + name + " exists already");
  aliases.push_back(Alias{name, path});

  std::ostringstream text;
  text << kSection << "\n";
  for (const Alias& a : aliases) text << a.name << "=" << a.path << "\n";
  const std::string bytes = text.str();
  const std::string temp = file_ + ".new";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = fd >= 0;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  ok = ok && ::rename(temp.c_str(), file_.c_str()) == 0;
  if (!ok) {
    const int failure = errno;
    ::unlink(temp.c_str());
    throw StorageError(codes::kWriteFailure, Why("cannot write", file_, failure));
  }
}

}  // namespace zesrv::storage
