// One server process at a time on a data directory: the process that holds
// <data directory>/zesrv.lock (a write lock on the whole file, fcntl(2)) owns the directory, its
// journal and the tables its aliases lead to. The lock goes with the process however it ends,
// SIGKILL included, so a server started again after a crash is never kept out by a lock left
// behind; the file itself stays, and is no sign of anything.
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

 private:
  int fd_ = -1;
};

}  // namespace zesrv::storage
