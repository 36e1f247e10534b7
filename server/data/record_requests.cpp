// Record requests: fetching, locking, deleting, inserting and modifying records, and keys. Every
// body starts with the cursor id (4 bytes). The lock byte: 0 none, 1 read lock, 2 write lock.
//
//   id     request body (offset: field)          reply                     results
//   0x800  fetch current: 4 record size r (4),   the record (at most r     0; 0x2205 on no record;
//          8 bookmark size (4), 12 lock byte     bytes)                    0x2206 its record is outside
//                                                                          the range or fails the
//                                                                          filter; 0x3C3D locked
//   0x801  fetch next: 4 record size or 0,       the record (none for      0; 0x2202 at the end; 0x3C54
//          8 bookmark size or 0, 12 lock byte    size 0: only moves)       the filter timed out; 0x3C3D
//   0x802  fetch prior: as 0x801                 as 0x801                  0; 0x2201 at the beginning;
//                                                                          0x3C54; 0x3C3D
//   0x803  release record lock: 4 all flag       none                      0; 0x2802 none held; 0x2205
//   0x804  delete: 4 record size or 0            the deleted record        0; 0x2205; 0x3C3D locked
//                                                                          elsewhere; 0x3C3E table
//                                                                          locked elsewhere; 0x2A0B
//   0x805  insert: 4 record size r, 8 bookmark   none                      0; 0x2721 r is not the
//          size, 12 lock byte, 13 record (r)                               record size; 0x3C42 key
//                                                                          violation; 0x3C3E; 0x2A0B
//   0x806  modify: 4 record size r, 8 bookmark   none                      0; 0x2205; 0x2721; 0x3C42;
//          size, 12 release-lock flag, 13                                  0x3C3D; 0x3C3E; 0x2A0B
//          record (r)
//   0x807  extract key: 4 key length (4), 8      the key in the current    0; 0x2205 (current record
//          use-current-record flag, 9 record     index (at most the        asked for, none there);
//          image (record size)                   length asked)             0x2721
//   0x808  record for key: 4 direct-key flag,    the record (at most the   0; 0x2206 no record of the
//          5 field count (4), 9 partial length   record size asked)        range has the key and passes
//          (4), 13 record size (4), 17 key                                 the filter; 0x2740; 0x2736;
//          length k (4), 21 bookmark size (4),                             0x2737
//          25 key (k)
//
// Choices: a fetch with a lock moves first and then locks, so a refused lock leaves the cursor
// on the record it could not lock. An insert leaves the cursor on the new record (with the lock
// asked for); auto-increment fields left null get the table's next value. A delete leaves the
// cursor at the crack where the record stood. A record changed inside a transaction is held for
// the transaction until it ends, so no other connection changes or locks it meanwhile. Reading
// never waits for a lock: locks keep others from changing and locking, not from reading. An
// insert or modify carries the cursor's changes of the BLOBs the record holds (blob_requests.cpp)
// into the table with it, in one write; the cursor's other BLOB changes end with the post.
#include <vector>

#include "server/data/table_access.h"

