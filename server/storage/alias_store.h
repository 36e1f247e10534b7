// The server's aliases, kept in aliases.ini in its data directory:
//
//   [Aliases]
//   ZWN=C:\BREVANT\CONTABIL
//   ZWN_GERAIS=C:\BREVANT\CONTABIL\GERAIS
//
// One line per alias, name=path, in the order they were added (Windows-1252 text). The file is
// read on every request, so an alias written into it by hand counts at once, and written whole
// to a new file that replaces the old one, so an alias that was added is never lost half-way.
// Names compare without regard to case; the path is a database path (database_path.h).
//
// Adding an alias reads the file, checks the name and writes the new file while holding a write
// lock on aliases.ini.lock beside it (an open file description lock, fcntl(2) F_OFD_SETLK): any
// number of servers and threads may add at once, and each one starts from the file the one
// before it wrote, so an alias that was acknowledged is never lost and one that was refused is
// never kept. A lock file deleted or replaced while a writer waits for it is opened again.
#pragma once

#include <string>
#include <vector>

namespace zesrv::storage {

inline constexpr char kAliasFileName[] = "aliases.ini";
inline constexpr char kAliasLockSuffix[] = ".lock";

struct Alias {
  std::string name;
  std::string path;
};

class AliasStore {
 public:
  // `lockWaitMs`: how long Add waits while another writer holds the file.
  explicit AliasStore(std::string file, int lockWaitMs = 10000)
      : file_(std::move(file)), lockWaitMs_(lockWaitMs) {}

  const std::string& File() const { return file_; }
  // Raises StorageError (0x2401) when the file is there but cannot be read; a file that is not
  // there holds no alias.
  std::vector<Alias> List() const;
  // Raises StorageError: 0x273C for a name that cannot be one (empty, over 31 characters, a
  // control character, "=", a leading "[" or ";", blanks around it), 0x3C22 for a path that is
  // no database path, 0x3C20 when the name is taken (nothing changes then), 0x2805 when another
  // writer held the file for the whole wait, 0x2401 or 0x2402 when the file cannot be read or
  // written (nothing changes then either).
  void Add(const std::string& name, const std::string& path);

 private:
  std::string file_;
  int lockWaitMs_;
};

}  // namespace zesrv::storage
