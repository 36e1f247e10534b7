// The stand-in server, in process: a thread of its own runs the TCP/IP transport in the server
// role and its message loop, with the wire core above it and discovery answered beside it.
//
//   zesrv::ServerOptions options;          // or LoadServerOptions(...)
//   options.address = "127.0.0.5";
//   zesrv::Server server(options);
//   server.Start();                        // listening once it returns; raises when it cannot
//   ... clients call server.Address() ...
//   server.Stop();                         // or let the destructor do it
//
// The keep-alive settings are process-wide (the transport keeps them so): Start sets them to the
// options' values, which are also what the login reply tells clients.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/kernel/sync.h"
#include "server/server_options.h"
#include "server/wire_core.h"

namespace zesrv {

class Server {
 public:
  using Log = std::function<void(const std::string& line)>;

  explicit Server(ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Starts the server thread and returns once it listens. Raises std::runtime_error with the
  // reason when it cannot (an address that is not one, a port in use).
  void Start();
  // Ends the thread, hanging up every connection. Safe to call twice.
  void Stop();
  bool Running() const { return thread_.joinable(); }

  const ServerOptions& Options() const { return options_; }
  // The address the server listens on and gives in discovery answers.
  const std::string& Address() const { return address_; }
  // "name@address", as a client calls it.
  std::string ServerText() const;
  const WireStats& Stats() const { return stats_; }

  // Where the server's log lines go (called on the server thread); set before Start.
  Log log;

 private:
  void Run();
  void Say(const std::string& line);

  ServerOptions options_;
  WireStats stats_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<uint32_t> threadId_{0};
  win::Event ready_;
  bool started_ = false;
  std::string error_;
  std::string address_;
};

}  // namespace zesrv
