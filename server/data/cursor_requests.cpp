// Cursor requests: opening and closing cursors, table locks, record counts, positioning,
// bookmarks, keys, indexes, ranges, clones and server-side filters. Every body but 0x500 and
// 0x70B starts with the cursor id (4 bytes); a cursor of another connection is no cursor here.
//
//   id     request body (offset: field)          reply                     results
//   0x500  open cursor: 0 database id (4),       stream: u32 cursor id,    0; 0x3C09; 0x2728 no such
//          4 table name (1+31), 36 index name    the dictionary (stream    table; 0x270D no such index;
//          (1+31), 68 index id (4), 72 read-     form), u32 index id       0x2A0B read-write asked of a
//          write flag, 73 shared flag; 74                                  read-only database or file;
//                                                                          0x280B exclusive use
//                                                                          elsewhere; 0x3C45/0x3C47
//   0x510  lock table: 4 lock byte               none                      0; 0x3C3E held elsewhere
//   0x511  release table lock: 4 all flag,       none                      0; 0x2802 none held
//          5 lock byte
//   0x512  is table locked: 4 lock byte          1 byte: 1 when a cursor   0
//                                                of this connection holds
//                                                one of that type
//   0x517  record count                          u32: records in range     0
//                                                that pass the filter
//   0x700  to the beginning / 0x701 to the end   none                      0
//   0x702  close cursor                          none                      0; 0x3C0A
//   0x703  get bookmark: 4 bookmark size         the bookmark              0; 0x2702 a size other
//                                                                          than key length + 20;
//                                                                          0x2205 at a key crack
//   0x704  to bookmark: 4 size b, 8 bookmark     none                      0; 0x2729 not a bookmark
//                                                                          of this table; 0x2206 its
//                                                                          record is gone and its key
//                                                                          is of another index
//   0x705  to key: 4 search (0 equal, 1 great-   none                      0; 0x2206 no record has the
//          er, 2 greater or equal), 5 direct-                              key (equal only; the crack
//          key flag, 6 field count (4), 10 par-                            is taken all the same);
//          tial length (4), 14 length k (4),                               0x2740 a record image on
//          18 key or record image (k)                                      index 0; 0x2736 too short;
//                                                                          0x2737 too many fields
//   0x706  switch index: 4 name (1+31), 36 in-   none                      0; 0x270D; 0x2205 stay on
//          dex id (4), 40 stay-on-record flag                              record asked off a record
//   0x707  set range: 4 key-itself flag, 5/18    none                      0; as 0x705 for each key
//          field counts, 9/22 partial lengths,
//          13/26 lengths (0: no bound), 17/30
//          inclusive flags, 31 start key, then
//          end key
//   0x708  reset range                           none                      0
//   0x709  compare bookmarks: 4 size b, 8        i32 -1, 0 or 1            0; 0x2729
//          first (b), 8+b second (b)
//   0x70A  clone cursor: 4 read-write flag       u32 new cursor id         0; 0x2A0B read-write from
//                                                                          a read-only cursor
//   0x70B  to cursor: 0 source cursor id,        none                      0; 0x2A04 another table;
//          4 this cursor's id                                              0x2205 the source stands at
//                                                                          a key crack of another index
//   0x70C  server filter: 4 time-out in ms (4;   none                      0; 0x3C50 a tree that does
//          0 none), 8 filter tree (its size)                               not hold together; 0x3C51 a
//                                                                          field it names is not there
//
// Choices: a key given as a record image has its key built from the record's fields; a field
// count of 0 with no partial length means every key field; the partial length counts only for a
// text field. Setting a range, or resetting it, leaves the cursor where it is (the client moves
// it next); switching the index drops the range. A clone stands where its source stands and keeps
// its range, but not its filter. A filter tree with no node clears the filter. The filter's
// time-out bounds how long one move looks at records: at the time-out the cursor stays on the
// last record looked at and the move answers 0x3C54, so a repeated move goes on from there.
#include <vector>

#include "server/data/table_access.h"
#include "server/storage/table_directory.h"
#include "zeclient/base/le_bytes.h"

