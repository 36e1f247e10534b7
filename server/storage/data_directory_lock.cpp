#include "server/storage/data_directory_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "server/storage/storage_error.h"

namespace zesrv::storage {

DataDirectoryLock::DataDirectoryLock(const std::string& directory) {
  const std::string path = directory + "/" + kDataDirectoryLockName;
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    throw StorageError(codes::kCannotCreate, "cannot take the data directory " + directory +
                                                 ": " + path + ": " + std::strerror(errno));
  }
  // A record lock, not flock(2): the system tells who holds it.
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (::fcntl(fd_, F_SETLK, &whole) == 0) return;
  const int failure = errno;
  std::string holder;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  if (::fcntl(fd_, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK && probe.l_pid > 0)
    holder = " (process " + std::to_string(probe.l_pid) + ")";
  ::close(fd_);
  fd_ = -1;
  if (failure != EACCES && failure != EAGAIN) {
    throw StorageError(codes::kCannotCreate, "cannot take the data directory " + directory +
                                                 ": " + std::strerror(failure));
  }
  throw StorageError(codes::kFileLocked, "the data directory " + directory +
                                             " is in use by another server" + holder);
}

DataDirectoryLock::~DataDirectoryLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace zesrv::storage
