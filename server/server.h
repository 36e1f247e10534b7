// The stand-in server, in process: a thread of its own runs the chosen transports in the server
// role and their one message loop, each transport with a wire core of its own above it and
// discovery answered beside it. Every transport serves the same users with the same login,
// scrambling, keep-alives, acknowledgements and batches.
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
//
// The server serves only while its data directory is its own: at each new connection, and every
// lockCheckMs of the options (a minute by default), it makes sure that the lock file at the
// directory's path is still the file it holds locked. When it is not (deleted, or the directory
// moved aside and copied back, so that another server may have it now), or when a request found
// the directory's commit journal changed outside the server, the server logs one line and stops
// at once: nothing more is served or written, not even what ending its connections would write.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/kernel/sync.h"
#include "server/server_options.h"
#include "server/wire_core.h"

namespace zesrv {

namespace data {
class DataService;
}

class Server {
 public:
  using Log = std::function<void(const std::string& line)>;

  explicit Server(ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Starts the server thread and returns once every transport listens. Raises std::runtime_error
  // naming the transport and the reason when one cannot start (an address that is not one, a
  // port or a name in use). First it takes its data directory (the DataDirectory of server.ini)
  // for the rest of the process's life, and raises naming the directory and the process that
  // holds it when another server process has it (or, having had it, lost it).
  void Start();
  // Ends the thread, hanging up every connection. Safe to call twice.
  void Stop();
  bool Running() const { return thread_.joinable(); }

  const ServerOptions& Options() const { return options_; }
  // The address the server listens on and gives in discovery answers: the TCP/IP address when
  // that transport runs, else the first transport's.
  const std::string& Address() const { return address_; }
  // "name@address", as a client calls it.
  std::string ServerText() const;
  // The transports serving, in the order they started, and what a client calls on each (empty
  // for one that is not serving). Valid while running.
  const std::vector<ServerTransport>& Transports() const { return running_; }
  std::string AddressOn(ServerTransport transport) const;
  const WireStats& Stats() const { return stats_; }
  // True once the server stopped by itself because its data directory was no longer its own.
  bool LostDataDirectory() const { return lost_; }

  // Where the server's log lines go (called on the server thread); set before Start.
  Log log;
  // Called on the server thread once it stopped by itself because its data directory was no
  // longer its own, after its one log line and after every connection ended; set before Start.
  std::function<void()> onLostDataDirectory;

 private:
  void Run();
  void Say(const std::string& line);
  // False, once the data directory is no longer this server's: the first time, it logs why and
  // makes the loop end.
  bool OwnsDataDirectory();
  // Whether it still serves: not once the directory was found to be another's, even before the
  // loop has said so.
  bool Serving() const;

  ServerOptions options_;
  WireStats stats_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> lost_{false};
  data::DataService* data_ = nullptr;
  std::atomic<uint32_t> threadId_{0};
  win::Event ready_;
  bool started_ = false;
  std::string error_;
  std::string address_;
  std::vector<ServerTransport> running_;
  std::vector<std::pair<ServerTransport, std::string>> addresses_;
};

}  // namespace zesrv
