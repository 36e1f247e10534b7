// The exception family of the client library below the dataset layer, and the four string tables
// its messages come from (general, NetBIOS return codes, Winsock errors, result codes).
//
// An exception of the family carries a text taken from a string table and, as ErrorCode, the id of
// that text in its table. The tables open on first use (ExceptionTablesStartUp, called by every
// accessor below), so nothing needs to start the unit by hand; a table that is missing or
// malformed raises EzeStringResourceError out of the start.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/kernel/exception.h"
#include "platform/kernel/format.h"
#include "zeclient/base/string_resource.h"

namespace ze {

// Ids of ZE_GENERAL_STRINGS.
inline constexpr int32_t kGenCopyFileError = 32;        // [%d]
inline constexpr int32_t kGenDeleteFileError = 33;      // [%d]
inline constexpr int32_t kGenRenameFileError = 34;      // [%d]
inline constexpr int32_t kGenDictNoSuchItem = 96;       // [%s, item %d]
inline constexpr int32_t kGenDictAlreadyDefined = 97;   // [%s]
inline constexpr int32_t kGenDictAssignNotDict = 98;    // [%s]
inline constexpr int32_t kGenDictNoFields = 99;         // [%s]
inline constexpr int32_t kGenCompositeBadField = 100;   // [%s, field %d]
inline constexpr int32_t kGenUnknownFieldType = 101;    // [%d]
inline constexpr int32_t kGenRecordTooLong = 102;       // [%s]
inline constexpr int32_t kGenBlockSizeDiffers = 103;    // [%s, old size %d, new %d]
inline constexpr int32_t kGenTableBuilt = 104;          // [%s]
inline constexpr int32_t kGenDictNotPresent = 105;      // [%s]
inline constexpr int32_t kGenBlobFileDefined = 106;     // [%s]
inline constexpr int32_t kGenRemoveBaseFile = 107;      // [%s, file 0]
inline constexpr int32_t kGenNoSuchFile = 108;          // [%s, file %d]
inline constexpr int32_t kGenBadTableName = 109;        // [passed: %s]
inline constexpr int32_t kGenBadExtension = 110;        // [%s, ext %s]
inline constexpr int32_t kGenDuplicateExtension = 111;  // [%s, ext %s]
inline constexpr int32_t kGenDataFileDefined = 112;     // [%s]
inline constexpr int32_t kGenCompositeNoFields = 113;   // [%s]
inline constexpr int32_t kGenInvalidParameter = 114;    // [%s, parameter %d]
inline constexpr int32_t kGenBadBlockSize = 115;        // [size used: %d]
inline constexpr int32_t kGenBadKeyLength = 116;        // [passed %d]
inline constexpr int32_t kGenDuplicateFieldName = 117;  // [%s, field %s]
inline constexpr int32_t kGenDuplicateIndexName = 118;  // [%s, index %s]
inline constexpr int32_t kGenNoNotifyWindow = 128;
inline constexpr int32_t kGenServerCannotCall = 129;
inline constexpr int32_t kGenClientCannotListen = 130;
inline constexpr int32_t kGenNetBIOSUnexpected = 131;  // $%x [%s]
inline constexpr int32_t kGenNetBIOSNotFound = 132;
inline constexpr int32_t kGenNetBIOSOutOfMemory = 133;  // %d bytes
inline constexpr int32_t kGenNetBIOSAddName = 134;      // [%s] lana %d [error $%x]
inline constexpr int32_t kGenWinsockUnexpected = 135;   // %d/$%x [%s]
inline constexpr int32_t kGenWinsockNotFound = 136;
inline constexpr int32_t kGenWinsockNoSocket = 137;
inline constexpr int32_t kGenWinsockNoLocalAddress = 138;
inline constexpr int32_t kGenInvalidServerName = 240;
inline constexpr int32_t kGenInvalidNameOrPath = 241;
inline constexpr int32_t kGenDuplicateAlias = 242;
inline constexpr int32_t kGenValuesNotDefined = 243;
inline constexpr int32_t kGenSeqAccessIndexName = 256;   // name of index 0 of a dictionary
inline constexpr int32_t kGenDataFileDescription = 257;  // description of file 0
inline constexpr int32_t kGenSoftwareKey = 258;

// Starts the unit once: opens the general, NetBIOS, Winsock and result-code tables, in that order.
// Idempotent and safe from any thread. Raises EzeStringResourceError when a table cannot be opened
// (the next call tries again).
void ExceptionTablesStartUp();
// Ends the unit: frees the four tables; the next lookup starts it again.
void ExceptionTablesShutDown();

const TzeStringResource& GeneralStrings();
const TzeStringResource& NetBIOSErrorStrings();
const TzeStringResource& WinsockErrorStrings();
const TzeStringResource& BdeErrorStrings();

class EzeException : public rtl::Exception {
 public:
  // A ready message and its code.
  EzeException(std::string message, int32_t errorCode)
      : Exception(std::move(message)), errorCode_(errorCode) {}
  // CreateFmt: Format(table text of id, args). Should the arguments not fit the text's
  // placeholders, the message is the table text as it stands, placeholders and all: the exception
  // still reports its own code rather than giving way to a conversion error.
  EzeException(const TzeStringResource& table, int32_t id,
               std::initializer_list<rtl::FormatArg> args);
  // CreateNoArgs: the table text of id as it stands.
  EzeException(const TzeStringResource& table, int32_t id);

  int32_t ErrorCode() const { return errorCode_; }

 private:
  int32_t errorCode_;
};

// Failures of the transports.
class EzeCommsException : public EzeException {
 public:
  using EzeException::EzeException;
};

class EzeNetBIOSException : public EzeCommsException {
 public:
  using EzeCommsException::EzeCommsException;
  // General text 131 with the NetBIOS return code and its text; ErrorCode is 131.
  static EzeNetBIOSException CreateNB(int code);
};

class EzeWinsockException : public EzeCommsException {
 public:
  using EzeCommsException::EzeCommsException;
  // General text 135 with the Winsock error number and its text; ErrorCode is 135.
  static EzeWinsockException CreateWS(int code);
};

// Failures found by the client layer itself (texts of ZE_CLIENT_STRINGS).
class EzeClientException : public EzeException {
 public:
  using EzeException::EzeException;
};

// Builds the given class of the family from a table text and raises it.
template <class E = EzeException>
[[noreturn]] void RaiseZEFmt(const TzeStringResource& table, int32_t id,
                             std::initializer_list<rtl::FormatArg> args) {
  throw E(table, id, args);
}

template <class E = EzeException>
[[noreturn]] void RaiseZE(const TzeStringResource& table, int32_t id) {
  throw E(table, id);
}

}  // namespace ze
