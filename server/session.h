// One client connection as the server sees it: where its login stands, the key table its traffic
// is scrambled with, the request arriving and the reply packets still to go.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "server/reply_packets.h"
#include "server/request_assembler.h"
#include "zeclient/transport/scramble.h"

namespace zesrv {

enum class SessionState {
  kAwaitingLogin,  // nothing yet, or a login was refused: only message 11 is served
  kAwaitingCheck,  // the login reply went out; the next packet must be a readable message 9
  kReady,          // logged in
  kLoggedOut,      // message 2 came; the client hangs up next
};

// A reply on its way out: its header (every packet repeats it but for the length and the
// first/last flags), the data still to go, and the key of the moment it was given (a login changes
// the key while the reply before it may still wait).
struct OutgoingMessage {
  ze::TzePacketHeader header;
  std::vector<uint8_t> data;
  size_t sent = 0;  // data bytes already in packets
  ze::TzeScrambleTable table{};
};

// Largest request a session keeps; a longer one is answered with an error and not stored.
inline constexpr size_t kMaxRequestLength = 64u * 1024 * 1024;
// Largest login request kept before the login has passed (the request itself is 64 bytes).
inline constexpr size_t kMaxLoginRequestLength = 4096;

struct Session {
  explicit Session(uint32_t connectionId)
      : connection(connectionId), incoming(kMaxRequestLength) {}

  uint32_t connection;
  SessionState state = SessionState::kAwaitingLogin;
  uint32_t clientId = 0;
  std::string clientName;
  std::string userName;

  // All zero until the login: traffic passes unchanged.
  ze::TzeScrambleTable table{};

  RequestAssembler incoming;
  // Replies not yet sent whole: on a transport that needs acknowledgements, each non-final packet
  // waits for the client's message 5 before the next goes.
  std::deque<OutgoingMessage> outgoing;
  bool awaitingAck = false;
  // Hung up while its packet was being handled: nothing more is sent for it.
  bool gone = false;
  // The database side of this connection (server/data): its databases, cursors and locks, given
  // up with the session.
  std::shared_ptr<void> data;
};

}  // namespace zesrv
