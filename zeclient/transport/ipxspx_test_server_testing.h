// For the IPX/SPX tests: a configuration directory whose platform.ini puts this process on an IPX
// node (and, when asked, on a TCP/IP loopback address too), and a small server over any Winsock
// protocol in server role: discovery answers, the login, and every other request echoed in one
// packet.
#pragma once

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/test_support.h"
#include "zeclient/base/le_bytes.h"
#include "zeclient/transport/client_comms_engine.h"
#include "zeclient/transport/discovery.h"
#include "zeclient/transport/packet.h"

namespace ze::testing {

class IpxConfig {
 public:
  IpxConfig() = default;
  // Moves this process to another node: protocols made from now on stand on it.
  void SetNode(const std::string& node, const std::string& tcpAddress = "") {
    std::ofstream ini(config_.path() / "platform.ini", std::ios::trunc);
    ini << "[IPX]\nNode=" << node << "\n";
    if (!tcpAddress.empty()) {
      ini << "[TCP/IP]\nLocalAddress=" << tcpAddress << "\nDiscoveryBroadcast=" << tcpAddress
          << "\n";
    }
  }

 private:
  testing_support::ScopedConfigDir config_;
};

class EchoServer {
 public:
  explicit EchoServer(std::unique_ptr<TzeBaseCommsProtocol> protocol)
      : protocol_(std::move(protocol)) {
    TzeBaseCommsProtocol& p = *protocol_;
    p.OnReceiveMsg = [this](TzeBaseCommsProtocol&, uint32_t id, uint8_t* m, size_t n) {
      if (n >= kPacketHeaderSize) Answer(id, ReadPacketHeader(m), m + kPacketHeaderSize,
                                         n - kPacketHeaderSize);
      return true;
    };
    p.OnReceiveDatagram = [this](TzeBaseCommsProtocol& sender, const std::string& from,
                                 const uint8_t* data, size_t length) {
      if (!IsFindServers(data, length)) return;
      ++discoveries;
      const std::vector<uint8_t> answer =
          MakeServerAnswer(sender.GetLocalName(), sender.GetNetName());
      sender.SendDatagram(from, answer.data(), answer.size());
    };
    p.Startup();
    p.Listen();
    p.StartReceiveDatagrams();
  }

  TzeBaseCommsProtocol& Protocol() { return *protocol_; }
  int discoveries = 0;
  int logins = 0;

 private:
  void Answer(uint32_t id, const TzePacketHeader& request, const uint8_t* data, size_t length) {
    std::string body(reinterpret_cast<const char*>(data), length);
    if (request.msgId == MsgLogin) {
      ++logins;
      body.assign(kLoginReplySize, '\0');
      auto* p = reinterpret_cast<uint8_t*>(body.data());
      StoreU32(p + kLoginReplyClientId, 601);
      StoreU32(p + kLoginReplyVersion, 15600);
      StoreU32(p + kLoginReplySeed, kSeed);
      StoreU32(p + kLoginReplyKeepAlive, 5000);
      StoreU32(p + kLoginReplySweep, 2500);
      StoreU32(p + kLoginReplyMaxUnanswered, 5);
    } else if (request.msgId == MsgLoginCheck || request.msgId == MsgLogout) {
      body.clear();
    }
    std::vector<uint8_t> packet(kPacketHeaderSize + body.size());
    TzePacketHeader h;
    h.msgId = request.msgId;
    h.packetLength = static_cast<uint32_t>(packet.size());
    h.totalLength = static_cast<uint32_t>(body.size());
    h.firstPacket = true;
    h.lastPacket = true;
    WritePacketHeader(h, packet.data());
    if (!body.empty()) std::memcpy(packet.data() + kPacketHeaderSize, body.data(), body.size());
    protocol_->SendMsg(id, packet.data(), packet.size());
    if (request.msgId == MsgLogin) protocol_->SetSeed(LoginSeed(kSeed, false, ""));
  }

  static constexpr uint32_t kSeed = 0x2468ACE;
  std::unique_ptr<TzeBaseCommsProtocol> protocol_;
};

}  // namespace ze::testing
