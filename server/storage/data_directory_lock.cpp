/*
 * Takes and checks a data directory's lock: the constructor opens or creates the lock file and
 * takes a non-blocking fcntl write lock on the whole file, keeping the descriptor open so the lock
 * lasts as long as the object. Lost() compares the file behind that descriptor with whatever the
 * path names now, and the destructor closes the descriptor.
 */
#include "server/storage/data_directory_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "server/storage/storage_error.h"

namespace zesrv::storage {

DataDirectoryLock::DataDirectoryLock(const std::string& directory)
    : directory_(directory), path_(directory + "/" + kDataDirectoryLockName) {
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    throw StorageError(codes::kCannotCreate, "cannot take the data directory " + directory +
                                                 ": " + path_ + ": " + std::strerror(errno));
  }
  // A record lock, not flock(2): the system tells who holds it.
  struct flock whole {};
  // Zero-initialised, l_start and l_len stay 0, which covers the whole file however far it grows.
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  // F_SETLK fails at once rather than waiting when another process holds a lock.
  if (::fcntl(fd_, F_SETLK, &whole) == 0) return;
  // errno is saved here because the probe and close below can overwrite it.
  const int failure = errno;
  std::string holder;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  // F_GETLK fills in a conflicting lock's owner; F_UNLCK there means the lock was let go
  // meanwhile, so no process is named.
  if (::fcntl(fd_, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK && probe.l_pid > 0)
    holder = " (process " + std::to_string(probe.l_pid) + ")";
  ::close(fd_);
  fd_ = -1;
  // EACCES and EAGAIN are what fcntl gives for a lock held elsewhere; any other error is a failure
  // to take it at all.
  if (failure != EACCES && failure != EAGAIN) {
    throw StorageError(codes::kCannotCreate, "cannot take the data directory " + directory +
                                                 ": " + std::strerror(failure));
  }
  throw StorageError(codes::kFileLocked, "the data directory " + directory +
                                             " is in use by another server" + holder);
}

std::string DataDirectoryLock::Lost() const {
  const std::string lead = "the data directory " + directory_ + " is no longer this server's: ";
  struct stat held {};
  struct stat named {};
  if (::fstat(fd_, &held) != 0)
    return lead + "its lock file cannot be looked at: " + std::strerror(errno);
  const bool there = ::stat(path_.c_str(), &named) == 0;
  const int failure = errno;
  // A link count of 0 means the locked file has no name left in any directory.
  if (held.st_nlink == 0) {
    return lead + "its lock file " + path_ + " was deleted" +
           (there ? ", and another file stands in its place" : "");
  }
  if (!there) {
    // Still linked, but not by its name: the directory was moved or renamed.
    if (failure == ENOENT || failure == ENOTDIR) return lead + path_ + " is not there any more";
    return lead + "its lock file " + path_ + " cannot be looked at: " + std::strerror(failure);
  }
  // The path resolves, but to a different device or inode than the locked file.
  if (named.st_dev != held.st_dev || named.st_ino != held.st_ino)
    return lead + path_ + " is another file than the one it locked";
  return std::string();
}

DataDirectoryLock::~DataDirectoryLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace zesrv::storage
