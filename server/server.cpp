#include "server/server.h"

#include <stdexcept>

#include "platform/messages/messages.h"
#include "server/protocol_link.h"
#include "server/server_tcp_protocol.h"
#include "zeclient/transport/discovery.h"
#include "zeclient/transport/keep_alive.h"
#include "zeclient/transport/server_name.h"
#include "zeclient/transport/winsock_access.h"

namespace zesrv {

Server::Server(ServerOptions options) : options_(std::move(options)) {}

Server::~Server() { Stop(); }

std::string Server::ServerText() const { return ze::JoinServerName(options_.name, address_); }

void Server::Say(const std::string& line) {
  if (log) log(line);
}

void Server::Start() {
  if (Running()) return;
  stopping_ = false;
  started_ = false;
  error_.clear();
  ready_.Reset();
  ze::SetKeepAliveSettings(options_.keepAliveInterval, options_.keepAliveSweepPeriod,
                           options_.keepAliveMaxUnanswered);
  win::SetMultiThread();
  thread_ = std::thread([this] { Run(); });
  ready_.Wait(win::INFINITE);
  if (!started_) {
    thread_.join();
    throw std::runtime_error("the server cannot start on " + options_.address + ": " + error_);
  }
}

void Server::Stop() {
  if (!thread_.joinable()) return;
  stopping_ = true;
  // Wakes the loop, which then sees the flag.
  win::PostThreadMessage(threadId_, win::WM_NULL, 0, 0);
  thread_.join();
}

void Server::Run() {
  // Nothing may leave this thread by an exception: a failure to start is handed to Start, one
  // while serving is logged and the loop goes on.
  try {
    threadId_ = win::GetCurrentThreadId();
    uint32_t address = 0;
    if (!ze::LoadWinsock()) throw std::runtime_error("no sockets");
    if (!ze::TextToInAddr(options_.address, address))
      throw std::runtime_error("\"" + options_.address + "\" is not an IPv4 address");

    ServerTcpProtocol protocol(options_.name, address);
    ProtocolLink link(protocol);
    WireCore core(options_, link, stats_);
    core.log = log;
    // The core goes before the protocol, however this scope ends: no event may reach it then.
    struct Unhook {
      ze::TzeBaseCommsProtocol& p;
      ~Unhook() {
        p.OnNewConnection = nullptr;
        p.OnHangUp = nullptr;
        p.OnReceiveMsg = nullptr;
        p.OnReceiveDatagram = nullptr;
      }
    } unhook{protocol};

    protocol.OnNewConnection = [this, &core, &protocol](ze::TzeBaseCommsProtocol&, uint32_t id) {
      try {
        protocol.SendWithoutDelay(id);
      } catch (const std::exception& e) {
        Say(std::string("connection ") + std::to_string(id) + ": " + e.what());
      }
      core.Connected(id);
    };
    protocol.OnHangUp = [&core](ze::TzeBaseCommsProtocol&, uint32_t id) { core.Disconnected(id); };
    protocol.OnReceiveMsg = [&core](ze::TzeBaseCommsProtocol&, uint32_t id, uint8_t* data,
                                    size_t length) {
      core.Received(id, std::span<uint8_t>(data, length));
      return true;
    };
    protocol.OnReceiveDatagram = [this](ze::TzeBaseCommsProtocol& p, const std::string& sender,
                                        const uint8_t* data, size_t length) {
      if (!ze::IsFindServers(data, length)) return;
      // The answer goes back to the sender alone, with an address it can call.
      const std::vector<uint8_t> answer = ze::MakeServerAnswer(options_.name, p.GetNetName());
      try {
        p.SendDatagram(sender, answer.data(), answer.size());
      } catch (const std::exception& e) {
        Say("discovery answer to " + sender + " failed: " + e.what());
      }
    };

    protocol.Startup();
    protocol.Listen();
    protocol.StartReceiveDatagrams();
    address_ = protocol.GetNetName();
    started_ = true;
    ready_.Set();
    Say("listening on " + address_ + " as " + options_.name);

    while (!stopping_) {
      win::MsgWaitForMultipleObjects(0, nullptr, win::FALSE, win::QueueTimeoutMs(),
                                     win::QS_ALLINPUT);
      try {
        win::DispatchPendingMessages();
      } catch (const std::exception& e) {
        Say(std::string("serving: ") + e.what());
      }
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
