// One server process at a time on a data directory: the process that holds
// <data directory>/zesrv.lock (a write lock on the whole file, fcntl(2)) owns the directory, its
// journal and the tables its aliases lead to. The lock goes with the process however it ends,
// SIGKILL included, so a server started again after a crash is never kept out by a lock left
// behind; the file itself stays, and is no sign of anything.
//
// The lock guards the directory only while the file at its path is the one locked: a lock file
// deleted, or a directory moved aside and copied back, lets a second server in. Lost() tells it,
// and the server stops serving as soon as it sees it.
#pragma once

#include <string>

namespace zesrv::storage {

inline constexpr char kDataDirectoryLockName[] = "zesrv.lock";

class DataDirectoryLock {
 public:
  // Takes the directory for this process. Raises StorageError: 0x2805 with one line naming the
  // directory and, when the system tells it, the process that holds it; 0x3C33 when the lock
  // file cannot be made.
  explicit DataDirectoryLock(const std::string& directory);
  // Closing the file lets go of the lock (any descriptor of this file that the process closes
  // would: nothing else in the server opens it).
  ~DataDirectoryLock();
  DataDirectoryLock(const DataDirectoryLock&) = delete;
  DataDirectoryLock& operator=(const DataDirectoryLock&) = delete;

  // Why the directory is no longer this process's, in one line: the lock file was deleted, or the
  // file at its path is another one (or cannot be looked at). Empty while the file at the path is
  // the file this process holds locked.
  std::string Lost() const;

 private:
  std::string directory_;
  std::string path_;
  int fd_ = -1;
};

}  // namespace zesrv::storage
