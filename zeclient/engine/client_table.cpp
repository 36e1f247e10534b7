// TZEClientTable: opening and closing, sizes and properties, moving and fetching, bookmarks,
// clones, record changes and locks.
#include "zeclient/engine/client_table.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>

#include "platform/kernel/stream.h"
#include "zeclient/base/le_bytes.h"
#include "zeclient/base/short_str.h"
#include "zeclient/engine/field_conversion.h"
#include "zeclient/engine/filter_compare.h"
#include "zeclient/engine/list_cursors.h"
#include "zeclient/transport/client_comms_engine.h"

namespace ze {
namespace {

// Ids, counts and sizes in request and reply bodies are 4-byte little-endian integers.
constexpr size_t kIdSize = 4;
// Bytes a short-string name takes in the open request: the table name at 4 and the index name at
// 36.
constexpr size_t kNameWidth = 32;
constexpr size_t kRecordPropsCleared = 4;  // the sequence number of the record properties
constexpr TzeResult kResultDataCorruption = 0x2103;
constexpr uint16_t kFileNameSize = 255;
constexpr uint16_t kAllRights = 255;
constexpr std::string_view kTableType = "ZE";

// A cursor is on its database's connection: the open request names the database's id.
uint32_t ConnectionOf(TttBapiListItem* database, TzeClientCommsEngine* commsEngine) {
  if (const auto* client = dynamic_cast<const TZEClientDatabase*>(database)) {
    return client->Connection();
  }
  return commsEngine != nullptr ? commsEngine->ConnectionNumber() : 0;
}

}  // namespace

// The connection is fixed here, so every request this cursor later sends goes to the same
// connection even if the engine's number changes.
TZEClientTable::TZEClientTable(TttBapiListItem* database, TzeClientCommsEngine* commsEngine,
                               uint32_t translateMode, uint32_t shareMode, uint32_t openMode,
                               uint16_t indexId, std::string_view indexName,
                               std::string_view tableName, TttCollection* cursors)
    : TttBaseTable(database, translateMode, shareMode, openMode, indexId, indexName, tableName,
                   cursors),
      commsEngine_(commsEngine),
      connection_(ConnectionOf(database, commsEngine)) {}

// The result of the close is dropped; a destructor has no way to report it.
TZEClientTable::~TZEClientTable() {
  if (cursorId_ != kNoServerId) CloseCursor();
}

TzeResult TZEClientTable::SendRequest(uint32_t msgId, const void* request, uint32_t requestLength,
                                      bool requestIsStream, void* reply, uint32_t replySize,
                                      bool replyIsStream) {
  // Checked on every request, so a table built without an engine fails each operation the same way
  // instead of dereferencing null.
  if (commsEngine_ == nullptr) return kResultUnknownNetworkError;
  return commsEngine_->RequestOn(connection_, msgId, request, requestLength, requestIsStream,
                                 reply, replySize, replyIsStream);
}

// Callers pass the body as a span, so its length always matches the array or vector the body was
// built in.
TzeResult TZEClientTable::Send(uint32_t msgId, std::span<const uint8_t> body, void* reply,
                               uint32_t replySize) {
  if (reply != nullptr) std::memset(reply, 0, replySize);
  return SendRequest(msgId, body.data(), static_cast<uint32_t>(body.size()), false, reply,
                     replySize, false);
}

bool TZEClientTable::CheckAbort() {
  // An empty std::function means no handler is set; the handler gets abort starting as false and
  // may set it.
  if (!OnCheckAbort) return false;
  bool abort = false;
  OnCheckAbort(abort);
  return abort;
}

// ----- Sizes and layout

uint32_t TZEClientTable::GetRecordSize() {
  // The same size in every translate mode, because the server always exchanges whole dictionary
  // records.
  return static_cast<uint32_t>(dictionary_.GetRecordLength());
}

uint32_t TZEClientTable::CurrentKeyLength() const {
  const int32_t index = IndexId();
  // An index id past the dictionary's indexes gives length 0, and so a bookmark of only the 20
  // extra bytes.
  if (index >= dictionary_.IndexCount()) return 0;
  return static_cast<uint32_t>(dictionary_.GetIndexKeyLength(index));
}

// For example, a current index with a 12-byte key gives 12 + 20 = 32-byte bookmarks.
uint32_t TZEClientTable::GetBookmarkSize() { return CurrentKeyLength() + kBookmarkExtra; }

void TZEClientTable::LoadFieldDescs() {
  // Cleared first, so calling this again after the dictionary changes does not add the fields
  // twice.
  FieldDescs().Clear();
  uint16_t offset = 0;
  for (int32_t i = 0; i < dictionary_.FieldCount(); ++i) {
    TttFieldDescItem& item = AddFieldDesc(ConvertFieldDescToFld(dictionary_.GetFieldDescriptor(i)));
    // Logical fields lie one after the other, each as long as its BDE form.
    item.Logical().offset = offset;
    // For example, logical lengths 4, 10 and 8 give offsets 0, 4 and 14; the running offset is
    // 16-bit.
    offset = static_cast<uint16_t>(offset + item.Logical().length);
  }
}

int TZEClientTable::CompareFieldValues(const TFilterOperand& first, const TFilterOperand& second,
                                       uint16_t partialLength, bool caseInsensitive) {
  return CompareFilterValues(first, second, partialLength, caseInsensitive);
}

// ----- Opening and closing

TzeResult TZEClientTable::OpenCursor() {
  // Without a client database as owner the request carries kNoServerId as the database id.
  const auto* database = dynamic_cast<const TZEClientDatabase*>(Owner());
  // 74 bytes: the database id at 0, names at 4 and 36, the index id at 68, and the read-write and
  // shared flags at 72 and 73.
  std::array<uint8_t, kOpenCursorRequestSize> body{};
  StoreI32(body.data(), database != nullptr ? database->ServerDatabaseId() : kNoServerId);
  PutShortStr(body, 4, kNameWidth, FileNameOnly(GetTableName()));
  PutShortStr(body, 36, kNameWidth, GetIndexName());
  StoreU32(body.data() + 68, IndexId());
  body[72] = ReadWriteFlag(OpenMode());
  body[73] = SharedFlag(ShareMode());
  // Preset so that the last result reads 0x2501 if building the reply stream fails before Answer
  // is reached.
  SetLastError(kResultNoMemory);
  rtl::TMemoryStream reply;
  // The reply is read as a stream because the dictionary that follows the id has no fixed size.
  TzeResult result = SendRequest(kMsgOpenCursor, body.data(), body.size(), false, &reply, 0, true);
  if (result != kResultOk) {
    cursorId_ = kNoServerId;
  } else {
    try {
      reply.SetPosition(0);
      uint8_t id[kIdSize] = {};
      reply.ReadBuffer(id, kIdSize);
      // Kept at once, so that the server's cursor is closed should the rest not be readable.
      cursorId_ = LoadI32(id);
      dictionary_.ReadFromStream(reply);
      uint8_t index[kIdSize] = {};
      reply.ReadBuffer(index, kIdSize);
      const int32_t indexId = LoadI32(index);
      // An index id the dictionary does not have is treated like unreadable data and caught below
      // as 0x2103.
      if (indexId < 0 || indexId >= dictionary_.IndexCount()) throw std::range_error("index id");
      SetIndex(static_cast<uint16_t>(indexId), dictionary_.GetIndexName(indexId));
      SetFileName(GetTableName());
      SetOpen(true);
    } catch (const std::bad_alloc&) {
      result = kResultNoMemory;
    } catch (const std::exception&) {
      result = kResultDataCorruption;
    }
    // Reached after a successful send but a failed read: the server cursor is open and must be
    // closed.
    if (result != kResultOk) {
      dictionary_.Clear();
      CloseCursor();
      // Cleared even if the close itself failed, so the table never keeps an id it cannot use.
      cursorId_ = kNoServerId;
    }
  }
  // Runs on failure too; the dictionary is empty then, so the field list ends up empty.
  try {
    LoadFieldDescs();
  } catch (const std::exception&) {
    // A field that has no BDE form: the cursor cannot describe its records.
    if (result == kResultOk) {
      CloseCursor();
      result = kResultDataCorruption;
    }
  }
  return Answer(result);
}

TzeResult TZEClientTable::CloseCursor() {
  // Without a server cursor nothing is sent.
  if (cursorId_ == kNoServerId) return Answer(kResultInvalidHandle);
  const auto body = Body<kIdSize>();
  const TzeResult result = Send(kMsgCloseCursor, body);
  // On failure the open flag, the id and the ranges are all kept, so the caller can try again.
  if (result == kResultOk) {
    SetOpen(false);
    cursorId_ = kNoServerId;
    // The client's range stack is dropped along with the cursor it belonged to.
    ranges_.ClearAll();
  }
  return Answer(result);
}

TzeResult TZEClientTable::CloneCursor(bool readOnly, TttBaseTable*& cursor) {
  cursor = nullptr;
  auto body = Body<5>();
  // The byte is the read-write flag: 1 for a writable clone, 0 for a read-only one.
  body[4] = readOnly ? 0 : 1;
  uint8_t reply[kIdSize];
  const TzeResult result = Send(kMsgCloneCursor, body, reply, kIdSize);
  if (result != kResultOk) return Answer(result);
  std::array<uint8_t, kCurPropsSize> propsBytes{};
  // The properties are built from this cursor, so the clone gets this cursor's open mode.
  GetCursorProps(propsBytes);
  const CURProps props = ReadCurProps(propsBytes);
  auto clone = std::make_unique<TZEClientTable>(
      dynamic_cast<TttBapiListItem*>(Owner()), commsEngine_, TranslateMode(), ShareMode(),
      props.openMode, IndexId(), GetIndexName(), GetTableName(), Collection());
  // The id first: should the copy fail, freeing the clone closes the server's cursor.
  clone->cursorId_ = LoadI32(reply);
  clone->dictionary_.Assign(dictionary_);
  clone->SetOpen(IsOpen());
  clone->LoadFieldDescs();
  // Ownership passes to the caller only after every step has succeeded.
  cursor = clone.release();
  return Answer(kResultOk);
}

TzeResult TZEClientTable::GetCursorProps(std::span<uint8_t> props) {
  // The buffer must hold at least kCurPropsSize bytes; nothing is written when it is shorter.
  if (props.size() < kCurPropsSize) return Answer(kResultInvalidParameter);
  // Field descriptions are loaded on demand, because the logical record size below is taken from
  // the last field.
  if (FieldDescs().Count() == 0) LoadFieldDescs();
  CURProps p;
  p.tableName = GetTableName();
  p.fileNameSize = kFileNameSize;
  p.tableType = std::string(kTableType);
  p.fields = static_cast<uint16_t>(dictionary_.FieldCount());
  p.recordBufferSize = static_cast<uint16_t>(GetRecordSize());
  // The record size starts equal to the buffer size and changes only in logical mode.
  p.recordSize = p.recordBufferSize;
  const int32_t fields = FieldDescs().Count();
  if (TranslateMode() == kTranslateLogical && fields > 0) {
    const auto* last = static_cast<const TttFieldDescItem*>(FieldDescs().Items(fields - 1));
    // With the offsets 0, 4 and 14 and a last length of 8, the logical record size is 22.
    p.recordSize = static_cast<uint16_t>(last->Logical().offset + last->Logical().length);
  }
  p.keySize = static_cast<uint16_t>(CurrentKeyLength());
  p.indexes = static_cast<uint16_t>(dictionary_.IndexCount());
  p.validityChecks = static_cast<uint16_t>(ValidityRowCount(dictionary_));
  p.bookmarkSize = static_cast<uint16_t>(GetBookmarkSize());
  p.bookmarksStable = true;
  p.openMode = OpenMode();
  p.shareMode = ShareMode();
  p.indexed = true;
  p.sequenceNumbers = true;
  p.translateMode = TranslateMode();
  p.rights = kAllRights;
  p.filters = static_cast<uint16_t>(Filters().Count());
  WriteCurProps(p, props);
  return Answer(kResultOk);
}

// ----- Moving and fetching

TzeResult TZEClientTable::Fetch(uint32_t msgId, uint32_t lock, uint8_t* record,
                                uint8_t* recordProps) {
  // Without a buffer the server only moves (or locks); the current record always says its sizes.
  const bool current = msgId == kMsgFetchCurrent;
  // With no buffer the reply size is 0, so the server only moves the cursor.
  const uint32_t replySize = record != nullptr ? GetRecordSize() : 0;
  auto body = Body<kFetchRequestSize>();
  StoreU32(body.data() + 4, current ? GetRecordSize() : replySize);
  StoreU32(body.data() + 8, current || record != nullptr ? GetBookmarkSize() : 0);
  body[12] = MapLockType(lock);
  TzeResult result = SendRequest(msgId, body.data(), body.size(), false, record, replySize, false);
  // Only next and prior are asked again; a fetch of the current record returns the time-out at
  // once.
  while (result == kResultServerFilterTimedOut && !current && !CheckAbort()) {
    result = SendRequest(msgId, body.data(), body.size(), false, record, replySize, false);
  }
  // The record properties are zeroed whatever the result, because the server sends none.
  if (recordProps != nullptr) std::memset(recordProps, 0, kRecordPropsCleared);
  return Answer(result);
}

TzeResult TZEClientTable::FetchNext(uint32_t lock, uint8_t* record, uint8_t* recordProps) {
  return Fetch(kMsgFetchNext, lock, record, recordProps);
}

TzeResult TZEClientTable::FetchPrior(uint32_t lock, uint8_t* record, uint8_t* recordProps) {
  return Fetch(kMsgFetchPrior, lock, record, recordProps);
}

TzeResult TZEClientTable::FetchCurrent(uint32_t lock, uint8_t* record, uint8_t* recordProps) {
  return Fetch(kMsgFetchCurrent, lock, record, recordProps);
}

TzeResult TZEClientTable::SetToBegin() { return Answer(Send(kMsgSetToBegin, Body<kIdSize>())); }

TzeResult TZEClientTable::SetToEnd() { return Answer(Send(kMsgSetToEnd, Body<kIdSize>())); }

TzeResult TZEClientTable::SetToCursor(TttBaseTable* source) {
  // Only another server cursor has an id the server can look up.
  auto* server = dynamic_cast<TZEClientTable*>(source);
  if (server == nullptr) return Answer(kResultInvalidHandle);
  std::array<uint8_t, 8> body{};
  // The source's id comes first and this cursor's id second, the reverse of every other body.
  StoreI32(body.data(), server->cursorId_);
  StoreI32(body.data() + 4, cursorId_);
  return Answer(Send(kMsgSetToCursor, body));
}

TzeResult TZEClientTable::GetBookMark(uint8_t* bookmark) {
  if (bookmark == nullptr) return Answer(kResultInvalidParameter);
  // The size is taken from the current index, so a bookmark is only valid while the index is
  // unchanged.
  const uint32_t size = GetBookmarkSize();
  auto body = Body<8>();
  StoreU32(body.data() + 4, size);
  return Answer(
      SendRequest(kMsgGetBookMark, body.data(), body.size(), false, bookmark, size, false));
}

TzeResult TZEClientTable::SetToBookmark(const uint8_t* bookmark) {
  if (bookmark == nullptr) return Answer(kResultInvalidHandle);
  const uint32_t size = GetBookmarkSize();
  SetLastError(kResultNoMemory);
  // 8 header bytes and then the bookmark; a 32-byte bookmark gives a 40-byte body.
  std::vector<uint8_t> body(8 + size);
  StoreI32(body.data(), cursorId_);
  StoreU32(body.data() + 4, size);
  std::memcpy(body.data() + 8, bookmark, size);
  return Answer(Send(kMsgSetToBookmark, body));
}

TzeResult TZEClientTable::CompareBookMarks(const uint8_t* first, const uint8_t* second,
                                           int16_t& result) {
  if (first == nullptr || second == nullptr) {
    // When neither bookmark is present the result is 0.
    result = first != nullptr ? -1 : (second != nullptr ? 1 : 0);
    return Answer(kResultOk);
  }
  const uint32_t size = GetBookmarkSize();
  SetLastError(kResultNoMemory);
  // Both bookmarks follow the header, so 32-byte bookmarks give 8 + 64 = 72 bytes.
  std::vector<uint8_t> body(8 + 2 * size_t{size});
  StoreI32(body.data(), cursorId_);
  StoreU32(body.data() + 4, size);
  std::memcpy(body.data() + 8, first, size);
  std::memcpy(body.data() + 8 + size, second, size);
  uint8_t reply[kIdSize];
  const TzeResult code = Send(kMsgCompareBookMarks, body, reply, kIdSize);
  if (code == kResultOk) {
    const int32_t order = LoadI32(reply);
    // Any signed value from the server is reduced to -1, 0 or 1; on failure result is left as it
    // was.
    result = order < 0 ? -1 : (order > 0 ? 1 : 0);
  }
  return Answer(code);
}

TzeResult TZEClientTable::GetExactRecordCount(uint32_t& count) {
  // With filters active the count comes from the base GetRecordCount instead of the server's
  // count.
  if (FiltersActive()) return GetRecordCount(count);
  uint8_t reply[kIdSize];
  const TzeResult result = Send(kMsgRecordCount, Body<kIdSize>(), reply, kIdSize);
  // On failure count is 0 rather than left unchanged.
  count = result == kResultOk ? LoadU32(reply) : 0;
  return Answer(result);
}

// ----- Changing records

TzeResult TZEClientTable::InitRecord(uint8_t* record) {
  if (record == nullptr) return Answer(kResultInvalidParameter);
  // The dictionary fills in each field's blank form and null state.
  dictionary_.InitRecord(record);
  return Answer(kResultOk);
}

TzeResult TZEClientTable::SendRecord(uint32_t msgId, const uint8_t* record, uint8_t flag) {
  if (record == nullptr) return Answer(kResultInvalidParameter);
  const uint32_t size = GetRecordSize();
  SetLastError(kResultNoMemory);
  // The 13-byte head and then the record, so a 100-byte record makes a 113-byte body.
  std::vector<uint8_t> body(kRecordRequestHead + size);
  StoreI32(body.data(), cursorId_);
  StoreU32(body.data() + 4, size);
  StoreU32(body.data() + 8, GetBookmarkSize());
  // This byte holds the lock type for insert and the release flag for modify.
  body[12] = flag;
  std::memcpy(body.data() + kRecordRequestHead, record, size);
  return Answer(Send(msgId, body));
}

TzeResult TZEClientTable::InsertRecord(uint32_t lock, const uint8_t* record) {
  return SendRecord(kMsgInsertRecord, record, MapLockType(lock));
}

TzeResult TZEClientTable::ModifyRecord(const uint8_t* record, bool releaseLock) {
  return SendRecord(kMsgModifyRecord, record, releaseLock ? 1 : 0);
}

TzeResult TZEClientTable::DeleteRecord(uint8_t* record) {
  // With a buffer, the deleted record comes back into it; without one, size 0 asks for no record.
  const uint32_t size = record != nullptr ? GetRecordSize() : 0;
  auto body = Body<8>();
  StoreU32(body.data() + 4, size);
  return Answer(
      SendRequest(kMsgDeleteRecord, body.data(), body.size(), false, record, size, false));
}

// ----- Locks

TzeResult TZEClientTable::AcqTableLock(uint32_t lockType) {
  auto body = Body<5>();
  // The lock byte is 0 for none, 1 for read and 2 for write.
  body[4] = MapLockType(lockType);
  return Answer(Send(kMsgAcqTableLock, body));
}

TzeResult TZEClientTable::RelTableLock(bool all, uint32_t lockType) {
  auto body = Body<6>();
  // Byte 4 asks to release all locks, byte 5 names the lock type.
  body[4] = all ? 1 : 0;
  body[5] = MapLockType(lockType);
  return Answer(Send(kMsgRelTableLock, body));
}

TzeResult TZEClientTable::IsTableLocked(uint32_t lockType, uint16_t& locks) {
  auto body = Body<5>();
  body[4] = MapLockType(lockType);
  uint8_t reply[1];
  const TzeResult result = Send(kMsgIsTableLocked, body, reply, 1);
  // Reports one lock or none; a failed request always gives 0.
  locks = result == kResultOk && reply[0] != 0 ? 1 : 0;
  return Answer(result);
}

TzeResult TZEClientTable::RelRecordLock(bool all) {
  auto body = Body<5>();
  // Only the all flag follows the id; the record lock is not named.
  body[4] = all ? 1 : 0;
  return Answer(Send(kMsgRelRecordLock, body));
}

}  // namespace ze