namespace zesrv::data {
namespace {

constexpr size_t kNameWidth = 32;
constexpr uint16_t kExclusiveElsewhere = 0x280B;

int32_t IndexByNameOrId(const storage::Table& table, const std::string& name, int32_t id) {
  const int32_t number = name.empty() ? id : table.Dictionary().GetIndexFromName(name);
  if (number < 0 || number >= table.IndexCount())
    throw RequestError(codes::kNoSuchIndex, "no index \"" + name + "\" (" + std::to_string(id) + ")");
  return number;
}

DataReply OpenCursor(RequestContext& context, const Body& body) {
  body.Need(74);
  Database& database = DatabaseOf(context, body.U32(0));
  const std::string file = ExistingTableFile(database, body.Str(4, kNameWidth));
  const bool readWrite = body.Flag(72);
  const bool shared = body.Flag(73);
  if (readWrite && !database.readWrite) return Fail(storage::codes::kTableReadOnly);
  std::shared_ptr<SharedTable> table =
      context.service.OpenTable(file, context.log, context.mayWait);
  if (readWrite && !table->table->Writable()) return Fail(storage::codes::kTableReadOnly);
  if (table->exclusiveOwner && table->exclusiveOwner != &context.connection)
    return Fail(kExclusiveElsewhere);
  if (!shared) {
    for (const Cursor* other : table->cursors) {
      if (other->Owner().connection != &context.connection) return Fail(kExclusiveElsewhere);
    }
  }
  const int32_t index = IndexByNameOrId(*table->table, body.Str(36, kNameWidth), body.I32(68));
  Cursor& cursor = context.connection.AddCursor(std::make_unique<Cursor>(
      context.service.NewId(), database, table, index, readWrite));
  if (!shared) table->exclusiveOwner = &context.connection;

  const std::vector<uint8_t>& dictionary = table->table->DictionaryStream();
  std::vector<uint8_t> reply(4 + dictionary.size() + 4);
  ze::StoreU32(reply.data(), cursor.Id());
  std::copy(dictionary.begin(), dictionary.end(), reply.begin() + 4);
  ze::StoreU32(reply.data() + 4 + dictionary.size(), static_cast<uint32_t>(index));
  return Stream(std::move(reply));
}

DataReply AcquireTableLock(RequestContext& context, const Body& body) {
  Cursor& cursor = CursorOf(context, body.U32(0));
  if (!cursor.Shared()->locks.AcquireTableLock(cursor.Id(), LockTypeOf(body.U8(4))))
    return Fail(codes::kTableLocked);
  return Ok();
}

DataReply ReleaseTableLock(RequestContext& context, const Body& body) {
  Cursor& cursor = CursorOf(context, body.U32(0));
  if (!cursor.Shared()->locks.ReleaseTableLock(cursor.Id(), LockTypeOf(body.U8(5)), body.Flag(4)))
    return Fail(codes::kUnlockFailed);
  return Ok();
}

DataReply IsTableLocked(RequestContext& context, const Body& body) {
  Cursor& cursor = CursorOf(context, body.U32(0));
  std::set<uint32_t> mine;
  for (const Cursor* other : cursor.Shared()->cursors) {
    if (other->Owner().connection == &context.connection) mine.insert(other->Id());
  }
  const bool locked = cursor.Shared()->locks.TableLockedByAny(mine, LockTypeOf(body.U8(4)));
  return Ok(std::vector<uint8_t>{static_cast<uint8_t>(locked ? 1 : 0)});
}

DataReply RecordCount(RequestContext& context, const Body& body) {
  return U32Reply(CursorOf(context, body.U32(0)).Count());
}

DataReply SetToBegin(RequestContext& context, const Body& body) {
  CursorOf(context, body.U32(0)).SetToBegin();
  return Ok();
}

DataReply SetToEnd(RequestContext& context, const Body& body) {
  CursorOf(context, body.U32(0)).SetToEnd();
  return Ok();
}

DataReply CloseCursor(RequestContext& context, const Body& body) {
  const uint32_t id = body.U32(0);
  if (!context.connection.FindCursor(id)) return Fail(codes::kNoCursor);
  context.connection.CloseCursor(id, context.log);
  return Ok();
}

DataReply GetBookmark(RequestContext& context, const Body& body) {
  Cursor& cursor = CursorOf(context, body.U32(0));
  if (body.U32(4) != cursor.BookmarkSize()) return Fail(codes::kInvalidParameter);
  std::vector<uint8_t> bookmark;
  const uint16_t result = cursor.GetBookmark(bookmark);
  return result == 0 ? Ok(std::move(bookmark)) : Fail(result);
}

DataReply SetToBookmark(RequestContext& context, const Body& body) {
  Cursor& cursor = CursorOf(context, body.U32(0));
  return Answer(cursor.GoToBookmark(body.Bytes(8, body.U32(4))));
}

// A key of a request: `length` bytes at `offset`, checked against the cursor's index.
SearchKey KeyOf(const Cursor& cursor, const Body& body, size_t offset, uint32_t length,
                bool isKey, int32_t fields, int32_t partial) {
  const std::span<const uint8_t> bytes = body.Bytes(offset, length);
  SearchKey key{std::vector<uint8_t>(bytes.begin(), bytes.end()), isKey, fields, partial};
  if (const uint16_t result = cursor.CheckKey(key))
    throw RequestError(result, "a key that does not fit the index");
  return key;
}

DataReply SetToKey(RequestContext& context, const Body& body) {
  Cursor& cursor = CursorOf(context, body.U32(0));
  const uint8_t search = body.U8(4);
  SearchKey key = KeyOf(cursor, body, 18, body.U32(14), body.Flag(5), body.I32(6), body.I32(10));
  const KeySearch how = search == 1   ? KeySearch::kGreater
                        : search == 2 ? KeySearch::kGreaterOrEqual
                                      : KeySearch::kEqual;
  return Answer(cursor.SetToKey(how, std::move(key)));
}

DataReply SwitchToIndex(RequestContext& context, const Body& body) {
  Cursor& cursor = CursorOf(context, body.U32(0));
  const int32_t index = IndexByNameOrId(cursor.Table(), body.Str(4, kNameWidth), body.I32(36));
  return Answer(cursor.SwitchIndex(index, body.Flag(40)));
}

DataReply SetRange(RequestContext& context, const Body& body) {
  Cursor& cursor = CursorOf(context, body.U32(0));
  const bool isKey = body.Flag(4);
  const uint32_t startLength = body.U32(13), endLength = body.U32(26);
  std::optional<RangeBound> start, end;
  if (startLength > 0)
    start = RangeBound{KeyOf(cursor, body, 31, startLength, isKey, body.I32(5), body.I32(9)),
                       body.Flag(17)};
  if (endLength > 0)
    end = RangeBound{
        KeyOf(cursor, body, 31 + size_t{startLength}, endLength, isKey, body.I32(18), body.I32(22)),
        body.Flag(30)};
  cursor.SetRange(std::move(start), std::move(end));
  return Ok();
}

DataReply ResetRange(RequestContext& context, const Body& body) {
  CursorOf(context, body.U32(0)).ResetRange();
  return Ok();
}

DataReply CompareBookmarks(RequestContext& context, const Body& body) {
  Cursor& cursor = CursorOf(context, body.U32(0));
  const uint32_t size = body.U32(4);
  int32_t order = 0;
  const uint16_t result =
      cursor.CompareBookmarks(body.Bytes(8, size), body.Bytes(8 + size_t{size}, size), order);
  if (result != 0) return Fail(result);
  return U32Reply(static_cast<uint32_t>(order));
}

DataReply CloneCursor(RequestContext& context, const Body& body) {
  Cursor& cursor = CursorOf(context, body.U32(0));
  const bool readWrite = body.Flag(4);
  if (readWrite && !cursor.ReadWrite()) return Fail(storage::codes::kTableReadOnly);
  Cursor& clone = context.connection.AddCursor(cursor.Clone(context.service.NewId(), readWrite));
  return U32Reply(clone.Id());
}

DataReply SetToCursor(RequestContext& context, const Body& body) {
  Cursor& source = CursorOf(context, body.U32(0));
  Cursor& cursor = CursorOf(context, body.U32(4));
  return Answer(cursor.SetToCursor(source));
}

DataReply ServerFilterRequest(RequestContext& context, const Body& body) {
  Cursor& cursor = CursorOf(context, body.U32(0));
  const uint32_t timeout = body.U32(4);
  cursor.SetFilter(ServerFilter::Parse(body.Rest(8), cursor.Table().Dictionary()), timeout);
  return Ok();
}

constexpr Route kRoutes[] = {
    {0x500, OpenCursor},       {0x510, AcquireTableLock}, {0x511, ReleaseTableLock},
    {0x512, IsTableLocked},    {0x517, RecordCount},      {0x700, SetToBegin},
    {0x701, SetToEnd},         {0x702, CloseCursor},      {0x703, GetBookmark},
    {0x704, SetToBookmark},    {0x705, SetToKey},         {0x706, SwitchToIndex},
    {0x707, SetRange},         {0x708, ResetRange},       {0x709, CompareBookmarks},
    {0x70A, CloneCursor},      {0x70B, SetToCursor},      {0x70C, ServerFilterRequest},
};

}  // namespace

std::span<const Route> CursorRoutes() { return kRoutes; }

}  // namespace zesrv::data
