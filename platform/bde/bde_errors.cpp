/*
 * Turns the engine's 16-bit result codes into English messages and raises them as EDBEngineError,
 * either with that message or with text the caller supplies.
 */
#include "platform/bde/bde_errors.h"

namespace bde {

std::string EngineResultText(DBIResult code) {
  switch (code) {
    case DBIERR_NONE:
      // Zero gives an empty text; Check never asks for it, since it throws only on a nonzero
      // result.
      return "";
    case kDbiErrTableDamaged:
      return "The table file is damaged";
    case kDbiErrMemoDamaged:
      return "The memo file is damaged";
    case kDbiErrInvalidValue:
      return "A stored value is invalid";
    case kDbiErrInvalidParameter:
      return "Invalid parameter";
    case kDbiErrUnknownDatabase:
      return "Unknown database";
    case kDbiErrNoSuchTable:
      return "Table does not exist";
    case kDbiErrMemoMissing:
      return "The memo file of the table is missing";
    case kDbiErrTableReadOnly:
      return "The table is open for reading only";
    case kDbiErrNotATable:
      return "Not a Paradox table of a known kind";
    case kDbiErrNoTablePassword:
      return "Insufficient password: the table is protected by a password the session lacks";
    case kDbiErrStartupFailed:
      return "The database engine could not be started";
    case kDbiErrFileRead:
      return "A file of the table cannot be read";
    default:
      // A code outside this list is printed in decimal, so 0x2A0C gives "Database engine error
      // 10764".
      return "Database engine error " + std::to_string(code);
  }
}

void Check(DBIResult result) {
  if (result != DBIERR_NONE) throw EDBEngineError(result, EngineResultText(result));
}

void EngineError(DBIResult code, const std::string& message) {
  throw EDBEngineError(code, message);
}

}  // namespace bde
