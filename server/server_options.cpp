#include "server/server_options.h"

#include "platform/kernel/ini.h"
#include "zeclient/base/elf_hash.h"
#include "server/password_hash.h"

namespace zesrv {

std::string UserTable::Key(const std::string& name) {
  std::string key = name;
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

void UserTable::Add(const std::string& name, uint32_t passwordHash) {
  users_[Key(name)] = passwordHash;
}

std::optional<uint32_t> UserTable::Find(const std::string& name) const {
  const auto it = users_.find(Key(name));
  if (it == users_.end()) return std::nullopt;
  return it->second;
}

ServerOptions LoadServerOptions(const std::string& file, std::vector<std::string>* warnings) {
  ServerOptions options;
  const win::IniFile ini(file);
  options.name = ini.ReadString("Server", "Name", kDefaultServerName);
  options.address = ini.ReadString("Server", "Address", kDefaultServerAddress);
  if (!ini.SectionExists("Users")) {
    options.users.Add(kDefaultUserName, ze::ElfHash(std::string(kDefaultUserPassword)));
    return options;
  }
  for (const std::string& user : ini.ReadSection("Users")) {
    const std::string value = ini.ReadString("Users", user, "");
    if (const auto hash = ParsePasswordHash(value)) {
      options.users.Add(user, *hash);
    } else if (warnings) {
      warnings->push_back("user " + user + " left out: its password is not a stored hash " +
                          "(elf:XXXXXXXX; zesrv --hash-password prints one)");
    }
  }
  return options;
}

}  // namespace zesrv
