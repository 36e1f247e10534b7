// A small ZovadEzare server over the NetBIOS transport, for tests: its name on every adapter, a
// listen for anyone, directed answers to discovery, the login, and requests and replies in
// 4096-byte packets with acknowledgements. Every request is echoed, except:
//   kHangUpRequest   the server hangs the connection up
//   kDieRequest      the server process is killed on the spot (SIGKILL)
// The stand-in server can hook the same pieces (Answer, the discovery answer) into its own core.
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
#include "zeclient/transport/netbios_protocol.h"
#include "zeclient/transport/packet.h"

namespace ze::testing {

constexpr uint32_t kHangUpRequest = 0x8FD;
constexpr uint32_t kDieRequest = 0x8FE;
constexpr uint32_t kTestServerSeed = 0x1234567;

class NetBIOSTestServer {
 public:
  explicit NetBIOSTestServer(const std::string& name)
      : protocol_(std::make_unique<TzeNetBIOSProtocol>(name, /*isServer=*/true)) {
    TzeNetBIOSProtocol& p = *protocol_;
    p.OnReceiveMsg = [this](TzeBaseCommsProtocol&, uint32_t id, uint8_t* m, size_t n) {
      Take(id, m, n);
      return true;
    };
    p.OnHangUp = [this](TzeBaseCommsProtocol&, uint32_t id) {
      partial_.erase(id);
      pending_.erase(id);
    };
    p.OnReceiveDatagram = [](TzeBaseCommsProtocol& sender, const std::string& from,
                             const uint8_t* data, size_t length) {
      if (!IsFindServers(data, length)) return;
      const std::vector<uint8_t> answer =
          MakeServerAnswer(sender.GetLocalName(), sender.GetNetName());
      sender.SendDatagram(from, answer.data(), answer.size());
    };
    p.Startup();
    p.Listen();
    p.StartReceiveDatagrams();
  }

  TzeNetBIOSProtocol& Protocol() { return *protocol_; }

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
      uint8_t ack[kPacketHeaderSize];
      WritePacketHeader(MakeAckHeader(h.clientId), ack);
      protocol_->SendMsg(id, ack, sizeof ack);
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
      std::string reply(kLoginReplySize, '\0');
      auto* p = reinterpret_cast<uint8_t*>(reply.data());
      StoreU32(p + kLoginReplyClientId, 501);
      StoreU32(p + kLoginReplyVersion, 15600);
      StoreU32(p + kLoginReplySeed, kTestServerSeed);
      StoreU32(p + kLoginReplyKeepAlive, 5000);
      StoreU32(p + kLoginReplySweep, 2500);
      StoreU32(p + kLoginReplyMaxUnanswered, 5);
      Reply(id, MsgLogin, reply);
      protocol_->SetSeed(LoginSeed(kTestServerSeed, false, ""));
      return;
    }
    Reply(id, msgId, msgId == MsgLoginCheck || msgId == MsgLogout ? std::string() : data);
  }

  // Cuts the reply into packets; each one after the first waits for the client's acknowledgement.
  void Reply(uint32_t id, uint32_t msgId, const std::string& data) {
    const size_t room = kNetBIOSMaxMsgSize - kPacketHeaderSize;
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
    SendNext(id);
  }

  void SendNext(uint32_t id) {
    auto it = pending_.find(id);
    if (it == pending_.end() || it->second.empty()) return;
    const std::vector<uint8_t> packet = std::move(it->second.front());
    it->second.pop_front();
    protocol_->SendMsg(id, packet.data(), packet.size());
  }

  std::unique_ptr<TzeNetBIOSProtocol> protocol_;
  std::map<uint32_t, Partial> partial_;
  std::map<uint32_t, std::deque<std::vector<uint8_t>>> pending_;
};

}  // namespace ze::testing
