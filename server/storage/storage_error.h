// The one exception the storage layer raises: a failure that ends the operation, with the result
// code the client is answered with and a text for the server's log.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace zesrv::storage {

class StorageError : public std::runtime_error {
 public:
  StorageError(uint16_t code, const std::string& what) : std::runtime_error(what), code_(code) {}
  uint16_t Code() const { return code_; }

 private:
  uint16_t code_;
};

// Where the storage layer reports what it mended (a torn change cut off, a transaction that
// never ended).
using StorageLog = std::function<void(const std::string& line)>;

// Result codes the storage layer answers with.
namespace codes {
inline constexpr uint16_t kNoMemory = 0x2501;
inline constexpr uint16_t kTableFull = 0x2507;
inline constexpr uint16_t kReadFailure = 0x2401;
inline constexpr uint16_t kWriteFailure = 0x2402;
inline constexpr uint16_t kDiskFull = 0x2503;
inline constexpr uint16_t kFileLocked = 0x2805;
inline constexpr uint16_t kChangedOutside = 0x280E;
inline constexpr uint16_t kTableReadOnly = 0x2A0B;
inline constexpr uint16_t kNoSuchTable = 0x2728;
inline constexpr uint16_t kInvalidTableName = 0x2725;
inline constexpr uint16_t kTableExists = 0x3304;
inline constexpr uint16_t kBlobHandle = 0x272E;
inline constexpr uint16_t kBlobOffset = 0x270E;
inline constexpr uint16_t kBlobLength = 0x271F;
inline constexpr uint16_t kNoSuchIndex = 0x270D;
inline constexpr uint16_t kIndexReadOnly = 0x2A0F;
inline constexpr uint16_t kInvalidIndex = 0x2746;
inline constexpr uint16_t kInvalidCreate = 0x2744;
inline constexpr uint16_t kCannotOpen = 0x3C31;
inline constexpr uint16_t kCannotCreate = 0x3C33;
inline constexpr uint16_t kCannotDelete = 0x3C34;
inline constexpr uint16_t kCannotRename = 0x3C35;
inline constexpr uint16_t kRecordLocked = 0x3C3D;
inline constexpr uint16_t kKeyViolation = 0x3C42;
inline constexpr uint16_t kDataCorrupt = 0x3C45;
inline constexpr uint16_t kDictionaryCorrupt = 0x3C47;
}  // namespace codes

}  // namespace zesrv::storage
