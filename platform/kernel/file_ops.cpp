// Copying, deleting, renaming and making directories, with Windows error numbers.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/kernel/files.h"
#include "platform/kernel/host_names.h"

namespace win {
namespace {

// Records the Windows error for LastOsError and returns false, so callers can end with "return
// Fail(...)".
bool Fail(DWORD error) {
  SetLastOsError(error);
  return false;
}

bool FailErrno() { return Fail(WindowsErrorOf(errno)); }

std::string ParentOf(const std::string& host) {
  size_t slash = host.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : host.substr(0, slash);
}

bool IsDirectory(const std::string& host) {
  struct stat st;
  return ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A missing file is ERROR_FILE_NOT_FOUND, a missing directory on the way ERROR_PATH_NOT_FOUND.
DWORD MissingError(const std::string& host) {
  // For "/x/nodir/a.dbf", a missing "/x/nodir" gives ERROR_PATH_NOT_FOUND. If "/x/nodir" exists,
  // only the file is missing and the result is ERROR_FILE_NOT_FOUND.
  return IsDirectory(ParentOf(host)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

// Retries reads and writes interrupted by a signal and loops until each partial write is finished.
// A write of zero bytes sets errno to ENOSPC, so the caller maps it as a full disk.
bool CopyData(int in, int out) {
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        if (w == 0) errno = ENOSPC;
        return false;
      }
      done += w;
    }
  }
}

// Writes the source's bytes, mode and modification time into an open target; the target is
// flushed to disk before it counts as copied.
bool FillTarget(int in, const struct stat& st, int out) {
  if (!CopyData(in, out)) return false;
  // The mask keeps the permission bits and drops the file-type bits of st_mode.
  if (::fchmod(out, st.st_mode & 07777) != 0) return false;
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  ::futimens(out, times);
  return ::fsync(out) == 0;
}

}  // namespace

bool CreateDir(const std::string& path) {
  std::string host = ResolvePath(path);
  if (host.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  // A folder that is already there counts as made, so CreateDir("c:\\a") succeeds twice.
  if (::mkdir(host.c_str(), 0777) == 0 || IsDirectory(host)) return true;
  if (errno == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
  return errno == ENOENT ? Fail(ERROR_PATH_NOT_FOUND) : FailErrno();
}

bool ForceDirectories(const std::string& path) {
  std::string host = ResolvePath(path);
  if (host.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  std::error_code ec;
  std::filesystem::create_directories(host, ec);
  if (IsDirectory(host)) return true;
  // With no error code but no folder either (a file stands in the way, as "C:\\F\\G" under a file
  // F), ERROR_ALREADY_EXISTS is reported.
  return Fail(ec ? WindowsErrorOf(ec.value()) : ERROR_ALREADY_EXISTS);
}

bool CopyFile(const std::string& from, const std::string& to, bool failIfExists) {
  std::string source = ResolvePath(from);
  std::string target = ResolvePath(to);
  if (source.empty() || target.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno == ENOENT ? Fail(MissingError(source)) : FailErrno();
  struct stat st;
  // A directory or other non-regular source is refused as access denied: CopyFile("C:\\", ...)
  // fails this way.
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return Fail(kErrorAccessDenied);
  }
  struct stat existing;
  bool targetExists = ::stat(target.c_str(), &existing) == 0;
  // The source is closed before each check below can return, and reopened once they all pass.
  if (targetExists) {
    ::close(in);
    if (failIfExists) return Fail(ERROR_FILE_EXISTS);
    // A directory, or a read-only file, is not replaced.
    if (S_ISDIR(existing.st_mode) || ::access(target.c_str(), W_OK) != 0) {
      return Fail(kErrorAccessDenied);
    }
    // The same device and inode means the target is the source under another spelling ("C:\\a.dbf"
    // for "A.DBF"). The source is left untouched.
    if (existing.st_dev == st.st_dev && existing.st_ino == st.st_ino) {
      return Fail(ERROR_SHARING_VIOLATION);  // onto itself
    }
    in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return FailErrno();
  }
  bool ok;
  int saved;
  if (failIfExists) {
    // O_EXCL: a file that appears meanwhile is still not overwritten.
    int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // ENOENT here means a folder on the target's way is missing.
    if (out < 0) {
      saved = errno;
      ::close(in);
      return saved == ENOENT ? Fail(ERROR_PATH_NOT_FOUND) : Fail(WindowsErrorOf(saved));
    }
    ok = FillTarget(in, st, out);
    // errno is saved before close can overwrite it.
    saved = errno;
    // close always runs, and a failing close also fails the copy.
    ok = ::close(out) == 0 && ok;
    // A partly written target is removed so no half file stays behind.
    if (!ok) ::unlink(target.c_str());
  } else {
    // The copy is built beside the target and renamed over it, so a failed copy leaves the old
    // target whole.
    std::string temp = target + ".XXXXXX";
    // mkstemp replaces "XXXXXX" with a unique suffix and creates the file. FillTarget then gives
    // it the source's mode.
    int out = ::mkstemp(temp.data());
    if (out < 0) {
      saved = errno;
      ::close(in);
      return saved == ENOENT ? Fail(ERROR_PATH_NOT_FOUND) : Fail(WindowsErrorOf(saved));
    }
    ok = FillTarget(in, st, out);
    saved = errno;
    ok = ::close(out) == 0 && ok;
    // The rename is done only after a full fill and close, so the old target is replaced only by a
    // complete copy.
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
      ok = false;
      saved = errno;
    }
    if (!ok) ::unlink(temp.c_str());
  }
  ::close(in);
  return ok ? true : Fail(WindowsErrorOf(saved));
}

bool DeleteFile(const std::string& path) {
  std::string host = ResolvePath(path);
  if (host.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  struct stat st;
  // lstat makes a symbolic link the thing deleted, not what it points to.
  if (::lstat(host.c_str(), &st) != 0) return Fail(MissingError(host));
  if (S_ISDIR(st.st_mode)) return Fail(kErrorAccessDenied);
  return ::unlink(host.c_str()) == 0 ? true : FailErrno();
}

bool RenameFile(const std::string& from, const std::string& to) {
  std::string source = ResolvePath(from);
  std::string target = ResolvePath(to);
  if (source.empty() || target.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  struct stat a, b;
  if (::lstat(source.c_str(), &a) != 0) return Fail(MissingError(source));
  if (::lstat(target.c_str(), &b) == 0) {
    // A different file under the target name blocks the rename. The same inode means only the case
    // of the name differs.
    if (a.st_dev != b.st_dev || a.st_ino != b.st_ino) return Fail(ERROR_ALREADY_EXISTS);
    // The same file under another case: rename to the spelling asked for.
    std::string name = to;
    size_t cut = name.find_last_of("\\/:");
    if (cut != std::string::npos) name = name.substr(cut + 1);
    // The target is rebuilt from the last component of `to`, converted to a host name, in the
    // existing file's folder: "C:\\a.dbf" becomes "<c>/a.dbf" beside "<c>/A.DBF".
    target = ParentOf(target) + "/" + ToHostName(name);
    if (target == source) return true;
  }
  // RENAME_NOREPLACE refuses an existing target instead of replacing it.
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  // EINVAL means the file system rejects the flag, so a plain rename is used, but only when no
  // target is there.
  if (errno == EINVAL && ::access(target.c_str(), F_OK) != 0 &&
      ::rename(source.c_str(), target.c_str()) == 0) {
    return true;  // a file system without the no-replace flag
  }
  if (errno == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
  // EXDEV means the two paths lie on different file systems. Only a regular file is moved this
  // way; a directory gets the errno mapping below.
  if (errno == EXDEV && S_ISREG(a.st_mode)) {
    // Another drive: a file moves as copy and delete, as on Windows.
    if (!CopyFile(from, to, true)) return false;
    if (::unlink(source.c_str()) != 0) return FailErrno();
    return true;
  }
  return errno == ENOENT ? Fail(ERROR_PATH_NOT_FOUND) : FailErrno();
}

int64_t FileSize(const std::string& path) {
  std::string host = ResolvePath(path);
  struct stat st;
  // -1 covers an unmapped path, a missing entry and anything that is not a regular file, such as a
  // directory.
  if (host.empty() || ::stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

}  // namespace win
