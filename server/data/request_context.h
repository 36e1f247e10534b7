// What every request handler is given and uses to answer: the request body with bounds-checked
// readers at the layout's offsets, the service and connection, and the shapes of a reply.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/data/connection.h"
#include "server/data/data_requests.h"
#include "server/data/data_service.h"

namespace zesrv::data {

// A request answered with a result code and no data.
class RequestError : public std::runtime_error {
 public:
  RequestError(uint16_t code, const std::string& what) : std::runtime_error(what), code_(code) {}
  uint16_t Code() const { return code_; }

 private:
  uint16_t code_;
};

// Result codes of the request layer (the storage layer has its own, storage_error.h).
namespace codes {
inline constexpr uint16_t kMalformed = 0x3C02;        // a body too short for its layout
inline constexpr uint16_t kGeneralFailure = 0x3C00;
inline constexpr uint16_t kNoMemory = 0x2501;
inline constexpr uint16_t kInvalidParameter = 0x2702;
inline constexpr uint16_t kNoSession = 0x3C08;
inline constexpr uint16_t kNoDatabase = 0x3C09;
inline constexpr uint16_t kNoCursor = 0x3C0A;
inline constexpr uint16_t kUnknownDatabase = 0x271E;
inline constexpr uint16_t kDirectoryLocked = 0x2806;
inline constexpr uint16_t kDatabaseReadOnly = 0x2907;
inline constexpr uint16_t kTableBusy = 0x2803;
inline constexpr uint16_t kInTransaction = 0x2A11;
inline constexpr uint16_t kTransactionActive = 0x2810;
inline constexpr uint16_t kNoTransaction = 0x2811;
inline constexpr uint16_t kCommitFailed = 0x3CA1;
inline constexpr uint16_t kIndexReadOnly = 0x2A0F;
inline constexpr uint16_t kNoSuchIndex = 0x270D;
inline constexpr uint16_t kInvalidIndex = 0x2746;
inline constexpr uint16_t kRecordLocked = 0x3C3D;  // by another cursor or transaction
inline constexpr uint16_t kTableLocked = 0x3C3E;   // by another cursor
inline constexpr uint16_t kUnlockFailed = 0x2802;  // no such lock to release
}  // namespace codes

class Body {
 public:
  explicit Body(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  size_t Size() const { return bytes_.size(); }
  // Each raises RequestError (malformed) when the field lies outside the body.
  uint8_t U8(size_t offset) const;
  bool Flag(size_t offset) const { return U8(offset) != 0; }
  uint32_t U32(size_t offset) const;
  int32_t I32(size_t offset) const { return static_cast<int32_t>(U32(offset)); }
  // A short string in a field of `width` bytes (length byte + width - 1 characters).
  std::string Str(size_t offset, size_t width) const;
  std::span<const uint8_t> Bytes(size_t offset, size_t count) const;
  std::span<const uint8_t> Rest(size_t offset) const;
  // Raises RequestError (malformed) unless the body has at least n bytes.
  void Need(size_t n) const;

 private:
  std::span<const uint8_t> bytes_;
};

struct RequestContext {
  DataService& service;
  Connection& connection;
  const std::function<void(const std::string&)>& log;
  // What the route's preparation made of the body before the server's lock was taken.
  std::vector<uint8_t> prepared;
  // Whether the request may wait for a large table to be read (DeferredRequest).
  bool mayWait = false;

  void Say(const std::string& line) const {
    if (log) log(line);
  }
};

inline DataReply Ok() { return DataReply{}; }
inline DataReply Ok(std::vector<uint8_t> data) { return DataReply{0, std::move(data), false}; }
inline DataReply Stream(std::vector<uint8_t> data) { return DataReply{0, std::move(data), true}; }
inline DataReply Fail(uint16_t code) { return DataReply{code, {}, false}; }
// A result code as it stands, 0 included.
inline DataReply Answer(uint16_t code) { return DataReply{code, {}, false}; }
DataReply U32Reply(uint32_t value);

using Handler = DataReply (*)(RequestContext& context, const Body& body);
// Work that depends on the body alone (a dictionary to check and rebuild), done before the
// server's lock is taken, so that no request holds the lock while it parses.
using Prepare = std::vector<uint8_t> (*)(const Body& body);
struct Route {
  uint32_t msgId;
  Handler handler;
  Prepare prepare = nullptr;
};

// The routes of each group of requests.
std::span<const Route> SessionRoutes();
std::span<const Route> TableRoutes();
std::span<const Route> CursorRoutes();
std::span<const Route> RecordRoutes();
std::span<const Route> BlobRoutes();

}  // namespace zesrv::data
