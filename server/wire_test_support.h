// For tests and the fuzz target: a link that records what the wire core sends, and the client's
// end of a session driven packet by packet against a WireCore, its replies put together by the
// client's own reply queue.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "server/reply_packets.h"
#include "server/wire_core.h"
#include "zeclient/base/elf_hash.h"
#include "zeclient/base/le_bytes.h"
#include "zeclient/base/short_str.h"
#include "zeclient/transport/client_comms_engine.h"
#include "zeclient/transport/data_message_queue.h"
#include "zeclient/transport/packet.h"
#include "zeclient/transport/scramble.h"

namespace zesrv::testing {

class RecordingLink : public WireLink {
 public:
  struct Sent {
    uint32_t connection;
    std::vector<uint8_t> bytes;
  };

  void Send(uint32_t connection, const uint8_t* data, size_t length) override {
    sent.push_back({connection, std::vector<uint8_t>(data, data + length)});
    // A transport that delivers while a send is under way (the single-user one) runs the peer
    // here, inside the send.
    if (duringSend) duringSend(connection);
  }
  void HangUp(uint32_t connection) override {
    hungUp.push_back(connection);
    // As the transport does: the hang-up comes back as an event.
    if (core) core->Disconnected(connection);
  }
  bool NeedsAck() const override { return needsAck; }
  size_t MaxMsgSize() const override { return maxMsgSize; }
  void StopKeepAlives() override { keepAlivesStopped = true; }

  // The oldest message sent to `connection`, taken off the record.
  std::optional<std::vector<uint8_t>> TakeFor(uint32_t connection) {
    for (auto it = sent.begin(); it != sent.end(); ++it) {
      if (it->connection != connection) continue;
      std::vector<uint8_t> bytes = std::move(it->bytes);
      sent.erase(it);
      return bytes;
    }
    return std::nullopt;
  }

  std::deque<Sent> sent;
  std::vector<uint32_t> hungUp;
  bool needsAck = false;
  size_t maxMsgSize = 24576;
  bool keepAlivesStopped = false;
  WireCore* core = nullptr;
  std::function<void(uint32_t connection)> duringSend;
};

struct ClientReply {
  uint32_t msgId = 0;
  uint16_t errorCode = 0;
  bool isStream = false;
  std::vector<uint8_t> data;
};

class WireClient {
 public:
  WireClient(WireCore& core, RecordingLink& link, uint32_t connection)
      : core_(core), link_(link), connection_(connection) {}

  // Sends one request in packets of at most packetSize bytes. On a transport that needs
  // acknowledgements every packet but the last waits for one; false when none came.
  bool Send(uint32_t msgId, std::span<const uint8_t> data, bool isStream = false,
            size_t packetSize = 24576) {
    std::vector<OutgoingPacket> packets =
        CutIntoPackets(msgId, clientId, 0, isStream, data, packetSize);
    for (OutgoingPacket& packet : packets) {
      ze::StoreU16(packet.bytes.data() + 18, ze::kRequestTimeoutMs);
      SendRaw(packet.bytes);
      if (!packet.last && link_.needsAck) {
        std::optional<std::vector<uint8_t>> ack = link_.TakeFor(connection_);
        if (!ack) return false;
        ze::ScrambleMessage(table, ack->data(), ack->size());
        if (ack->size() != ze::kPacketHeaderSize || ze::LoadU32(ack->data()) != ze::MsgPacketAck)
          return false;
        ++acksReceived;
      }
    }
    return true;
  }

  // Scrambles a whole packet with the client's table and hands it to the server.
  void SendRaw(std::vector<uint8_t> packet) {
    ze::ScrambleMessage(table, packet.data(), packet.size());
    core_.Received(connection_, packet);
  }

  // Takes every packet the server sent this connection into the reply queue, acknowledging
  // non-final ones as the client engine does on a transport that needs it.
  void Collect() {
    while (std::optional<std::vector<uint8_t>> packet = link_.TakeFor(connection_)) {
      ++packetsReceived;
      ze::ScrambleMessage(table, packet->data(), packet->size());
      if (packet->size() < ze::kPacketHeaderSize) continue;
      const ze::TzePacketHeader h = ze::ReadPacketHeader(packet->data());
      const uint8_t* data = packet->data() + ze::kPacketHeaderSize;
      const auto n = static_cast<uint32_t>(packet->size() - ze::kPacketHeaderSize);
      if (h.firstPacket)
        queue_.Append(h.msgId, connection_, h.isStream, n, h.totalLength, data, h.errorCode);
      else
        queue_.AddData(h.msgId, connection_, n, data);
      if (!h.lastPacket && link_.needsAck) {
        std::vector<uint8_t> ack(ze::kPacketHeaderSize);
        ze::WritePacketHeader(ze::MakeAckHeader(clientId), ack.data());
        SendRaw(ack);
      }
    }
  }

  // The next whole reply, batches expanded.
  std::optional<ClientReply> Take() {
    Collect();
    const ze::TzeQueuedMessage* m = queue_.Peek();
    if (!m) return std::nullopt;
    ClientReply reply;
    reply.msgId = m->msgId;
    reply.errorCode = m->errorCode;
    reply.isStream = m->isStream;
    const uint8_t* bytes = m->stream ? m->stream->Memory() : m->block;
    if (bytes) reply.data.assign(bytes, bytes + m->totalLength);
    queue_.RemoveHead();
    return reply;
  }

  // A request and its reply (nothing when no reply came).
  std::optional<ClientReply> Request(uint32_t msgId, std::span<const uint8_t> data = {},
                                     bool isStream = false, size_t packetSize = 24576) {
    if (!Send(msgId, data, isStream, packetSize)) return std::nullopt;
    return Take();
  }

  struct LoginOutcome {
    std::optional<ClientReply> login;  // the reply to message 11
    std::optional<ClientReply> check;  // the reply to message 9, when it was sent
  };

  // The client engine's login: message 11, the seed (mixed with the password when the reply
  // asks), then message 9 scrambled.
  LoginOutcome Login(const std::string& user, const std::string& password,
                     const std::string& clientName = "TESTCLIENT") {
    LoginOutcome outcome;
    std::vector<uint8_t> request(ze::kLoginRequestSize, 0);
    ze::PutShortStr(request, ze::kLoginClientNameOffset, ze::kLoginNameWidth, clientName);
    ze::PutShortStr(request, ze::kLoginUserNameOffset, ze::kLoginNameWidth, user);
    outcome.login = Request(ze::MsgLogin, request);
    if (!outcome.login || outcome.login->errorCode != 0 ||
        outcome.login->data.size() < ze::kLoginReplySize)
      return outcome;
    const uint8_t* r = outcome.login->data.data();
    clientId = ze::LoadU32(r + ze::kLoginReplyClientId);
    const uint32_t seed = ze::LoginSeed(ze::LoadU32(r + ze::kLoginReplySeed),
                                        r[ze::kLoginReplyPasswordMix] != 0, password);
    ze::BuildScrambleTable(static_cast<int32_t>(ze::EffectiveSeed(seed)), table);
    outcome.check = Request(ze::MsgLoginCheck);
    return outcome;
  }

  uint32_t Connection() const { return connection_; }

  ze::TzeScrambleTable table{};
  uint32_t clientId = 0;
  int acksReceived = 0;
  int packetsReceived = 0;

 private:
  WireCore& core_;
  RecordingLink& link_;
  uint32_t connection_;
  ze::TzeDataMessageQueue queue_;
};

}  // namespace zesrv::testing
