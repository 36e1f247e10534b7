// TzeClientEngine: the call family. Each call checks its handle, calls the handle's operation
// with the other arguments as they came, keeps the result as the thread's and returns it.
#include "zeclient/base/result_codes.h"
#include "zeclient/engine/client_engine.h"

#include <memory>
#include <string>

namespace ze {
namespace {

// Closing over a connection that is gone has nothing left to close: it counts as done.
TzeResult ClosedAnyway(TzeResult result) {
  // Only kResultConnectionLost and kResultServerNotFound become kResultOk. Any other result,
  // success or failure, passes through unchanged, so a close refused for another reason still
  // reports that reason.
  return result == kResultConnectionLost || result == kResultServerNotFound ? kResultOk : result;
}

}  // namespace

// Shared body of the one-handle calls. When CheckHandle rejects the handle, the operation never
// runs and the caller gets whatever LastError() holds after the check; the tests expect 9990 for a
// null handle. Otherwise the operation's result goes through Finish, and the tests show it is then
// kept per thread as LastError().
template <typename Operation>
TzeResult TzeClientEngine::OnHandle(const void* handle, Operation operation) {
  if (!CheckHandle(handle)) return LastError();
  // The lambda captures by reference and runs before OnHandle returns, so out-parameters such as
  // filter, clone, count or cursor are written straight into the caller's variables.
  return Finish(operation());
}

// ----- Cursor calls

TzeResult TzeClientEngine::ActivateFilter(TttBaseTable* cursor, TttFilterListItem* filter) {
  return OnHandle(cursor, [&] { return cursor->ActivateFilter(filter); });
}

TzeResult TzeClientEngine::AddFilter(TttBaseTable* cursor, uintptr_t clientData, uint16_t priority,
                                     bool canAbort, std::span<const uint8_t> tree,
                                     TFilterCallback callback, TttFilterListItem*& filter) {
  return OnHandle(cursor, [&] {
    return cursor->AddFilter(clientData, priority, canAbort, tree, std::move(callback), filter);
  });
}

TzeResult TzeClientEngine::AppendRecord(TttBaseTable* cursor, const uint8_t* record) {
  return OnHandle(cursor, [&] { return cursor->AppendRecord(record); });
}

TzeResult TzeClientEngine::CloneCursor(TttBaseTable* cursor, bool readOnly, bool,
                                       TttBaseTable*& clone) {
  // clone is written by the cursor's CloneCursor. The tests use the result at once as a handle,
  // for example as SetToCursor's source.
  return OnHandle(cursor, [&] { return cursor->CloneCursor(readOnly, clone); });
}

TzeResult TzeClientEngine::CloseCursor(TttBaseTable*& cursor) {
  // CloseCursor does not go through OnHandle because it must take over and clear the caller's
  // pointer. A handle rejected by CheckCursor leaves both the pointer and the object untouched.
  if (!CheckCursor(cursor)) return LastError();
  // Ownership is taken before the close request, so the cursor object is deleted on every path
  // after the check, even when the server refuses the close. The caller's pointer is cleared at
  // once so the freed handle cannot be passed in again.
  const std::unique_ptr<TttBaseTable> closed(cursor);
  cursor = nullptr;
  // A connection that is already gone counts as closed. Any other failure, such as the 0x3C0A a
  // test replies with, is returned even though the cursor is already freed.
  const TzeResult result = ClosedAnyway(closed->CloseCursor());
  return Finish(result);
}

TzeResult TzeClientEngine::CompareBookMarks(TttBaseTable* cursor, const uint8_t* first,
                                            const uint8_t* second, int16_t& result) {
  return OnHandle(cursor, [&] { return cursor->CompareBookMarks(first, second, result); });
}

TzeResult TzeClientEngine::DeactivateFilter(TttBaseTable* cursor, TttFilterListItem* filter) {
  return OnHandle(cursor, [&] { return cursor->DeactivateFilter(filter); });
}

TzeResult TzeClientEngine::DeleteRecord(TttBaseTable* cursor, uint8_t* record) {
  return OnHandle(cursor, [&] { return cursor->DeleteRecord(record); });
}

TzeResult TzeClientEngine::DropFilter(TttBaseTable* cursor, TttFilterListItem* filter) {
  return OnHandle(cursor, [&] { return cursor->DropFilter(filter); });
}

TzeResult TzeClientEngine::FreeBlob(TttBaseTable* cursor, uint8_t* record, uint16_t field) {
  return OnHandle(cursor, [&] { return cursor->FreeBlob(record, field); });
}

TzeResult TzeClientEngine::GetBlob(TttBaseTable* cursor, uint8_t* record, uint16_t field,
                                   uint32_t offset, uint32_t length, uint8_t* destination,
                                   uint32_t& bytesRead) {
  return OnHandle(cursor, [&] {
    return cursor->GetBlob(record, field, offset, length, destination, bytesRead);
  });
}

TzeResult TzeClientEngine::GetBlobSize(TttBaseTable* cursor, uint8_t* record, uint16_t field,
                                       uint32_t& size) {
  return OnHandle(cursor, [&] { return cursor->GetBlobSize(record, field, size); });
}

TzeResult TzeClientEngine::GetBookMark(TttBaseTable* cursor, uint8_t* bookmark) {
  return OnHandle(cursor, [&] { return cursor->GetBookMark(bookmark); });
}

TzeResult TzeClientEngine::GetCursorProps(TttBaseTable* cursor, std::span<uint8_t> props) {
  return OnHandle(cursor, [&] { return cursor->GetCursorProps(props); });
}

TzeResult TzeClientEngine::GetExactRecordCount(TttBaseTable* cursor, uint32_t& count) {
  return OnHandle(cursor, [&] { return cursor->GetExactRecordCount(count); });
}

TzeResult TzeClientEngine::GetField(TttBaseTable* cursor, uint16_t fieldNumber,
                                    const uint8_t* record, uint8_t* value, int32_t& blank) {
  return OnHandle(cursor, [&] {
    // The cursor reports blankness as a bool; callers of this call get a 32-bit word instead.
    bool isBlank = false;
    const TzeResult result = cursor->GetField(fieldNumber, record, value, isBlank);
    // blank is written only on success: -1 for a blank field, 0 otherwise. On failure the caller's
    // earlier value stays, so asking for an out-of-range field 99 leaves a preset 5 in place.
    if (result == kResultOk) blank = isBlank ? -1 : 0;
    return result;
  });
}

TzeResult TzeClientEngine::GetIndexDesc(TttBaseTable* cursor, uint16_t indexNumber,
                                        std::span<uint8_t> desc) {
  return OnHandle(cursor, [&] { return cursor->GetIndexDesc(indexNumber, desc); });
}

TzeResult TzeClientEngine::GetIndexDescs(TttBaseTable* cursor, std::span<uint8_t> descs) {
  return OnHandle(cursor, [&] { return cursor->GetIndexDescs(descs); });
}

TzeResult TzeClientEngine::GetNextRecord(TttBaseTable* cursor, uint32_t lock, uint8_t* record,
                                         uint8_t* recordProps) {
  return OnHandle(cursor, [&] { return cursor->GetNextRecord(lock, record, recordProps); });
}

TzeResult TzeClientEngine::GetPriorRecord(TttBaseTable* cursor, uint32_t lock, uint8_t* record,
                                          uint8_t* recordProps) {
  return OnHandle(cursor, [&] { return cursor->GetPriorRecord(lock, record, recordProps); });
}

TzeResult TzeClientEngine::GetRecord(TttBaseTable* cursor, uint32_t lock, uint8_t* record,
                                     uint8_t* recordProps) {
  return OnHandle(cursor, [&] { return cursor->GetRecord(lock, record, recordProps); });
}

TzeResult TzeClientEngine::GetRecordForKey(TttBaseTable* cursor, bool directKey,
                                           uint16_t fieldCount, uint16_t partialLength,
                                           const uint8_t* key, uint8_t* record) {
  return OnHandle(cursor, [&] {
    return cursor->GetRecordForKey(directKey, fieldCount, partialLength, key, record);
  });
}

TzeResult TzeClientEngine::InitRecord(TttBaseTable* cursor, uint8_t* record) {
  return OnHandle(cursor, [&] { return cursor->InitRecord(record); });
}

TzeResult TzeClientEngine::InsertRecord(TttBaseTable* cursor, uint32_t lock,
                                        const uint8_t* record) {
  return OnHandle(cursor, [&] { return cursor->InsertRecord(lock, record); });
}

TzeResult TzeClientEngine::ModifyRecord(TttBaseTable* cursor, const uint8_t* record,
                                        bool releaseLock) {
  return OnHandle(cursor, [&] { return cursor->ModifyRecord(record, releaseLock); });
}

TzeResult TzeClientEngine::OpenBlob(TttBaseTable* cursor, uint8_t* record, uint16_t field,
                                    uint32_t openMode) {
  return OnHandle(cursor, [&] { return cursor->OpenBlob(record, field, openMode); });
}

TzeResult TzeClientEngine::PutBlob(TttBaseTable* cursor, uint8_t* record, uint16_t field,
                                   uint32_t offset, uint32_t length, const uint8_t* source) {
  return OnHandle(cursor, [&] { return cursor->PutBlob(record, field, offset, length, source); });
}

TzeResult TzeClientEngine::PutField(TttBaseTable* cursor, uint16_t fieldNumber, uint8_t* record,
                                    const uint8_t* value) {
  return OnHandle(cursor, [&] { return cursor->PutField(fieldNumber, record, value); });
}

TzeResult TzeClientEngine::RelRecordLock(TttBaseTable* cursor, bool all) {
  return OnHandle(cursor, [&] { return cursor->RelRecordLock(all); });
}

TzeResult TzeClientEngine::ResetRange(TttBaseTable* cursor) {
  return OnHandle(cursor, [&] { return cursor->ResetRange(); });
}

TzeResult TzeClientEngine::SetRange(TttBaseTable* cursor, bool keyItself, uint16_t fieldCount1,
                                    uint16_t partialLength1, const uint8_t* key1, bool key1Included,
                                    uint16_t fieldCount2, uint16_t partialLength2,
                                    const uint8_t* key2, bool key2Included) {
  return OnHandle(cursor, [&] {
    return cursor->SetRange(keyItself, fieldCount1, partialLength1, key1, key1Included, fieldCount2,
                            partialLength2, key2, key2Included);
  });
}

TzeResult TzeClientEngine::SetToBegin(TttBaseTable* cursor) {
  return OnHandle(cursor, [&] { return cursor->SetToBegin(); });
}

TzeResult TzeClientEngine::SetToBookmark(TttBaseTable* cursor, const uint8_t* bookmark) {
  return OnHandle(cursor, [&] { return cursor->SetToBookmark(bookmark); });
}

TzeResult TzeClientEngine::SetToCursor(TttBaseTable* destination, TttBaseTable* source) {
  // The source is checked first, so with both handles bad the answer comes from the source check;
  // OnHandle then checks the destination. The destination is the cursor that moves to where source
  // stands.
  if (!CheckCursor(source)) return LastError();
  return OnHandle(destination, [&] { return destination->SetToCursor(source); });
}

TzeResult TzeClientEngine::SetToEnd(TttBaseTable* cursor) {
  return OnHandle(cursor, [&] { return cursor->SetToEnd(); });
}

TzeResult TzeClientEngine::SwitchToIndex(TttBaseTable* cursor, const char* indexName, const char*,
                                         uint16_t indexId, bool stayOnRecord) {
  return OnHandle(cursor, [&] {
    // A null index name is passed on as an empty string; indexId and stayOnRecord go through
    // unchanged.
    return cursor->SwitchToIndex(indexName != nullptr ? indexName : "", indexId, stayOnRecord);
  });
}

TzeResult TzeClientEngine::TruncateBlob(TttBaseTable* cursor, uint8_t* record, uint16_t field,
                                        uint32_t length) {
  return OnHandle(cursor, [&] { return cursor->TruncateBlob(record, field, length); });
}

// ----- Database calls

TzeResult TzeClientEngine::EmptyTable(TttBaseDatabase* database, TttBaseTable* cursor,
                                      const char* tableName, const char* driverType) {
  // Only the database handle is checked here; the cursor and both names go to the database as
  // given.
  return OnHandle(database, [&] { return database->EmptyTable(cursor, tableName, driverType); });
}

TzeResult TzeClientEngine::OpenTable(TttBaseDatabase* database, const char* tableName,
                                     const char* driverType, const char* indexName,
                                     const char* indexTagName, uint16_t indexId, uint32_t openMode,
                                     uint32_t shareMode, uint32_t translateMode,
                                     bool unidirectional, const uint8_t* optionParameters,
                                     TttBaseTable*& cursor) {
  // cursor is written by the database's OpenTable. A null database answers from the check, so
  // cursor keeps whatever value the caller put in.
  return OnHandle(database, [&] {
    return database->OpenTable(tableName, driverType, indexName, indexTagName, indexId, openMode,
                               shareMode, translateMode, unidirectional, optionParameters, cursor);
  });
}

// ----- Session calls

TzeResult TzeClientEngine::CloseDatabase(TttBaseSession* session, TttBaseDatabase*& database) {
  // Session calls resolve their handle through SessionFor rather than CheckHandle. The tests show
  // that a null session leads to the default session, started on demand; when that session cannot
  // start, the answer and LastError() say why, for example kResultServerNotFound.
  TttBaseSession* target = SessionFor(session);
  if (target == nullptr) return LastError();
  // As with CloseCursor, a close over a lost connection or an unreachable server counts as
  // success; what happens to database is decided by the session's CloseDatabase.
  return Finish(ClosedAnyway(target->CloseDatabase(database)));
}

TzeResult TzeClientEngine::GetDatabaseDesc(TttBaseSession* session, const char* name,
                                           std::span<uint8_t> description) {
  TttBaseSession* target = SessionFor(session);
  if (target == nullptr) return LastError();
  // Strips a leading bracketed server part: "[SRV]:ALIAS" becomes "ALIAS" and "A[B]" becomes "A",
  // while an unclosed "A[B" stays. The string must live across the call because only its c_str()
  // is passed on.
  const std::string bare = StripServerPart(name);
  // A null name stays null rather than becoming the empty bare string, so the session can still
  // tell no name from an empty one.
  return Finish(target->GetDatabaseDesc(name != nullptr ? bare.c_str() : nullptr, description));
}

TzeResult TzeClientEngine::OpenDatabase(TttBaseSession* session, const char* name,
                                        const char* databaseType, uint32_t openMode,
                                        uint32_t shareMode, const char* password,
                                        uint16_t optionCount, std::span<const uint8_t> optionDescs,
                                        std::span<const uint8_t> optionValues,
                                        TttBaseDatabase*& database) {
  TttBaseSession* target = SessionFor(session);
  if (target == nullptr) return LastError();
  // Same stripping as GetDatabaseDesc; bare outlives the OpenDatabase call below, which receives
  // its c_str().
  const std::string bare = StripServerPart(name);
  return Finish(target->OpenDatabase(name != nullptr ? bare.c_str() : nullptr, databaseType,
                                     openMode, shareMode, password, optionCount, optionDescs,
                                     optionValues, database));
}

TzeResult TzeClientEngine::OpenDatabaseList(TttBaseSession* session, TttBaseTable*& cursor) {
  TttBaseSession* target = SessionFor(session);
  if (target == nullptr) return LastError();
  // cursor is left for the session's OpenDatabaseList to set; when no session is resolved it is
  // not touched here.
  return Finish(target->OpenDatabaseList(cursor));
}

}  // namespace ze
