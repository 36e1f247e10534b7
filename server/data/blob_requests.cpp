// BLOB requests. A BLOB belongs to its table and is named by its number, which a record keeps in
// a BLOB field. Every body starts with the cursor id (4 bytes).
//
//   id     request body (offset: field)          reply                     results
//   0x600  create BLOB                           u32 BLOB number           0; 0x2A0B; 0x3C3E
//   0x602  read: 4 BLOB number, 8 offset,        u32 bytes read n, then    0; 0x272E no such BLOB;
//          12 length asked                       n bytes (n is what there  0x2207 the offset is at
//          or
//                                                is, at most the length)   past its end
//   0x603  size: 4 BLOB number                   u32 size                  0; 0x272E
//   0x604  truncate: 4 BLOB number, 8 length     none                      0; 0x272E; 0x271F longer
//                                                                          than it is; 0x2A0B;
//                                                                          0x3C3D a record that
//                                                                          holds it is locked
//                                                                          elsewhere; 0x3C3E
//   0x605  write: 4 BLOB number, 8 offset,       none                      0; 0x272E; 0x270E offset
//          12 length n, 16 n bytes                                         past its end; 0x271F it
//                                                                          would pass 256 MB;
//                                                                          0x2A0B; 0x3C3D; 0x3C3E
//   0x608  free: 4 BLOB number, 8 read-only      none                      0; 0x272E
//          flag
//
// Choices: a BLOB is changed for the record under edit. Its changes stay with the cursor (reads
// through that cursor see them, others see the BLOB as it was) until a record holding the BLOB is
// posted through the cursor: then they go to the table file with the record, in its one write.
// Freeing the BLOB, as a cancelled edit does, drops them; freeing it after the post finds nothing
// left to drop. A BLOB made by create exists only for its cursor until then. A change is refused
// while another cursor's lock, or another transaction, holds a record that holds the BLOB, the
// way a change of that record is. A BLOB no record holds is dropped when its table is next read
// from its file.
#include <vector>

#include "server/data/table_access.h"
#include "zeclient/base/le_bytes.h"

namespace zesrv::data {
namespace {

constexpr uint16_t kEndOfBlob = 0x2207;

// What the cursor sees of a BLOB: its own changes, else the table's content.
const std::vector<uint8_t>& ContentOf(Cursor& cursor, uint32_t number) {
  if (const std::vector<uint8_t>* pending = cursor.Blobs().Find(number)) return *pending;
  const std::vector<uint8_t>* blob = cursor.Table().Blob(number);
  if (!blob)
    throw storage::StorageError(storage::codes::kBlobHandle, "no BLOB " + std::to_string(number));
  return *blob;
}

// The cursor's own content of the BLOB, to change: begun from the table's on the first change,
// once the records that hold the BLOB are found free to change.
std::vector<uint8_t>& ContentToChange(Cursor& cursor, uint32_t number) {
  const std::vector<uint8_t>& current = ContentOf(cursor, number);
  if (!cursor.Blobs().Made(number)) CheckBlobChange(cursor, number);
  return cursor.Blobs().Change(number, current);
}

DataReply CreateBlob(RequestContext& context, const Body& body) {
  Cursor& cursor = WritableCursorOf(context, body.U32(0));
  if (cursor.Shared()->locks.TableBlocksChanges(cursor.Id())) return Fail(codes::kTableLocked);
  const uint32_t number = cursor.Table().NewBlobNumber();
  cursor.Blobs().Make(number);
  return U32Reply(number);
}

DataReply GetBlob(RequestContext& context, const Body& body) {
  Cursor& cursor = CursorOf(context, body.U32(0));
  const std::vector<uint8_t>& blob = ContentOf(cursor, body.U32(4));
  const uint32_t offset = body.U32(8);
  const uint32_t length = body.U32(12);
  if (offset > blob.size() || (offset == blob.size() && length > 0)) return Fail(kEndOfBlob);
  const size_t n = std::min<size_t>(length, blob.size() - offset);
  std::vector<uint8_t> reply(4 + n);
  ze::StoreU32(reply.data(), static_cast<uint32_t>(n));
  std::copy(blob.begin() + offset, blob.begin() + static_cast<ptrdiff_t>(offset + n),
            reply.begin() + 4);
  return Ok(std::move(reply));
}

DataReply GetBlobSize(RequestContext& context, const Body& body) {
  Cursor& cursor = CursorOf(context, body.U32(0));
  return U32Reply(static_cast<uint32_t>(ContentOf(cursor, body.U32(4)).size()));
}

DataReply TruncateBlob(RequestContext& context, const Body& body) {
  Cursor& cursor = WritableCursorOf(context, body.U32(0));
  const uint32_t number = body.U32(4), length = body.U32(8);
  if (length > ContentOf(cursor, number).size())
    throw storage::StorageError(storage::codes::kBlobLength,
                                "BLOB " + std::to_string(number) + " is shorter");
  ContentToChange(cursor, number).resize(length);
  return Ok();
}

DataReply PutBlob(RequestContext& context, const Body& body) {
  Cursor& cursor = WritableCursorOf(context, body.U32(0));
  const uint32_t number = body.U32(4), offset = body.U32(8);
  const std::span<const uint8_t> bytes = body.Bytes(16, body.U32(12));
  if (offset > ContentOf(cursor, number).size())
    throw storage::StorageError(storage::codes::kBlobOffset,
                                "a write past the end of BLOB " + std::to_string(number));
  if (offset + uint64_t{bytes.size()} > storage::Table::kMaxBlobSize)
    throw storage::StorageError(storage::codes::kBlobLength,
                                "BLOB " + std::to_string(number) + " would grow too long");
  std::vector<uint8_t>& blob = ContentToChange(cursor, number);
  if (offset + bytes.size() > blob.size()) blob.resize(offset + bytes.size());
  std::copy(bytes.begin(), bytes.end(), blob.begin() + offset);
  return Ok();
}

DataReply FreeBlob(RequestContext& context, const Body& body) {
  body.Need(9);
  Cursor& cursor = CursorOf(context, body.U32(0));
  const uint32_t number = body.U32(4);
  if (!cursor.Blobs().Drop(number)) ContentOf(cursor, number);
  return Ok();
}

constexpr Route kRoutes[] = {
    {0x600, CreateBlob},   {0x602, GetBlob}, {0x603, GetBlobSize},
    {0x604, TruncateBlob}, {0x605, PutBlob}, {0x608, FreeBlob},
};

}  // namespace

std::span<const Route> BlobRoutes() { return kRoutes; }

}  // namespace zesrv::data
