#include "server/server.h"

#include <pthread.h>

#include <stdexcept>

#include "platform/messages/messages.h"
#include "server/data/data_requests.h"
#include "server/data/data_service.h"
#include "server/server_endpoint.h"
#include "zeclient/transport/keep_alive.h"
#include "zeclient/transport/server_name.h"

namespace zesrv {
namespace {

// The lock check of the server whose loop runs on this thread: a timer has no other way to it.
thread_local std::function<void()> t_lockCheck;

void LockCheckDue(win::HWND, win::UINT, win::UINT_PTR, win::DWORD) {
  if (t_lockCheck) t_lockCheck();
}

}  // namespace

Server::Server(ServerOptions options) : options_(std::move(options)) {}

Server::~Server() { Stop(); }

std::string Server::ServerText() const { return ze::JoinServerName(options_.name, address_); }

std::string Server::AddressOn(ServerTransport transport) const {
  for (const auto& [t, address] : addresses_) {
    if (t == transport) return address;
  }
  return std::string();
}

void Server::Say(const std::string& line) {
  if (log) log(line);
}

void Server::Start() {
  if (Running()) return;
  // Before anything listens: a second server on the same data directory never serves a client.
  data_ = &data::ClaimDataDirectory();
  if (const std::string why = data_->Lost(); !why.empty())
    throw std::runtime_error("the server cannot start: " + why);
  stopping_ = false;
  lost_ = false;
  started_ = false;
  error_.clear();
  running_.clear();
  addresses_.clear();
  address_.clear();
  ready_.Reset();
  ze::SetKeepAliveSettings(options_.keepAliveInterval, options_.keepAliveSweepPeriod,
                           options_.keepAliveMaxUnanswered);
  win::SetMultiThread();
  thread_ = std::thread([this] { Run(); });
  ready_.Wait(win::INFINITE);
  if (!started_) {
    thread_.join();
    throw std::runtime_error("the server cannot start: " + error_);
  }
}

void Server::Stop() {
  if (!thread_.joinable()) return;
  stopping_ = true;
  // Wakes the loop, which then sees the flag.
  win::PostThreadMessage(threadId_, win::WM_NULL, 0, 0);
  thread_.join();
}

bool Server::Serving() const { return !lost_ && !data_->GivenUp(); }

bool Server::OwnsDataDirectory() {
  if (lost_) return false;
  const std::string why = data_->Lost();
  if (why.empty()) return true;
  lost_ = true;
  stopping_ = true;
  Say("stopping at once: " + why);
  return false;
}

void Server::Run() {
  // Named for whoever looks at the process's threads (a profile, a benchmark's counters).
  pthread_setname_np(pthread_self(), "zesrv");
  // Nothing may leave this thread by an exception: a failure to start is handed to Start, one
  // while serving is logged and the loop goes on.
  try {
    threadId_ = win::GetCurrentThreadId();
    const std::vector<ServerTransport> wanted =
        options_.transports.empty() ? AvailableTransports() : options_.transports;
    // Ended after the loop, on this thread.
    std::vector<std::unique_ptr<ServerEndpoint>> endpoints;
    for (const ServerTransport transport : wanted) {
      try {
        endpoints.push_back(std::make_unique<ServerEndpoint>(
            transport, options_, stats_, log,
            ServingGate{[this] { return OwnsDataDirectory(); }, [this] { return Serving(); }}));
      } catch (const std::exception& e) {
        throw std::runtime_error(std::string(TransportName(transport)) +
                                 (transport == ServerTransport::kTcpIp
                                      ? " on " + options_.address
                                      : std::string()) +
                                 ": " + e.what());
      }
    }
    for (const auto& endpoint : endpoints) {
      running_.push_back(endpoint->Transport());
      addresses_.emplace_back(endpoint->Transport(), endpoint->Address());
    }
    address_ = AddressOn(ServerTransport::kTcpIp);
    if (address_.empty()) address_ = endpoints.front()->Address();
    started_ = true;
    ready_.Set();
    for (const auto& endpoint : endpoints) {
      Say("listening on " + endpoint->Address() + " as " + options_.name + " over " +
          TransportName(endpoint->Transport()));
    }

    // The look at the data directory's lock between connections, on the tick clock.
    t_lockCheck = [this] { OwnsDataDirectory(); };
    const win::UINT_PTR lockCheck = win::SetTimer(0, 0, options_.lockCheckMs, &LockCheckDue);
    while (!stopping_) {
      // Wakes for input and for the next timer alike: everything due is dispatched below.
      win::MsgWaitForMultipleObjects(0, nullptr, win::FALSE, win::INFINITE, win::QS_ALLINPUT);
      try {
        win::DispatchPendingMessages();
      } catch (const std::exception& e) {
        Say(std::string("serving: ") + e.what());
      }
      // A request found the directory another's (its journal changed outside): said and stopped
      // now, not at the next look at the lock.
      if (data_->GivenUp()) OwnsDataDirectory();
    }
    win::KillTimer(0, lockCheck);
    t_lockCheck = nullptr;
    while (!endpoints.empty()) endpoints.pop_back();
    if (lost_) {
      // The directory may be another server's by now: nothing more is written to it.
      if (onLostDataDirectory) onLostDataDirectory();
    } else {
      data::StopDataDirectories(log);
    }
  } catch (const std::exception& e) {
    if (!started_) {
      error_ = e.what();
      ready_.Set();
    } else {
      Say(std::string("stopped: ") + e.what());
    }
  } catch (...) {
    if (!started_) {
      error_ = "unknown failure";
      ready_.Set();
    }
  }
}

}  // namespace zesrv
