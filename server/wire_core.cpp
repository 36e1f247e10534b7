#include "server/wire_core.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

#include "server/data/data_requests.h"
#include "server/test_requests.h"
#include "zeclient/base/le_bytes.h"
#include "zeclient/base/result_codes.h"
#include "zeclient/base/short_str.h"
#include "zeclient/transport/client_comms_engine.h"
#include "zeclient/transport/scramble.h"

namespace zesrv {
namespace {

// Names come from the client: control characters are shown as '?' so that a name cannot forge
// log lines.
std::string Quoted(const std::string& text) {
  std::string shown = text;
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return "\"" + shown + "\"";
}

}  // namespace

WireCore::WireCore(const ServerOptions& options, WireLink& link, WireStats& stats)
    : options_(options), link_(link), random_(std::random_device{}()), stats_(stats) {}

WireCore::~WireCore() { data::ForgetLaterReplies(this); }

void WireCore::Say(const std::string& line) {
  if (log) log(line);
}

Session& WireCore::SessionOf(uint32_t connection) {
  auto& slot = sessions_[connection];
  if (!slot) slot = std::make_unique<Session>(connection);
  return *slot;
}

const Session* WireCore::FindSession(uint32_t connection) const {
  const auto it = sessions_.find(connection);
  return it == sessions_.end() ? nullptr : it->second.get();
}

void WireCore::Connected(uint32_t connection) { SessionOf(connection); }

void WireCore::Disconnected(uint32_t connection) {
  const auto it = sessions_.find(connection);
  if (it == sessions_.end()) return;
  // A hang-up that arrives while this session's packet is being handled (a transport that
  // delivers while a send is under way) must not free the session under the code handling it.
  if (handling_ > 0) {
    it->second->gone = true;
    retired_.push_back(std::move(it->second));
  }
  sessions_.erase(it);
}

void WireCore::Received(uint32_t connection, std::span<uint8_t> message) {
  // A silent server has stopped serving anyone; it only goes on taking bytes off the wire.
  if (silent_) return;
  struct Handling {
    WireCore& core;
    explicit Handling(WireCore& c) : core(c) { ++core.handling_; }
    ~Handling() {
      if (--core.handling_ == 0) core.retired_.clear();
    }
  } handling(*this);
  try {
    if (message.size() < ze::kPacketHeaderSize) {
      Say("connection " + std::to_string(connection) + ": a message of " +
          std::to_string(message.size()) + " bytes is no packet; dropped");
      return;
    }
    HandlePacket(SessionOf(connection), message);
  } catch (const std::exception& e) {
    // A send that failed has hung the connection up already; the session is gone with it.
    Say("connection " + std::to_string(connection) + ": " + e.what());
  }
}

void WireCore::HandlePacket(Session& session, std::span<uint8_t> packet) {
  // Until the login the table is all zero and this changes nothing.
  ze::ScrambleMessage(session.table, packet.data(), packet.size());
  const ze::TzePacketHeader header = ze::ReadPacketHeader(packet.data());
  if (header.packetLength != packet.size()) {
    HangUp(session, "a packet whose length field disagrees with its size");
    return;
  }
  if (session.state == SessionState::kAwaitingCheck) {
    HandleLoginCheck(session, header);
    return;
  }
  if (header.msgId == ze::MsgPacketAck) {
    if (session.awaitingAck) {
      session.awaitingAck = false;
      Flush(session);
    }
    return;
  }

  const auto data = std::span<const uint8_t>(packet).subspan(ze::kPacketHeaderSize);
  // Until the login passes only a login request is kept, and only a login's worth of it.
  size_t keepAtMost = kMaxRequestLength;
  if (session.state != SessionState::kReady)
    keepAtMost = session.state == SessionState::kAwaitingLogin && header.msgId == ze::MsgLogin
                     ? kMaxLoginRequestLength
                     : 0;
  const RequestAssembler::Outcome outcome = session.incoming.Add(header, data, keepAtMost);
  // The client waits for an acknowledgement after every packet but the last of its request: a
  // message 5 where the transport asks for one, else (a stream) the transport's own, sent at once.
  // The packet is taken first: on a transport that delivers while a send is under way, the next
  // packet may arrive before the send of the acknowledgement has returned.
  if (!header.lastPacket) {
    if (link_.NeedsAck()) {
      SendAck(session);
      if (session.gone) return;
    } else {
      link_.AcknowledgeNow(session.connection);
    }
  }
  switch (outcome) {
    case RequestAssembler::Outcome::kIncomplete:
      return;
    case RequestAssembler::Outcome::kDropped:
      Say(PeerOf(session) + ": a packet of message " + std::to_string(header.msgId) +
          " that belongs to no request; dropped");
      return;
    case RequestAssembler::Outcome::kComplete:
      Dispatch(session, session.incoming.Request());
      return;
  }
}

void WireCore::HandleLoginCheck(Session& session, const ze::TzePacketHeader& header) {
  // Only a client that built the same key table reads back its own header: a wrong password
  // mixed into the seed turns every field below into noise.
  const bool readable = header.msgId == ze::MsgLoginCheck &&
                        header.packetLength == ze::kPacketHeaderSize &&
                        header.totalLength == 0 && header.clientId == session.clientId &&
                        header.errorCode == 0 && header.firstPacket && header.lastPacket &&
                        !header.isStream;
  if (!readable) {
    ++stats_.failedChecks;
    HangUp(session, "user " + Quoted(session.userName) + ": login check unreadable (wrong password)");
    return;
  }
  session.state = SessionState::kReady;
  ++stats_.logins;
  Say("user " + Quoted(session.userName) + " logged in from " + Quoted(session.clientName) +
      " as client " + std::to_string(session.clientId));
  SendMessage(session, ze::MsgLoginCheck, ze::kResultOk, {}, false);
  if (options_.silentAfterLogin) {
    silent_ = true;
    link_.StopKeepAlives();
    Say("silent from now on");
  }
}

void WireCore::Dispatch(Session& session, AssembledRequest& request) {
  const bool served = session.state == SessionState::kReady ||
                      (session.state == SessionState::kAwaitingLogin &&
                       request.msgId == ze::MsgLogin);
  if (!served) {
    // Refused at its first packet: nothing of it was kept.
    Reply(session, request.msgId,
          request.msgId == ze::MsgLogout ? ze::kResultOk : ze::kResultInvalidUserPassword);
    return;
  }
  if (request.tooLarge) {
    Reply(session, request.msgId, ze::kResultNoMemory);
    return;
  }
  if (request.cutShort) {
    Reply(session, request.msgId, ze::kResultInvalidParameter);
    return;
  }
  if (session.state == SessionState::kAwaitingLogin)
    HandleLogin(session, request);
  else
    AnswerReady(session, request);
}

void WireCore::HandleLogin(Session& session, const AssembledRequest& request) {
  const std::span<const uint8_t> in(request.data);
  if (in.size() < ze::kLoginRequestSize) {
    ++stats_.refusedLogins;
    Reply(session, ze::MsgLogin, ze::kResultInvalidParameter);
    return;
  }
  const std::string clientName =
      ze::GetShortStr(in, ze::kLoginClientNameOffset, ze::kLoginNameWidth);
  const std::string userName = ze::GetShortStr(in, ze::kLoginUserNameOffset, ze::kLoginNameWidth);
  const std::optional<uint32_t> passwordHash = options_.users.Find(userName);
  if (options_.refuseLogin || !passwordHash) {
    ++stats_.refusedLogins;
    Say("login of user " + Quoted(userName) + " from " + Quoted(clientName) + " refused");
    Reply(session, ze::MsgLogin, ze::kResultInvalidUserPassword);
    return;
  }

  session.clientId = NewClientId();
  session.clientName = clientName;
  session.userName = userName;
  const uint32_t seed = NewSeed(*passwordHash);

  std::array<uint8_t, ze::kLoginReplySize> reply{};
  ze::StoreU32(&reply[ze::kLoginReplyClientId], session.clientId);
  ze::StoreU32(&reply[ze::kLoginReplyVersion], options_.version);
  ze::StoreU32(&reply[ze::kLoginReplySeed], seed);
  ze::StoreI32(&reply[ze::kLoginReplyKeepAlive], options_.keepAliveInterval);
  ze::StoreI32(&reply[ze::kLoginReplySweep], options_.keepAliveSweepPeriod);
  ze::StoreI32(&reply[ze::kLoginReplyMaxUnanswered], options_.keepAliveMaxUnanswered);
  reply[ze::kLoginReplyPasswordMix] = options_.passwordMix ? 1 : 0;

  // Both ends now build the table from the same seed; everything after the reply is scrambled
  // (the reply itself, message 11, never is). Set before the reply leaves: on a transport that
  // delivers while a send is under way, the login check may arrive before the send returns.
  const uint32_t sessionSeed = options_.passwordMix ? seed ^ *passwordHash : seed;
  ze::BuildScrambleTable(static_cast<int32_t>(sessionSeed), session.table);
  session.state = SessionState::kAwaitingCheck;
  SendMessage(session, ze::MsgLogin, ze::kResultOk, reply, false);
}

uint32_t WireCore::NewSeed(uint32_t passwordHash) {
  for (;;) {
    const uint32_t seed = static_cast<uint32_t>(random_());
    const uint32_t mixed = options_.passwordMix ? seed ^ passwordHash : seed;
    if (mixed != 0) return seed;
  }
}

void WireCore::AnswerReady(Session& session, const AssembledRequest& request) {
  ++stats_.requests;
  switch (request.msgId) {
    case ze::MsgLoginCheck:
      Reply(session, request.msgId, ze::kResultOk);
      return;
    case ze::MsgLogout:
      Reply(session, request.msgId, ze::kResultOk);
      session.state = SessionState::kLoggedOut;
      ++stats_.logouts;
      Say("user " + Quoted(session.userName) + " logged out");
      return;
    case ze::MsgLogin:
      // A connection logs in once.
      Reply(session, request.msgId, ze::kResultInvalidUserPassword);
      return;
    default:
      break;
  }
  if (std::optional<data::DataReply> answer = data::AnswerDataRequest(
          session.data, request.msgId, request.data, log,
          data::Asker{this, session.connection, session.clientId})) {
    // A request that waits for a large table to be read is answered by AnswerLater.
    if (!answer->deferred)
      Reply(session, request.msgId, answer->errorCode, answer->data, answer->isStream);
    return;
  }
  if (options_.testRequests) {
    if (std::optional<TestReply> answer = AnswerTestRequest(request, options_.testReplyLimit)) {
      if (answer->isBatch)
        SendMessage(session, ze::MsgBatch, ze::kResultOk, answer->data, false);
      else
        Reply(session, answer->msgId, answer->errorCode, answer->data, answer->isStream);
      return;
    }
  }
  Reply(session, request.msgId, ze::kResultNotSupported);
}

void WireCore::AnswerLater(uint32_t connection, uint32_t clientId, uint32_t msgId,
                           const data::DataReply& reply) {
  ++handling_;
  const auto it = sessions_.find(connection);
  if (!silent_ && it != sessions_.end() && it->second->clientId == clientId &&
      it->second->state == SessionState::kReady)
    Reply(*it->second, msgId, reply.errorCode, reply.data, reply.isStream);
  if (--handling_ == 0) retired_.clear();
}

void WireCore::Reply(Session& session, uint32_t msgId, uint16_t errorCode,
                     std::span<const uint8_t> data, bool isStream) {
  if (options_.batchReplies && session.state == SessionState::kReady) {
    const BatchItem item{msgId, errorCode, isStream, data};
    const std::vector<uint8_t> batch = BuildBatch(std::span<const BatchItem>(&item, 1));
    SendMessage(session, ze::MsgBatch, ze::kResultOk, batch, false);
    return;
  }
  SendMessage(session, msgId, errorCode, data, isStream);
}

size_t WireCore::PacketSize() const {
  size_t packetSize = link_.MaxMsgSize();
  if (options_.packetSize > ze::kPacketHeaderSize)
    packetSize = std::min<size_t>(packetSize, options_.packetSize);
  return packetSize;
}

size_t WireCore::BuildPacket(ze::TzePacketHeader header, std::span<const uint8_t> data,
                             size_t offset, size_t count, const ze::TzeScrambleTable& table) {
  const size_t size = ze::kPacketHeaderSize + count;
  if (packet_.size() < size) packet_.resize(size);
  header.packetLength = static_cast<uint32_t>(size);
  header.firstPacket = offset == 0;
  header.lastPacket = offset + count == data.size();
  ze::WritePacketHeader(header, packet_.data());
  // The header scrambled in place, the data scrambled as it is copied behind it: one pass.
  ze::ScrambleMessage(table, packet_.data(), ze::kPacketHeaderSize);
  ze::ScrambleMessagePart(table, header.msgId, ze::kPacketHeaderSize, data.data() + offset, count,
                          packet_.data() + ze::kPacketHeaderSize);
  return size;
}

void WireCore::SendMessage(Session& session, uint32_t msgId, uint16_t errorCode,
                           std::span<const uint8_t> data, bool isStream) {
  if (data.size() > UINT32_MAX) throw std::length_error("reply too long for one message");
  ze::TzePacketHeader header;
  header.msgId = msgId;
  header.totalLength = static_cast<uint32_t>(data.size());
  header.clientId = session.clientId;
  header.errorCode = errorCode;
  header.timeout = 0;
  header.isStream = isStream;
  const size_t room = PacketSize() - ze::kPacketHeaderSize;
  const bool needsAck = link_.NeedsAck();

  if (!session.outgoing.empty() || session.awaitingAck) {
    // Behind what waits, scrambled when its turn comes with the key of this moment.
    session.outgoing.push_back(OutgoingMessage{header, {data.begin(), data.end()}, 0,
                                               session.table});
    Flush(session);
    return;
  }
  // Nothing waits: the packets go out of one reused buffer, with no copy kept of the data.
  size_t offset = 0;
  do {
    const size_t n = std::min(room, data.size() - offset);
    const size_t size = BuildPacket(header, data, offset, n, session.table);
    offset += n;
    if (offset < data.size() && needsAck) {
      // The rest waits for the acknowledgement, which may come back while this send is under way:
      // it is queued (a copy: the caller's bytes are gone once this returns) before the send.
      session.awaitingAck = true;
      OutgoingMessage rest{header, {data.begin(), data.end()}, offset, session.table};
      session.outgoing.push_back(std::move(rest));
      link_.Send(session.connection, packet_.data(), size);
      return;
    }
    // A failed send raises after the transport hung up: the session is gone, nothing here may
    // touch it again.
    link_.SendPart(session.connection, packet_.data(), size, offset < data.size());
    if (session.gone) return;
  } while (offset < data.size());
}

void WireCore::SendAck(Session& session) {
  std::array<uint8_t, ze::kPacketHeaderSize> ack{};
  ze::WritePacketHeader(ze::MakeAckHeader(session.clientId), ack.data());
  ze::ScrambleMessage(session.table, ack.data(), ack.size());
  link_.Send(session.connection, ack.data(), ack.size());
}

void WireCore::Flush(Session& session) {
  const bool needsAck = link_.NeedsAck();
  const size_t room = PacketSize() - ze::kPacketHeaderSize;
  while (!session.gone && !session.outgoing.empty() && !session.awaitingAck) {
    OutgoingMessage& message = session.outgoing.front();
    const std::span<const uint8_t> data(message.data);
    const size_t n = std::min(room, data.size() - message.sent);
    const size_t size = BuildPacket(message.header, data, message.sent, n, message.table);
    message.sent += n;
    const bool last = message.sent == data.size();
    if (last) session.outgoing.pop_front();
    // Marked before the send: the acknowledgement may come back while the send is under way,
    // and then it has already sent the next packet by the time this send returns.
    if (!last && needsAck) session.awaitingAck = true;
    // A failed send raises after the transport hung up: the session is gone, nothing here may
    // touch it again.
    link_.Send(session.connection, packet_.data(), size);
  }
}

void WireCore::HangUp(Session& session, const std::string& why) {
  Say(PeerOf(session) + ": " + why + "; hung up");
  // The hang-up event removes the session.
  link_.HangUp(session.connection);
}

std::string WireCore::PeerOf(const Session& session) const {
  const std::string peer = link_.PeerText(session.connection);
  return "connection " + std::to_string(session.connection) +
         (peer.empty() ? std::string() : " from " + peer);
}

uint32_t WireCore::NewClientId() {
  uint32_t id = ++stats_.lastClientId;
  // 0 is no client: after a wrap the next id is 1.
  while (id == 0) id = ++stats_.lastClientId;
  return id;
}

}  // namespace zesrv
