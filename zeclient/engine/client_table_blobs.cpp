// TZEClientTable: BLOBs. A BLOB field keeps the BLOB's number in the record; the bytes stay on
// the server and are read and written in pieces.
#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "platform/kernel/stream.h"
#include "zeclient/engine/client_table.h"

namespace ze {
namespace {

constexpr uint8_t kFirstBlobType = 18;
constexpr uint8_t kLastBlobType = 24;
constexpr uint32_t kBlobReadOnly = 1;
constexpr size_t kIdSize = 4;

}  // namespace

TZEClientTable::BlobField TZEClientTable::BlobOf(const uint8_t* record, uint16_t field) {
  BlobField blob;
  if (record == nullptr) {
    blob.result = kResultInvalidParameter;
  } else if (field < 1 || field > Dictionary().FieldCount()) {
    blob.result = kResultOutOfRange;
  } else {
    // Only a BLOB field holds a BLOB number: the bytes of any other field are no handle.
    const uint8_t type = Dictionary().GetFieldDescriptor(field - 1).type & 0x7F;
    uint8_t bytes[kIdSize] = {};
    if (type < kFirstBlobType || type > kLastBlobType) {
      blob.result = kResultInvalidBlobRequest;
    } else if (!(blob.isNull = Dictionary().GetRecordField(field - 1, record,
                                                           std::span<uint8_t>(bytes)))) {
      blob.number = LoadU32(bytes);
      if (blob.number == 0) blob.result = kResultInvalidBlobHandle;
    }
  }
  return blob;
}

TzeResult TZEClientTable::OpenBlob(uint8_t* record, uint16_t field, uint32_t openMode) {
  const BlobField blob = BlobOf(record, field);
  // A field that holds no BLOB yet may still be opened: writing makes one.
  if (blob.result != kResultOk && blob.result != kResultInvalidBlobHandle) {
    return Answer(blob.result);
  }
  blobOpenMode_ = openMode;
  return Answer(kResultOk);
}

TzeResult TZEClientTable::GetBlob(uint8_t* record, uint16_t field, uint32_t offset, uint32_t length,
                                  uint8_t* destination, uint32_t& bytesRead) {
  bytesRead = 0;
  const BlobField blob = BlobOf(record, field);
  if (blob.result != kResultOk || blob.isNull) return Answer(blob.result);
  if (destination == nullptr && length != 0) return Answer(kResultInvalidParameter);
  SetLastError(kResultNoMemory);
  auto body = Body<16>();
  StoreU32(body.data() + 4, blob.number);
  StoreU32(body.data() + 8, offset);
  StoreU32(body.data() + 12, length);
  // Into a stream, so that what arrived is known: the count the server names is believed only
  // as far as the bytes behind it came and the caller asked.
  rtl::TMemoryStream reply;
  const TzeResult result =
      SendRequest(kMsgGetBlob, body.data(), body.size(), false, &reply, 0, true);
  if (result == kResultOk && reply.Size() >= static_cast<int64_t>(kIdSize)) {
    const uint8_t* data = reply.Memory();
    const uint64_t arrived = static_cast<uint64_t>(reply.Size()) - kIdSize;
    const uint32_t count =
        static_cast<uint32_t>(std::min<uint64_t>({LoadU32(data), uint64_t{length}, arrived}));
    if (count != 0) std::memcpy(destination, data + kIdSize, count);
    bytesRead = count;
  }
  return Answer(result);
}

TzeResult TZEClientTable::GetBlobSize(uint8_t* record, uint16_t field, uint32_t& size) {
  size = 0;
  const BlobField blob = BlobOf(record, field);
  if (blob.result != kResultOk || blob.isNull) return Answer(blob.result);
  auto body = Body<8>();
  StoreU32(body.data() + 4, blob.number);
  uint8_t reply[kIdSize];
  const TzeResult result = Send(kMsgGetBlobSize, body, reply, kIdSize);
  if (result == kResultOk) size = LoadU32(reply);
  return Answer(result);
}

TzeResult TZEClientTable::PutBlob(uint8_t* record, uint16_t field, uint32_t offset, uint32_t length,
                                  const uint8_t* source) {
  BlobField blob = BlobOf(record, field);
  if (blob.result != kResultOk) return Answer(blob.result);
  if (source == nullptr && length != 0) return Answer(kResultInvalidParameter);
  if (blob.isNull) {
    uint8_t reply[kIdSize];
    const TzeResult created = Send(kMsgCreateBlob, Body<4>(), reply, kIdSize);
    if (created != kResultOk) return Answer(created);
    blob.number = LoadU32(reply);
    Dictionary().SetRecordField(field - 1, record, std::span<const uint8_t>(reply));
  }
  SetLastError(kResultNoMemory);
  std::vector<uint8_t> body(kPutBlobRequestHead + size_t{length});
  StoreI32(body.data(), ServerCursorId());
  StoreU32(body.data() + 4, blob.number);
  StoreU32(body.data() + 8, offset);
  StoreU32(body.data() + 12, length);
  if (length != 0) std::memcpy(body.data() + kPutBlobRequestHead, source, length);
  return Answer(Send(kMsgPutBlob, body));
}

TzeResult TZEClientTable::TruncateBlob(uint8_t* record, uint16_t field, uint32_t length) {
  const BlobField blob = BlobOf(record, field);
  if (blob.result != kResultOk) return Answer(blob.result);
  if (blob.isNull) return Answer(length != 0 ? kResultInvalidBlobOffset : kResultOk);
  auto body = Body<12>();
  StoreU32(body.data() + 4, blob.number);
  StoreU32(body.data() + 8, length);
  return Answer(Send(kMsgTruncateBlob, body));
}

TzeResult TZEClientTable::FreeBlob(uint8_t* record, uint16_t field) {
  const BlobField blob = BlobOf(record, field);
  if (blob.result != kResultOk || blob.isNull) return Answer(blob.result);
  auto body = Body<9>();
  StoreU32(body.data() + 4, blob.number);
  body[8] = blobOpenMode_ == kBlobReadOnly ? 1 : 0;
  const TzeResult result = Send(kMsgFreeBlob, body);
  if (result != kResultBlobModified) return Answer(result);
  // The record no longer holds the BLOB it was read with: it is written back without it.
  Dictionary().SetRecordFieldNull(field - 1, record, true);
  return ModifyRecord(record, false);
}

}  // namespace ze
