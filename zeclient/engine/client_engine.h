// TzeClientEngine: the one object through which the dataset components make every BDE-style call.
// A call names a handle (a session, a database or a cursor); the engine checks it, calls the
// handle's operation with the other arguments unchanged, keeps the result as the calling thread's
// engine result and returns it. One engine exists per process at most; it owns the sessions made
// through it and knows the default session, which it starts when a session call names none.
//
// Results: the engine's last result lives per thread (LastError, Succeeded), so two threads calling
// through it each see their own; a nonzero one also becomes the thread's last-error word. A missing
// cursor or database handle is 9990 (0x2706) and its operation is not called. Closing a cursor or a
// database over a lost connection (11276, 11278) counts as success. Exceptions a handle raises pass
// through unchanged.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "zeclient/engine/bapi_list_item.h"
#include "zeclient/engine/base_database.h"
#include "zeclient/engine/base_session.h"
#include "zeclient/engine/base_table.h"

namespace ze {

class TzeClientCommsEngine;
class TzeClientSession;

// The engine's own property: a 4-byte value kept for whoever reads it.
inline constexpr uint32_t kEnginePropertyId = 0xFF070002;

class TzeClientEngine : public TttBapiListItem {
 public:
  // Installs the client cursors (client_cursors.h).
  TzeClientEngine();
  // Frees every session still made through it.
  ~TzeClientEngine() override;

  // ----- Per-thread results and the engine property
  bool Succeeded() const override;
  TzeResult LastError() const override;
  void SetLastError(TzeResult code) override;
  TzeResult GetProp(uint32_t propertyId, void* value, uint16_t valueSize,
                    uint16_t& length) override;
  TzeResult SetProp(uint32_t propertyId, uintptr_t value) override;

  // ----- Sessions
  TttCollection& Sessions() { return sessions_; }
  // The default session; with none, starts one on a comms engine of its own (which may connect
  // and ask for a login). A failed start leaves none, keeps its result (DefaultSessionResult) and
  // the next call tries again.
  TzeClientSession* DefaultSession();
  TzeResult DefaultSessionResult() const { return defaultSessionResult_; }
  // None: 10011 (0x271B).
  TzeResult SetDefaultSession(TzeClientSession* session);
  // Makes a session on the comms engine given (none: the session makes its own), opens it and
  // makes it the default. A session that fails to open is freed and none is handed back; an
  // exception frees it and passes on.
  TzeResult StartSession(const char* networkDirectory, TzeClientSession*& session,
                         TzeClientCommsEngine* commsEngine, const char* name);
  // Makes a session, unnamed and not opened, and makes it the default; 0.
  TzeResult NewSession(const char* networkDirectory, TzeClientSession*& session,
                       TzeClientCommsEngine* commsEngine);

  // ----- Handle checks: true with 0 for a handle, false with 9990 for none
  bool CheckCursor(const TttBaseTable* cursor);
  bool CheckHandle(const void* handle);
  // The name without a server part: "[" up to its "]" and the one character after it go; without
  // a "]" the name stays as it is.
  static std::string StripServerPart(const char* name);

