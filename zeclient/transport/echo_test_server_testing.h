// A small ZovadEzare server for tests, over any transport in the server role: the login, and
// requests and replies cut into packets of the transport's size (on transports that need it, each
// packet after the first waits for the client's acknowledgement). Every request is echoed, except:
//   kHangUpRequest   the server hangs the connection up
//   kDieRequest      the server process is killed on the spot (SIGKILL)
// It can also answer discovery datagrams and start listening at once.
#pragma once

#include <signal.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zeclient/base/le_bytes.h"
#include "zeclient/transport/client_comms_engine.h"
#include "zeclient/transport/discovery.h"
#include "zeclient/transport/packet.h"

namespace ze::testing {

constexpr uint32_t kHangUpRequest = 0x8FD;
constexpr uint32_t kDieRequest = 0x8FE;

struct KeepAliveTimes {
  uint32_t interval = 5000;
  uint32_t sweep = 2500;
  uint32_t maxUnanswered = 5;
};

struct EchoServerSettings {
  uint32_t clientId = 601;
  uint32_t seed = 0x2345678;
  KeepAliveTimes times;
  bool answerDiscovery = false;  // answer "find servers" datagrams with name and address
  bool listen = false;           // Startup, Listen and receive datagrams at once
};

class TestEchoServer {
 public:
  TestEchoServer(std::unique_ptr<TzeBaseCommsProtocol> protocol, EchoServerSettings settings)
      : settings_(settings), protocol_(std::move(protocol)) {
    TzeBaseCommsProtocol& p = *protocol_;
    p.OnReceiveMsg = [this](TzeBaseCommsProtocol&, uint32_t id, uint8_t* m, size_t n) {
      Take(id, m, n);
      return true;
    };
    p.OnNewConnection = [this](TzeBaseCommsProtocol&, uint32_t) { ++accepted_; };
    p.OnHangUp = [this](TzeBaseCommsProtocol&, uint32_t id) {
      ++hangUps_;
      partial_.erase(id);
      pending_.erase(id);
    };
    if (settings_.answerDiscovery) {
      p.OnReceiveDatagram = [this](TzeBaseCommsProtocol& sender, const std::string& from,
                                   const uint8_t* data, size_t length) {
        if (!IsFindServers(data, length)) return;
        ++discoveries;
        const std::vector<uint8_t> answer =
            MakeServerAnswer(sender.GetLocalName(), sender.GetNetName());
        sender.SendDatagram(from, answer.data(), answer.size());
      };
    }
    if (settings_.listen) {
      p.Startup();
      p.Listen();
      p.StartReceiveDatagrams();
    }
  }

  TzeBaseCommsProtocol& Protocol() { return *protocol_; }
  int Accepted() const { return accepted_; }
  int HangUps() const { return hangUps_; }
  int discoveries = 0;
  int logins = 0;

 private:
  struct Partial {
    uint32_t msgId = 0;
    std::string data;
  };

  void Take(uint32_t id, const uint8_t* m, size_t n) {
    if (n < kPacketHeaderSize) return;
    const TzePacketHeader h = ReadPacketHeader(m);
    if (h.msgId == MsgPacketAck) {
      SendNext(id);
      return;
    }
    Partial& partial = partial_[id];
    if (h.firstPacket) partial = Partial{h.msgId, std::string()};
    partial.data.append(reinterpret_cast<const char*>(m) + kPacketHeaderSize,
                        n - kPacketHeaderSize);
    if (!h.lastPacket) {
      if (protocol_->NeedsAck()) {
        uint8_t ack[kPacketHeaderSize];
        WritePacketHeader(MakeAckHeader(h.clientId), ack);
        protocol_->SendMsg(id, ack, sizeof ack);
      }
      return;
    }
    const Partial request = partial;
    partial_.erase(id);
    Answer(id, request.msgId, request.data);
  }

  void Answer(uint32_t id, uint32_t msgId, const std::string& data) {
    if (msgId == kDieRequest) ::raise(SIGKILL);
    if (msgId == kHangUpRequest) {
      protocol_->HangUp(id);
      return;
    }
    if (msgId == MsgLogin) {
      ++logins;
      std::string reply(kLoginReplySize, '\0');
      auto* p = reinterpret_cast<uint8_t*>(reply.data());
      StoreU32(p + kLoginReplyClientId, settings_.clientId);
      StoreU32(p + kLoginReplyVersion, 15600);
      StoreU32(p + kLoginReplySeed, settings_.seed);
      StoreU32(p + kLoginReplyKeepAlive, settings_.times.interval);
      StoreU32(p + kLoginReplySweep, settings_.times.sweep);
      StoreU32(p + kLoginReplyMaxUnanswered, settings_.times.maxUnanswered);
      Reply(id, MsgLogin, reply);
      protocol_->SetSeed(LoginSeed(settings_.seed, false, ""));
      return;
    }
    Reply(id, msgId, msgId == MsgLoginCheck || msgId == MsgLogout ? std::string() : data);
  }

  // Cuts the reply into packets. With acknowledgements each packet after the first waits for the
  // client's; without, they all go at once.
  void Reply(uint32_t id, uint32_t msgId, const std::string& data) {
    const size_t room = static_cast<size_t>(protocol_->MaxMsgSize()) - kPacketHeaderSize;
    std::deque<std::vector<uint8_t>>& packets = pending_[id];
    size_t offset = 0;
    do {
      const size_t n = std::min(room, data.size() - offset);
      std::vector<uint8_t> packet(kPacketHeaderSize + n);
      TzePacketHeader h;
      h.msgId = msgId;
      h.packetLength = static_cast<uint32_t>(packet.size());
      h.totalLength = static_cast<uint32_t>(data.size());
      h.firstPacket = offset == 0;
      h.lastPacket = offset + n == data.size();
      WritePacketHeader(h, packet.data());
      std::memcpy(packet.data() + kPacketHeaderSize, data.data() + offset, n);
      packets.push_back(std::move(packet));
      offset += n;
    } while (offset < data.size());
    if (protocol_->NeedsAck()) {
      SendNext(id);
    } else {
      while (pending_.count(id) && !pending_[id].empty()) SendNext(id);
    }
  }

  void SendNext(uint32_t id) {
    auto it = pending_.find(id);
    if (it == pending_.end() || it->second.empty()) return;
    const std::vector<uint8_t> packet = std::move(it->second.front());
    it->second.pop_front();
    protocol_->SendMsg(id, packet.data(), packet.size());
  }

  EchoServerSettings settings_;
  std::unique_ptr<TzeBaseCommsProtocol> protocol_;
  std::map<uint32_t, Partial> partial_;
  std::map<uint32_t, std::deque<std::vector<uint8_t>>> pending_;
  int accepted_ = 0;
  int hangUps_ = 0;
};

}  // namespace ze::testing
