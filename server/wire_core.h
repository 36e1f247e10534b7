// The server's side of a session, above the transport: login, the login check, logout, reply
// packets and their acknowledgements, batch replies, and an answer to every request.
//
// The protocol object under it scrambles with a table of its own, which the server leaves all
// zero: every session has a different seed (the password's hash is mixed into it), so the wire
// core unscrambles what arrives and scrambles what leaves with the session's own table.
//
// A session, from the server's side:
//   1. message 11 (64 bytes: client name, user name): a known user gets the 25-byte reply (client
//      id, version, seed, keep-alive settings, password-mix flag); an unknown one 0x2734.
//   2. the next packet must be message 9, readable with the session's table: a client that mixed
//      in another password cannot produce it, and is hung up rather than answered, since a reply
//      it cannot read would leave it waiting. A readable one is answered with result 0.
//   3. every request gets exactly one reply carrying its message id: message 9 again 0, message 2
//      0 (the end of the session), diagnostic requests when switched on, anything else 0x3001.
// Before the login passes (and after the logout), requests other than 11 and 2 are answered
// 0x2734, and message 2 with 0. Such a request is refused at its first packet: none of its data
// is kept however long it is, and the answer goes when its last packet has come, as the client
// expects it (a client that acknowledges packets takes the first message back as the
// acknowledgement). A login request keeps at most kMaxLoginRequestLength bytes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "server/data/data_requests.h"
#include "server/server_options.h"
#include "server/session.h"
#include "server/wire_link.h"

namespace zesrv {

struct WireStats {
  std::atomic<uint32_t> logins{0};          // logins that passed their check
  std::atomic<uint32_t> refusedLogins{0};   // unknown users and refused logins
  std::atomic<uint32_t> failedChecks{0};    // message 9 unreadable: wrong password
  std::atomic<uint32_t> requests{0};        // requests answered after the login
  std::atomic<uint32_t> logouts{0};
  // The last client id given out: the cores of all transports share it, so ids are unique
  // across the server.
  std::atomic<uint32_t> lastClientId{0};
};

// Final: it is owned and deleted as itself, and its base's destructor is not virtual.
class WireCore final : public data::LaterReplies {
 public:
  using Log = std::function<void(const std::string& line)>;

  // The options, the link and the counters must outlive the core.
  WireCore(const ServerOptions& options, WireLink& link, WireStats& stats);
  ~WireCore();
  WireCore(const WireCore&) = delete;
  WireCore& operator=(const WireCore&) = delete;

  // Transport events. None of them raises: a failure ends the connection concerned.
  void Connected(uint32_t connection);
  // One whole message as the transport delivered it (still scrambled); changed in place.
  void Received(uint32_t connection, std::span<uint8_t> message);
  void Disconnected(uint32_t connection);

  // The answer to a request that waited for a table being read (data_requests.h), on this
  // core's thread: sent when its session is still the one that asked.
  void AnswerLater(uint32_t connection, uint32_t clientId, uint32_t msgId,
                   const data::DataReply& reply) override;

  size_t SessionCount() const { return sessions_.size(); }
  const Session* FindSession(uint32_t connection) const;
  const WireStats& Stats() const { return stats_; }
  bool Silent() const { return silent_; }

  Log log;

 private:
  Session& SessionOf(uint32_t connection);
  void HandlePacket(Session& session, std::span<uint8_t> packet);
  void HandleLoginCheck(Session& session, const ze::TzePacketHeader& header);
  void Dispatch(Session& session, AssembledRequest& request);
  void HandleLogin(Session& session, const AssembledRequest& request);
  void AnswerReady(Session& session, const AssembledRequest& request);

  // Sends one reply: wrapped in a batch when that switch is on and the session is logged in.
  void Reply(Session& session, uint32_t msgId, uint16_t errorCode,
             std::span<const uint8_t> data = {}, bool isStream = false);
  // Sends one message as it stands (a batch is one already).
  void SendMessage(Session& session, uint32_t msgId, uint16_t errorCode,
                   std::span<const uint8_t> data, bool isStream);
  void SendAck(Session& session);
  // Sends queued packets until one must wait for its acknowledgement.
  void Flush(Session& session);
  // The largest packet this transport (or the test switch) allows.
  size_t PacketSize() const;
  // Builds the next packet of a message into packet_, scrambled with `table`: `count` data bytes
  // from `data` at `offset`. Returns its size.
  size_t BuildPacket(ze::TzePacketHeader header, std::span<const uint8_t> data, size_t offset,
                     size_t count, const ze::TzeScrambleTable& table);
  // Logs why, with the peer's address, and ends the connection.
  void HangUp(Session& session, const std::string& why);
  // "connection N from ADDRESS", for log lines.
  std::string PeerOf(const Session& session) const;
  uint32_t NewClientId();
  // A seed whose mix with the password hash is not 0 (a client takes 0 as "use the tick count").
  uint32_t NewSeed(uint32_t passwordHash);
  void Say(const std::string& line);

  const ServerOptions& options_;
  WireLink& link_;
  std::map<uint32_t, std::unique_ptr<Session>> sessions_;
  std::mt19937 random_;
  bool silent_ = false;
  WireStats& stats_;
  // Packets being handled (a transport may deliver more while a send is under way), and the
  // sessions hung up meanwhile, kept until the outermost handling ends.
  int handling_ = 0;
  std::vector<std::unique_ptr<Session>> retired_;
  // The packet being sent, reused for every packet of every session (the transport copies or sends
  // it before its send returns).
  std::vector<uint8_t> packet_;
};

}  // namespace zesrv
