/*
 * Reads the server's settings. ParseTransports turns a comma list into transports by matching each
 * trimmed, upper-cased piece against TransportName. LoadServerOptions reads [Server] and [Users]
 * through win::IniFile, passing the Transports value to ParseTransports and each user's value to
 * ParsePasswordHash. UserTable keys users by the upper-cased name, so Add and Find agree whatever
 * the a-z case.
 */
#include "server/server_options.h"

#include "platform/kernel/ini.h"
#include "zeclient/base/elf_hash.h"
#include "server/password_hash.h"

#include <algorithm>
#include <stdexcept>

namespace zesrv {
namespace {

// Only a-z change; every other byte passes as it is.
std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Strips spaces and tabs at both ends; a text of only those gives an empty string, so the
// find_last_not_of below never sees such a text.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Every transport name the parser recognises; a name found here but absent from
// AvailableTransports is refused as not built in rather than as unknown.
constexpr ServerTransport kAllTransports[] = {ServerTransport::kTcpIp, ServerTransport::kNetBIOS,
                                              ServerTransport::kSingleUser,
                                              ServerTransport::kIpxSpx};

}  // namespace

const char* TransportName(ServerTransport transport) {
  switch (transport) {
    case ServerTransport::kTcpIp:
      return "TCP/IP";
    case ServerTransport::kNetBIOS:
      return "NetBIOS";
    case ServerTransport::kSingleUser:
      return "Single User";
    case ServerTransport::kIpxSpx:
      return "IPX/SPX";
  }
  return "?";
}

std::vector<ServerTransport> AvailableTransports() {
  return {ServerTransport::kTcpIp, ServerTransport::kNetBIOS, ServerTransport::kSingleUser,
          ServerTransport::kIpxSpx};
}

std::vector<ServerTransport> ParseTransports(const std::string& text) {
  const std::vector<ServerTransport> available = AvailableTransports();
  std::vector<ServerTransport> transports;
  size_t start = 0;
  // Each pass takes the piece up to the next comma or the end. An empty piece, as in "", "TCP/IP,"
  // or ",NetBIOS", trims to "" and matches no name, so it raises; this is how an empty list is
  // refused.
  for (;;) {
    const size_t comma = text.find(',', start);
    const std::string name =
        Trimmed(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    const auto known =
        std::find_if(std::begin(kAllTransports), std::end(kAllTransports),
                     [&](ServerTransport t) { return Upper(TransportName(t)) == Upper(name); });
    if (known == std::end(kAllTransports))
      throw std::invalid_argument("\"" + name + "\" is not a transport (TCP/IP, NetBIOS, " +
                                  "Single User, IPX/SPX)");
    if (std::find(available.begin(), available.end(), *known) == available.end())
      throw std::invalid_argument(std::string("the ") + TransportName(*known) +
                                  " transport is not built into this server");
    // A repeat keeps its first place: "NetBIOS, TCP/IP, netbios" gives {NetBIOS, TCP/IP}.
    if (std::find(transports.begin(), transports.end(), *known) == transports.end())
      transports.push_back(*known);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return transports;
}

std::string UserTable::Key(const std::string& name) {
  std::string key = name;
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

void UserTable::Add(const std::string& name, uint32_t passwordHash) {
  // A name differing only in a-z case replaces the earlier hash.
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
  const std::string transports = ini.ReadString("Server", "Transports", "");
  // A missing or blank Transports leaves the list empty, meaning every available transport; the
  // rethrow puts the setting's name before the parser's message.
  if (!Trimmed(transports).empty()) {
    try {
      options.transports = ParseTransports(transports);
    } catch (const std::invalid_argument& e) {
      throw std::invalid_argument(std::string("[Server] Transports: ") + e.what());
    }
  }
  // The demo user exists only without a [Users] section; a section that is present replaces it,
  // even when it has no valid line.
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
