// Where the server keeps its own data: [Server] DataDirectory of server.ini in the configuration
// directory (relative: from the configuration directory), by default <config>/data. It holds the
// alias file (aliases.ini); the tables live in the database directories the aliases name.
#pragma once

#include <string>

namespace zesrv::data {

inline constexpr char kDefaultDataDirectory[] = "data";

// The data directory, made when it is missing.
std::string ServerDataDirectory();

}  // namespace zesrv::data
