// Database directories as clients name them: Windows paths with a drive letter
// ("C:\BREVANT\CONTABIL\GERAIS"), resolved through the drive map of the configuration directory,
// so a path means the same directory to the client programs and to the server.
//
// Only such paths are taken: an empty, relative, host ("/srv/..."), network ("\\host\share") path,
// or one with a ".." component, would reach outside the mapped drives and is refused.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zesrv::storage {

bool IsDatabasePath(std::string_view path);

// The host directory of a database path (resolved without regard to case, symbolic links
// followed), or nothing when the path is refused, its drive is not mapped or it names no
// directory.
std::optional<std::string> ResolveDatabaseDirectory(std::string_view path);

}  // namespace zesrv::storage
