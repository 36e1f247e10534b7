/*
 * Reads the server's data directory from server.ini, makes it if it is missing, and returns its
 * normalized path.
 */
#include "server/data/data_settings.h"

#include <filesystem>

#include "platform/kernel/ini.h"
#include "platform/kernel/settings.h"

namespace zesrv::data {

std::string ServerDataDirectory() {
  const std::string config = win::ConfigDirectory();
  const win::IniFile settings(win::ConfigFile("server.ini"));
  std::filesystem::path dir = settings.ReadString("Server", "DataDirectory", kDefaultDataDirectory);
  // For example, the default "data" becomes <config>/data.
  if (dir.is_relative()) dir = std::filesystem::path(config) / dir;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return dir.lexically_normal().string();
}

}  // namespace zesrv::data
