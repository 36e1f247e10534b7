// A stand-in server of the test's own, run as a process: its own configuration directory with its
// settings (its name, where it listens, the transports it speaks, the one user it lets in), its
// drive map and its aliases. Beside it, the client settings that reach it over TCP/IP on the
// test's own loopback address. A fixture says what its tests need and leaves the rest.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/testing/test_support.h"
#include "server/password_hash.h"
#include "tests/e2e_support.h"
#include "tests/server_process.h"

namespace e2e {

class TestServer {
 public:
  TestServer(std::string name, std::string user, std::string password)
      : name_(std::move(name)), user_(std::move(user)), password_(std::move(password)) {}

  const std::filesystem::path& ConfigDir() const { return config_.path(); }

  // Where it listens over TCP/IP (and IPX/SPX); none until a test gives one.
  void SetAddress(std::string address) { address_ = std::move(address); }
  const std::string& Address() const { return address_; }
  // The transports it speaks, as server.ini lists them ("TCP/IP,Single User"); empty: every one it
  // has. TCP/IP alone unless a test says otherwise.
  void SetTransports(std::string transports) { transports_ = std::move(transports); }

  // Its platform.ini: the drive map ("[Drives]\nC=/dir\n") and whatever else it needs (a runtime
  // directory, NetBIOS adapters).
  void WritePlatform(const std::string& text) const {
    std::ofstream(config_.path() / "platform.ini", std::ios::trunc) << text;
  }
  // The aliases it knows, NAME=PATH lines, in place of those it knew.
  void WriteAliases(const std::string& lines) const {
    std::filesystem::create_directories(config_.path() / "data");
    std::ofstream(config_.path() / "data" / "aliases.ini", std::ios::trunc)
        << "[Aliases]\n" << lines;
  }
  // Its server.ini, from the settings above.
  void WriteSettings() const {
    std::ofstream out(config_.path() / "server.ini", std::ios::trunc);
    out << "[Server]\nName=" << name_ << "\n";
    if (!address_.empty()) out << "Address=" << address_ << "\n";
    if (!transports_.empty()) out << "Transports=" << transports_ << "\n";
    out << "[Users]\n" << user_ << "=" << zesrv::FormatPasswordHash(password_) << "\n";
  }
  // Writes its settings and starts it with the test's switches.
  std::unique_ptr<ServerProcess> Start(const std::vector<std::string>& switches = {}) const {
    WriteSettings();
    return StartServer(config_.str(), switches);
  }

  // The server as a client names it: "NAME@address".
  std::string Text() const { return name_ + "@" + address_; }

 private:
  testing_support::TempDir config_;
  std::string name_;
  std::string user_;
  std::string password_;
  std::string address_;
  std::string transports_ = "TCP/IP";
};

// The client's [TCP/IP] section: its own loopback address, where its discovery goes too.
inline std::string ClientTcpIpSection(const std::string& address) {
  return "[TCP/IP]\nLocalAddress=" + address + "\nDiscoveryBroadcast=" + address + "\n";
}

// The client's registry.ini: the protocol it speaks and the server it logs in to (empty: none
// named).
inline void WriteClientRegistry(const std::filesystem::path& configDir,
                                const std::string& protocol, const std::string& server) {
  std::ofstream(configDir / "registry.ini", std::ios::trunc)
      << "[Software\\RivozEdedi\\ZovadEzare\\Client Configuration]\nProtocol=" << protocol << "\n"
      << (server.empty() ? std::string() : "ServerName=" + server + "\n");
}

}  // namespace e2e
