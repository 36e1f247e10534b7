// What the stand-in server is told: its name and address, the users it admits, what its login
// reply says, and the switches tests use to make it misbehave on purpose.
//
// The settings come from server.ini in the configuration directory:
//
//   [Server]
//   Name=ZESERVER            the name discovery answers give (default ZESERVER)
//   Address=127.0.0.1        where it listens and what discovery answers give (default 127.0.0.1;
//                            0.0.0.0 listens everywhere and answers with this machine's address)
//   Transports=TCP/IP, NetBIOS, Single User, IPX/SPX
//                            the transports it serves on (default: every one this build offers);
//                            the server starts only when each of them can. TCP/IP listens on
//                            Address; NetBIOS, single-user and IPX/SPX follow platform.ini (the
//                            adapters, the runtime directory, the IPX node)
//   [Users]
//   ADMIN=elf:XXXXXXXX       one line per user: the stored password hash (password_hash.h);
//                            "zesrv --hash-password" prints the value for a password
//
// Without a [Users] section the server admits one user, ADMIN, whose password is "ezare", so a
// fresh machine can run the demo. User names compare without regard to a-z case; passwords are
// exact.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zesrv {

inline constexpr char kServerSettingsFile[] = "server.ini";
inline constexpr char kDefaultServerName[] = "ZESERVER";
inline constexpr char kDefaultServerAddress[] = "127.0.0.1";
inline constexpr char kDefaultUserName[] = "ADMIN";
inline constexpr char kDefaultUserPassword[] = "ezare";
inline constexpr uint32_t kServerVersion = 15600;

// The transports a server can run, each with its own connections.
enum class ServerTransport { kTcpIp, kNetBIOS, kSingleUser, kIpxSpx };

// "TCP/IP", "NetBIOS", "Single User", "IPX/SPX": the names the settings use.
const char* TransportName(ServerTransport transport);
// The transports this build offers, in the order a default server starts them.
std::vector<ServerTransport> AvailableTransports();
// A comma-separated list of transport names (a-z case and blanks around the names do not
// matter; a repeat counts once). Raises std::invalid_argument naming an unknown or unavailable
// one, or an empty list.
std::vector<ServerTransport> ParseTransports(const std::string& text);

// Users and their stored password hashes.
class UserTable {
 public:
  void Add(const std::string& name, uint32_t passwordHash);
  std::optional<uint32_t> Find(const std::string& name) const;
  size_t Count() const { return users_.size(); }

 private:
  static std::string Key(const std::string& name);
  std::map<std::string, uint32_t> users_;
};

struct ServerOptions {
  std::string name = kDefaultServerName;
  std::string address = kDefaultServerAddress;
  UserTable users;
  // The transports to serve on; empty: every one available.
  std::vector<ServerTransport> transports;

  // The login reply.
  uint32_t version = kServerVersion;
  bool passwordMix = true;
  int32_t keepAliveInterval = 5000;
  int32_t keepAliveSweepPeriod = 2500;
  int32_t keepAliveMaxUnanswered = 5;

  // Test switches.
  bool refuseLogin = false;       // every login is refused with 0x2734
  bool silentAfterLogin = false;  // once a login has passed its check, answer nothing at all
  uint32_t packetSize = 0;        // cut replies into packets of at most this size (0: the largest)
  bool batchReplies = false;      // every reply after the login travels inside a batch message
  bool testRequests = false;      // answer the diagnostic requests of test_requests.h
  size_t testReplyLimit = SIZE_MAX;  // and refuse those asking for more bytes than this
  // How often, besides at each new connection, the server makes sure that its data directory's
  // lock file is still the one it holds (milliseconds).
  uint32_t lockCheckMs = 60000;
};

// Reads server.ini from `file` (a missing file gives the defaults). Users whose value is not a
// stored hash are left out and named in `warnings`. Raises std::invalid_argument for a
// Transports list it cannot use.
ServerOptions LoadServerOptions(const std::string& file, std::vector<std::string>* warnings);

}  // namespace zesrv
