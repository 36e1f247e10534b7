// The tables of one database directory: each is a file <name>.ZED, found without regard to case
// (the letters folded as Windows-1252 folds them), so "tabaux" finds "TabAux.ZED".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zesrv::storage {

// A table name as a client sends it, made ready for the file system: a trailing ".ZED" (any
// case) is dropped; what is left must be 1 to 31 characters without a path separator, drive
// colon, wildcard, control character or leading dot. Raises StorageError (invalid table name).
std::string CheckTableName(std::string_view name);

// The file of a table: the existing file named <name>.ZED without regard to case (the exact
// spelling first when several match), or nothing.
std::optional<std::string> FindTableFile(const std::string& directory, std::string_view name);
// Where a new table of that name goes: <directory>/<name>.ZED.
std::string NewTableFile(const std::string& directory, std::string_view name);

struct TableEntry {
  std::string name;       // the file name without its extension
  std::string extension;  // as on disk, e.g. "ZED"
  uint64_t size = 0;      // of the file, bytes
};
// The tables whose name or file name matches the wildcard ("*" and "?", Windows rules; empty:
// every table), sorted by name.
std::vector<TableEntry> ListTables(const std::string& directory, std::string_view wildcard);

// Both raise StorageError: no such table, a target that exists, or a failing file system.
void DeleteTableFile(const std::string& path);
void RenameTableFile(const std::string& from, const std::string& directory, std::string_view to);

}  // namespace zesrv::storage
