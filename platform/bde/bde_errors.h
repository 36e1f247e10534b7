// Results and errors of the database engine stand-in. Engine calls return a 16-bit result, 0 for
// success (category byte x 256 + code); Check turns a nonzero one into EDBEngineError, the
// exception datasets over the engine raise too. Messages name the table or alias concerned and
// never carry a password.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dataset/db_errors.h"

namespace bde {

using DBIResult = uint16_t;

inline constexpr DBIResult DBIERR_NONE = 0;
// The files of a table cannot be used as they are.
inline constexpr DBIResult kDbiErrTableDamaged = 0x2101;
inline constexpr DBIResult kDbiErrMemoDamaged = 0x2102;
inline constexpr DBIResult kDbiErrInvalidValue = 0x2103;
// A request the engine cannot serve.
inline constexpr DBIResult kDbiErrInvalidParameter = 0x2702;
inline constexpr DBIResult kDbiErrUnknownDatabase = 0x271E;
inline constexpr DBIResult kDbiErrNoSuchTable = 0x2728;
inline constexpr DBIResult kDbiErrMemoMissing = 0x2729;
inline constexpr DBIResult kDbiErrTableReadOnly = 0x2A0B;
inline constexpr DBIResult kDbiErrNotATable = 0x2A0D;
// A password-protected table that no password of the session opens.
inline constexpr DBIResult kDbiErrNoTablePassword = 0x2902;
// The engine could not start.
inline constexpr DBIResult kDbiErrStartupFailed = 0x2E01;
inline constexpr DBIResult kDbiErrFileRead = 0x2C01;

// The engine's text of a result (empty for 0; a general text for a code it does not know).
std::string EngineResultText(DBIResult code);

class EDBEngineError : public db::EDatabaseError {
 public:
  EDBEngineError(DBIResult code, std::string message)
      : db::EDatabaseError(std::move(message)), code_(code) {}
  DBIResult ErrorCode() const { return code_; }

 private:
  DBIResult code_;
};

// Raises EDBEngineError with the result's text when the result is nonzero.
void Check(DBIResult result);

// Raises EDBEngineError with a text of its own.
[[noreturn]] void EngineError(DBIResult code, const std::string& message);

}  // namespace bde