  // ----- Cursor calls
  TzeResult ActivateFilter(TttBaseTable* cursor, TttFilterListItem* filter);
  TzeResult AddFilter(TttBaseTable* cursor, uintptr_t clientData, uint16_t priority, bool canAbort,
                      std::span<const uint8_t> tree, TFilterCallback callback,
                      TttFilterListItem*& filter);
  TzeResult AppendRecord(TttBaseTable* cursor, const uint8_t* record);
  // The unidirectional flag is not used.
  TzeResult CloneCursor(TttBaseTable* cursor, bool readOnly, bool unidirectional,
                        TttBaseTable*& clone);
  // The cursor is freed after the call (and the handle cleared), whatever its result.
  TzeResult CloseCursor(TttBaseTable*& cursor);
  TzeResult CompareBookMarks(TttBaseTable* cursor, const uint8_t* first, const uint8_t* second,
                             int16_t& result);
  TzeResult DeactivateFilter(TttBaseTable* cursor, TttFilterListItem* filter);
  TzeResult DeleteRecord(TttBaseTable* cursor, uint8_t* record);
  TzeResult DropFilter(TttBaseTable* cursor, TttFilterListItem* filter);
  TzeResult FreeBlob(TttBaseTable* cursor, uint8_t* record, uint16_t field);
  TzeResult GetBlob(TttBaseTable* cursor, uint8_t* record, uint16_t field, uint32_t offset,
                    uint32_t length, uint8_t* destination, uint32_t& bytesRead);
  TzeResult GetBlobSize(TttBaseTable* cursor, uint8_t* record, uint16_t field, uint32_t& size);
  TzeResult GetBookMark(TttBaseTable* cursor, uint8_t* bookmark);
  TzeResult GetCursorProps(TttBaseTable* cursor, std::span<uint8_t> props);
  TzeResult GetExactRecordCount(TttBaseTable* cursor, uint32_t& count);
  // blank: -1 for a blank field, 0 otherwise; written only when the result is 0.
  TzeResult GetField(TttBaseTable* cursor, uint16_t fieldNumber, const uint8_t* record,
                     uint8_t* value, int32_t& blank);
  TzeResult GetIndexDesc(TttBaseTable* cursor, uint16_t indexNumber, std::span<uint8_t> desc);
  TzeResult GetIndexDescs(TttBaseTable* cursor, std::span<uint8_t> descs);
  TzeResult GetNextRecord(TttBaseTable* cursor, uint32_t lock, uint8_t* record,
                          uint8_t* recordProps);
  TzeResult GetPriorRecord(TttBaseTable* cursor, uint32_t lock, uint8_t* record,
                           uint8_t* recordProps);
  TzeResult GetRecord(TttBaseTable* cursor, uint32_t lock, uint8_t* record, uint8_t* recordProps);
  TzeResult GetRecordForKey(TttBaseTable* cursor, bool directKey, uint16_t fieldCount,
                            uint16_t partialLength, const uint8_t* key, uint8_t* record);
  TzeResult InitRecord(TttBaseTable* cursor, uint8_t* record);
  TzeResult InsertRecord(TttBaseTable* cursor, uint32_t lock, const uint8_t* record);
  TzeResult ModifyRecord(TttBaseTable* cursor, const uint8_t* record, bool releaseLock);
  TzeResult OpenBlob(TttBaseTable* cursor, uint8_t* record, uint16_t field, uint32_t openMode);
  TzeResult PutBlob(TttBaseTable* cursor, uint8_t* record, uint16_t field, uint32_t offset,
                    uint32_t length, const uint8_t* source);
  TzeResult PutField(TttBaseTable* cursor, uint16_t fieldNumber, uint8_t* record,
                     const uint8_t* value);
  TzeResult RelRecordLock(TttBaseTable* cursor, bool all);
  TzeResult ResetRange(TttBaseTable* cursor);
  TzeResult SetRange(TttBaseTable* cursor, bool keyItself, uint16_t fieldCount1,
                     uint16_t partialLength1, const uint8_t* key1, bool key1Included,
                     uint16_t fieldCount2, uint16_t partialLength2, const uint8_t* key2,
                     bool key2Included);
  TzeResult SetToBegin(TttBaseTable* cursor);
  TzeResult SetToBookmark(TttBaseTable* cursor, const uint8_t* bookmark);
  // Moves `destination` to where `source` stands. Both are checked.
  TzeResult SetToCursor(TttBaseTable* destination, TttBaseTable* source);
  TzeResult SetToEnd(TttBaseTable* cursor);
  // The tag name is not used.
  TzeResult SwitchToIndex(TttBaseTable* cursor, const char* indexName, const char* tagName,
                          uint16_t indexId, bool stayOnRecord);
  TzeResult TruncateBlob(TttBaseTable* cursor, uint8_t* record, uint16_t field, uint32_t length);

  // ----- Database calls
  TzeResult EmptyTable(TttBaseDatabase* database, TttBaseTable* cursor, const char* tableName,
                       const char* driverType);
  TzeResult OpenTable(TttBaseDatabase* database, const char* tableName, const char* driverType,
                      const char* indexName, const char* indexTagName, uint16_t indexId,
                      uint32_t openMode, uint32_t shareMode, uint32_t translateMode,
                      bool unidirectional, const uint8_t* optionParameters, TttBaseTable*& cursor);

  // ----- Session calls: no session means the default one. When none can be started the call
  // answers the start's own result (DefaultSessionResult).
  TzeResult CloseDatabase(TttBaseSession* session, TttBaseDatabase*& database);
  TzeResult GetDatabaseDesc(TttBaseSession* session, const char* name,
                            std::span<uint8_t> description);
  TzeResult OpenDatabase(TttBaseSession* session, const char* name, const char* databaseType,
                         uint32_t openMode, uint32_t shareMode, const char* password,
                         uint16_t optionCount, std::span<const uint8_t> optionDescs,
                         std::span<const uint8_t> optionValues, TttBaseDatabase*& database);
  TzeResult OpenDatabaseList(TttBaseSession* session, TttBaseTable*& cursor);

 private:
  // The session a session call goes to; none when the default session cannot start (the
  // thread's engine result then holds why).
  TttBaseSession* SessionFor(TttBaseSession* session);
  // Checks the handle (9990 for none), then keeps and returns the operation's result.
  template <typename Operation>
  TzeResult OnHandle(const void* handle, Operation operation);
  TzeResult Finish(TzeResult code) {
    SetLastError(code);
    return LastError();
  }

  TttCollection sessions_;
  std::atomic<TzeClientSession*> defaultSession_{nullptr};
  std::atomic<TzeResult> defaultSessionResult_{kResultOk};
  std::atomic<uint32_t> propertyValue_{0};
};

// The process's engine: made by StartClientEngine (0, or 10759 (0x2A07) when there is one
// already, which stays as it is), freed with its sessions by StopClientEngine.
TzeResult StartClientEngine();
TzeResult StopClientEngine();
bool ClientEngineStarted();
// The engine, or none before StartClientEngine.
TzeClientEngine* ClientEngine();

}  // namespace ze
