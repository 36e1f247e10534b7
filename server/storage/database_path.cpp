/*
 * Checks a client's database path and maps it to a host directory: IsDatabasePath accepts only a
 * drive letter and colon with no control characters and no ".." component, and
 * ResolveDatabaseDirectory passes accepted paths through the drive map, then realpath.
 */
#include "server/storage/database_path.h"

#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>

#include "platform/kernel/files.h"

namespace zesrv::storage {

bool IsDatabasePath(std::string_view path) {
  if (path.size() < 2 || !std::isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':')
    return false;
  if (std::any_of(path.begin(), path.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c < 0x20 || c == 0x7F;
      }))
    return false;
  // Components between separators; ".." would climb out of the drive.
  size_t start = 2;
  // Using <= lets the last, possibly empty, component be checked: "C:\A\.." splits into "", "A"
  // and "..", and the last one refuses it.
  while (start <= path.size()) {
    size_t end = path.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

std::optional<std::string> ResolveDatabaseDirectory(std::string_view path) {
  if (!IsDatabasePath(path)) return std::nullopt;
  const std::string host = win::ResolvePath(std::string(path));
  if (host.empty() || !win::DirectoryExists(host)) return std::nullopt;
  char real[PATH_MAX];
  if (::realpath(host.c_str(), real) == nullptr) return std::nullopt;
  return std::string(real);
}

}  // namespace zesrv::storage
