// BLOB requests. A BLOB belongs to its table and is named by its number, which a record keeps in
// a BLOB field. Every body starts with the cursor id (4 bytes).
//
//   id     request body (offset: field)          reply                     results
//   0x600  create BLOB                           u32 BLOB number           0; 0x2A0B
//   0x602  read: 4 BLOB number, 8 offset,        u32 bytes read n, then    0; 0x272E no such BLOB;
//          12 length asked                       n bytes (n is what there  0x2207 the offset is at or
//                                                is, at most the length)   past its end
//   0x603  size: 4 BLOB number                   u32 size                  0; 0x272E
//   0x604  truncate: 4 BLOB number, 8 length     none                      0; 0x272E; 0x271F longer
//                                                                          than it is; 0x2A0B
//   0x605  write: 4 BLOB number, 8 offset,       none                      0; 0x272E; 0x270E offset
//          12 length n, 16 n bytes                                         past its end; 0x271F it
//                                                                          would pass 256 MB; 0x2A0B
//   0x608  free: 4 BLOB number, 8 read-only      none                      0; 0x272E
//          flag
//
// Choices: a BLOB is written in place, as soon as it is written (inside a transaction its changes
// are undone with the transaction). Freeing releases nothing the server keeps open: BLOBs are not
// opened. A BLOB no record holds is dropped when its table is next read from its file.
#include <vector>

#include "server/data/table_access.h"
#include "zeclient/base/le_bytes.h"

namespace zesrv::data {
namespace {

constexpr uint16_t kEndOfBlob = 0x2207;

const std::vector<uint8_t>& BlobOf(const Cursor& cursor, uint32_t number) {
  const std::vector<uint8_t>* blob = cursor.Table().Blob(number);
  if (!blob)
    throw storage::StorageError(storage::codes::kBlobHandle,
                                "no BLOB " + std::to_string(number));
  return *blob;
}

DataReply CreateBlob(RequestContext& context, const Body& body) {
  Cursor& cursor = WritableCursorOf(context, body.U32(0));
  Transaction* txn = TransactionOf(cursor);
  return U32Reply(cursor.Table().CreateBlob(txn ? txn->id : 0, txn ? &txn->undo : nullptr));
}

DataReply GetBlob(RequestContext& context, const Body& body) {
  const Cursor& cursor = CursorOf(context, body.U32(0));
  const std::vector<uint8_t>& blob = BlobOf(cursor, body.U32(4));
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
  const Cursor& cursor = CursorOf(context, body.U32(0));
  return U32Reply(static_cast<uint32_t>(BlobOf(cursor, body.U32(4)).size()));
}

DataReply TruncateBlob(RequestContext& context, const Body& body) {
  Cursor& cursor = WritableCursorOf(context, body.U32(0));
  const uint32_t number = body.U32(4), length = body.U32(8);
  Transaction* txn = TransactionOf(cursor);
  cursor.Table().TruncateBlob(number, length, txn ? txn->id : 0, txn ? &txn->undo : nullptr);
  return Ok();
}

DataReply PutBlob(RequestContext& context, const Body& body) {
  Cursor& cursor = WritableCursorOf(context, body.U32(0));
  const uint32_t number = body.U32(4), offset = body.U32(8);
  const std::span<const uint8_t> bytes = body.Bytes(16, body.U32(12));
  Transaction* txn = TransactionOf(cursor);
  cursor.Table().WriteBlob(number, offset, bytes, txn ? txn->id : 0, txn ? &txn->undo : nullptr);
  return Ok();
}

DataReply FreeBlob(RequestContext& context, const Body& body) {
  body.Need(9);
  BlobOf(CursorOf(context, body.U32(0)), body.U32(4));
  return Ok();
}

constexpr Route kRoutes[] = {
    {0x600, CreateBlob},   {0x602, GetBlob}, {0x603, GetBlobSize},
    {0x604, TruncateBlob}, {0x605, PutBlob}, {0x608, FreeBlob},
};

}  // namespace

std::span<const Route> BlobRoutes() { return kRoutes; }

}  // namespace zesrv::data