namespace zesrv::data {
namespace {

using codes::kRecordLocked;
constexpr uint16_t kNoCurrentRecord = 0x2205;
constexpr uint16_t kInvalidRecord = 0x2721;

DataReply RecordReply(const Cursor& cursor, uint32_t slot, uint32_t size) {
  const uint8_t* image = cursor.Table().Records().Image(slot);
  const size_t n = std::min<size_t>(size, cursor.Table().RecordSize());
  return Ok(std::vector<uint8_t>(image, image + n));
}

uint16_t Lock(Cursor& cursor, uint32_t slot, uint8_t lockByte) {
  const LockType type = LockTypeOf(lockByte);
  if (type == LockType::kNone) return 0;
  if (type == LockType::kWrite && !cursor.ReadWrite()) return storage::codes::kTableReadOnly;
  const Transaction* txn = cursor.Owner().transaction.get();
  return cursor.Shared()->locks.LockRecord(cursor.Table().Records().Seq(slot), cursor.Id(),
                                           txn ? txn->id : 0, type)
             ? 0
             : kRecordLocked;
}

// The cursor's record, for a change: there, and no one else's lock in the way.
uint32_t RecordToChange(Cursor& cursor) {
  const std::optional<uint32_t> slot = cursor.CurrentRecord();
  if (!slot) throw RequestError(kNoCurrentRecord, "the cursor is on no record");
  const Transaction* txn = cursor.Owner().transaction.get();
  if (!cursor.Shared()->locks.MayChangeRecord(cursor.Table().Records().Seq(*slot), cursor.Id(),
                                              txn ? txn->id : 0))
    throw RequestError(kRecordLocked, "the record is locked");
  if (cursor.Shared()->locks.TableBlocksChanges(cursor.Id()))
    throw RequestError(codes::kTableLocked, "the table is locked");
  return *slot;
}

std::span<const uint8_t> RecordOf(const Cursor& cursor, const Body& body) {
  const uint32_t size = body.U32(4);
  if (size != cursor.Table().RecordSize())
    throw RequestError(kInvalidRecord, "a record of " + std::to_string(size) + " bytes");
  return body.Bytes(13, size);
}

void HoldForTransaction(Cursor& cursor, Transaction* txn, uint32_t seq) {
  if (txn) cursor.Shared()->locks.HoldForTransaction(seq, txn->id);
}

DataReply FetchCurrent(RequestContext& context, const Body& body) {
  body.Need(13);
  Cursor& cursor = CursorOf(context, body.U32(0));
  uint32_t slot = 0;
  if (const uint16_t result = cursor.Current(slot)) return Fail(result);
  if (const uint16_t result = Lock(cursor, slot, body.U8(12))) return Fail(result);
  return RecordReply(cursor, slot, body.U32(4));
}

DataReply Fetch(RequestContext& context, const Body& body, bool forward) {
  body.Need(13);
  Cursor& cursor = CursorOf(context, body.U32(0));
  uint32_t slot = 0;
  const uint16_t moved = forward ? cursor.Next(slot) : cursor.Prior(slot);
  if (moved != 0) return Fail(moved);
  if (const uint16_t result = Lock(cursor, slot, body.U8(12))) return Fail(result);
  return RecordReply(cursor, slot, body.U32(4));
}

DataReply FetchNext(RequestContext& context, const Body& body) { return Fetch(context, body, true); }
DataReply FetchPrior(RequestContext& context, const Body& body) {
  return Fetch(context, body, false);
}

DataReply ReleaseRecordLock(RequestContext& context, const Body& body) {
  Cursor& cursor = CursorOf(context, body.U32(0));
  if (body.Flag(4)) {
    cursor.Shared()->locks.ReleaseRecordsOf(cursor.Id());
    return Ok();
  }
  const std::optional<uint32_t> slot = cursor.CurrentRecord();
  if (!slot) return Fail(kNoCurrentRecord);
  if (!cursor.Shared()->locks.ReleaseRecord(cursor.Table().Records().Seq(*slot), cursor.Id()))
    return Fail(codes::kUnlockFailed);
  return Ok();
}

DataReply DeleteRecord(RequestContext& context, const Body& body) {
  Cursor& cursor = WritableCursorOf(context, body.U32(0));
  const uint32_t size = body.U32(4);
  const uint32_t slot = RecordToChange(cursor);
  DataReply reply = RecordReply(cursor, slot, size);
  const uint32_t seq = cursor.Table().Records().Seq(slot);
  Transaction* txn = TransactionOf(cursor);
  cursor.Table().Delete(slot, txn ? txn->id : 0, txn ? &txn->undo : nullptr);
  cursor.Shared()->locks.ReleaseRecord(seq, cursor.Id());
  HoldForTransaction(cursor, txn, seq);
  return reply;
}

DataReply InsertRecord(RequestContext& context, const Body& body) {
  Cursor& cursor = WritableCursorOf(context, body.U32(0));
  const std::span<const uint8_t> record = RecordOf(cursor, body);
  if (cursor.Shared()->locks.TableBlocksChanges(cursor.Id())) return Fail(codes::kTableLocked);
  const std::vector<storage::BlobContent> blobs = BlobsToPost(cursor, record.data());
  Transaction* txn = TransactionOf(cursor);
  const uint32_t slot = cursor.Table().Insert(record.data(), txn ? txn->id : 0,
                                              txn ? &txn->undo : nullptr, blobs);
  cursor.Blobs().Clear();
  HoldForTransaction(cursor, txn, cursor.Table().Records().Seq(slot));
  cursor.SetOn(slot);
  return Answer(Lock(cursor, slot, body.U8(12)));
}

DataReply ModifyRecord(RequestContext& context, const Body& body) {
  Cursor& cursor = WritableCursorOf(context, body.U32(0));
  const std::span<const uint8_t> record = RecordOf(cursor, body);
  const uint32_t slot = RecordToChange(cursor);
  const uint32_t seq = cursor.Table().Records().Seq(slot);
  const std::vector<storage::BlobContent> blobs = BlobsToPost(cursor, record.data());
  Transaction* txn = TransactionOf(cursor);
  cursor.Table().Update(slot, record.data(), txn ? txn->id : 0, txn ? &txn->undo : nullptr,
                        blobs);
  cursor.Blobs().Clear();
  HoldForTransaction(cursor, txn, seq);
  if (body.Flag(12)) cursor.Shared()->locks.ReleaseRecord(seq, cursor.Id());
  cursor.SetOn(slot);
  return Ok();
}

DataReply ExtractKey(RequestContext& context, const Body& body) {
  Cursor& cursor = CursorOf(context, body.U32(0));
  const uint32_t length = body.U32(4);
  const storage::Table& table = cursor.Table();
  const uint8_t* image;
  uint32_t seq = 0;
  if (body.Flag(8)) {
    const std::optional<uint32_t> slot = cursor.CurrentRecord();
    if (!slot) return Fail(kNoCurrentRecord);
    image = table.Records().Image(*slot);
    seq = table.Records().Seq(*slot);
  } else {
    if (body.Size() < 9 + table.RecordSize()) return Fail(kInvalidRecord);
    image = body.Bytes(9, table.RecordSize()).data();
  }
  const storage::KeyLayout& layout = cursor.Index().Layout();
  std::vector<uint8_t> key(static_cast<size_t>(layout.KeyLength()));
  layout.BuildKey(image, seq, key.data());
  if (key.size() > length) key.resize(length);
  return Ok(std::move(key));
}

DataReply RecordForKey(RequestContext& context, const Body& body) {
  Cursor& cursor = CursorOf(context, body.U32(0));
  SearchKey key{{}, body.Flag(4), body.I32(5), body.I32(9)};
  const std::span<const uint8_t> bytes = body.Bytes(25, body.U32(17));
  key.bytes.assign(bytes.begin(), bytes.end());
  if (const uint16_t result = cursor.CheckKey(key)) return Fail(result);
  uint32_t slot = 0;
  if (const uint16_t result = cursor.FindKey(key, slot)) return Fail(result);
  return RecordReply(cursor, slot, body.U32(13));
}

constexpr Route kRoutes[] = {
    {0x800, FetchCurrent}, {0x801, FetchNext},    {0x802, FetchPrior},
    {0x803, ReleaseRecordLock}, {0x804, DeleteRecord}, {0x805, InsertRecord},
    {0x806, ModifyRecord}, {0x807, ExtractKey},   {0x808, RecordForKey},
};

}  // namespace

std::span<const Route> RecordRoutes() { return kRoutes; }

}  // namespace zesrv::data
