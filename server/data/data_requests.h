// The database requests of a logged-in client: sessions, aliases, databases, tables, indexes,
// transactions, cursors, records and BLOBs. The wire core hands each request here first; every
// id this layer knows gets exactly one reply, whose data is empty whenever its result is not 0.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zesrv::data {

class DataService;

struct DataReply {
  uint16_t errorCode = 0;
  std::vector<uint8_t> data;
  bool isStream = false;  // the client reads the data into a stream
  // No reply now: the request waits for a table that is being read, and is answered through
  // its asker's LaterReplies once the table is there.
  bool deferred = false;
};

// Where the answers to requests that waited go: called on the thread that asked, from its
// message loop, with what that thread gave in its Asker.
class LaterReplies {
 public:
  virtual void AnswerLater(uint32_t connection, uint32_t clientId, uint32_t msgId,
                           const DataReply& reply) = 0;

 protected:
  ~LaterReplies() = default;
};

// Who asked: without `replies`, a request never waits (a large table is read at once).
struct Asker {
  LaterReplies* replies = nullptr;
  uint32_t connection = 0;
  uint32_t clientId = 0;
};

// The reply to a database request, or nothing when `msgId` is none. `connection` is the
// connection's own slot: filled on its first request, and released (closing what it holds)
// when the connection ends. A request that needs a large table not yet read may be answered
// later (`deferred`): the thread that asked must run its message loop meanwhile.
std::optional<DataReply> AnswerDataRequest(std::shared_ptr<void>& connection, uint32_t msgId,
                                           std::span<const uint8_t> body,
                                           const std::function<void(const std::string&)>& log,
                                           const Asker& asker = {});

// Takes the data directory of server.ini for this process, for the rest of its life: a second
// server process on it is refused. Raises std::runtime_error with one line naming the directory
// and, when known, the process that holds it. The lock it holds is never let go. Returns the
// directory's service, which tells when the directory is no longer this process's (Lost).
DataService& ClaimDataDirectory();

// A clean stop of the server, once its connections have ended: in each data directory this
// process holds (ClaimDataDirectory), the commit marks its tables owe are written and the commit
// journal is rewritten to what is left unfinished (nothing, when every mark could be written).
// Failures are logged.
void StopDataDirectories(const std::function<void(const std::string&)>& log);

// Requests waiting to be answered through `replies` are answered nowhere (it is going away).
void ForgetLaterReplies(const LaterReplies* replies);

}  // namespace zesrv::data
