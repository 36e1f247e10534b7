// A small ZovadEzare server over the single-user transport, for tests: the server role of the
// protocol, the login, and requests and replies in packets of up to 65536 bytes with
// acknowledgements. Every request is echoed, except:
//   kHangUpRequest   the server hangs the connection up
//   kDieRequest      the server process is killed on the spot (SIGKILL)
// The login reply carries the keep-alive settings given at construction.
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
#include "zeclient/transport/packet.h"
#include "zeclient/transport/single_user_protocol.h"

namespace ze::testing {

constexpr uint32_t kSingleUserHangUpRequest = 0x8FD;
constexpr uint32_t kSingleUserDieRequest = 0x8FE;
constexpr uint32_t kSingleUserServerSeed = 0x2345678;

struct KeepAliveTimes {
  uint32_t interval = 5000;
  uint32_t sweep = 2500;
  uint32_t maxUnanswered = 5;
};

class SingleUserTestServer {
 public:
  explicit SingleUserTestServer(KeepAliveTimes times = {})
      : times_(times), protocol_(std::make_unique<TzeSingleUserProtocol>("ZESERVER", true)) {
    TzeSingleUserProtocol& p = *protocol_;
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
  }

  TzeSingleUserProtocol& Protocol() { return *protocol_; }
  int Accepted() const { return accepted_; }
  int HangUps() const { return hangUps_; }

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
    if (msgId == kSingleUserDieRequest) ::raise(SIGKILL);
    if (msgId == kSingleUserHangUpRequest) {
      protocol_->HangUp(id);
      return;
    }
    if (msgId == MsgLogin) {
      std::string reply(kLoginReplySize, '\0');
      auto* p = reinterpret_cast<uint8_t*>(reply.data());
      StoreU32(p + kLoginReplyClientId, 601);
      StoreU32(p + kLoginReplyVersion, 15600);
      StoreU32(p + kLoginReplySeed, kSingleUserServerSeed);
      StoreU32(p + kLoginReplyKeepAlive, times_.interval);
      StoreU32(p + kLoginReplySweep, times_.sweep);
      StoreU32(p + kLoginReplyMaxUnanswered, times_.maxUnanswered);
      Reply(id, MsgLogin, reply);
      protocol_->SetSeed(LoginSeed(kSingleUserServerSeed, false, ""));
      return;
    }
    Reply(id, msgId, msgId == MsgLoginCheck || msgId == MsgLogout ? std::string() : data);
  }

  // Cuts the reply into packets; each one after the first waits for the client's acknowledgement.
  void Reply(uint32_t id, uint32_t msgId, const std::string& data) {
    const size_t room = static_cast<size_t>(kSingleUserMaxMsgSize) - kPacketHeaderSize;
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

  KeepAliveTimes times_;
  std::unique_ptr<TzeSingleUserProtocol> protocol_;
  std::map<uint32_t, Partial> partial_;
  std::map<uint32_t, std::deque<std::vector<uint8_t>>> pending_;
  int accepted_ = 0;
  int hangUps_ = 0;
};

}  // namespace ze::testing
