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

struct DataReply {
  uint16_t errorCode = 0;
  std::vector<uint8_t> data;
  bool isStream = false;  // the client reads the data into a stream
};

// The reply to a database request, or nothing when `msgId` is none. `connection` is the
// connection's own slot: filled on its first request, and released (closing what it holds)
// when the connection ends.
std::optional<DataReply> AnswerDataRequest(std::shared_ptr<void>& connection, uint32_t msgId,
                                           std::span<const uint8_t> body,
                                           const std::function<void(const std::string&)>& log);

}  // namespace zesrv::data
