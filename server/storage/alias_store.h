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
#pragma once

#include <string>
#include <vector>

namespace zesrv::storage {

inline constexpr char kAliasFileName[] = "aliases.ini";

struct Alias {
  std::string name;
  std::string path;
};

class AliasStore {
 public:
  explicit AliasStore(std::string file) : file_(std::move(file)) {}

  const std::string& File() const { return file_; }
  std::vector<Alias> List() const;
  // Raises StorageError: 0x273C for a name that cannot be one (empty, over 31 characters, a
  // control character, "=", a leading "[" or ";", blanks around it), 0x3C22 for a path that is
  // no database path, 0x3C20 when the name is taken (nothing changes then).
  void Add(const std::string& name, const std::string& path);

 private:
  std::string file_;
};

}  // namespace zesrv::storage
