// TZEClientTable: key searches, ranges, keys of records and switching indexes.
#include <cstring>
#include <optional>
#include <vector>

#include "zeclient/base/short_str.h"
#include "zeclient/engine/client_table.h"
#include "zeclient/engine/field_conversion.h"

namespace ze {
namespace {

// The width of the index name slot in the switch request; the name fills bytes 4 to 35, and the id
// follows at 36.
constexpr size_t kNameWidth = 32;

}  // namespace

// Positions the server cursor by key. With directKey the key is the current index's key length;
// otherwise it is a record-sized buffer. In both cases key is read for that full length.
TzeResult TZEClientTable::SetToKey(uint32_t searchCondition, bool directKey, uint16_t fieldCount,
                                   uint16_t partialLength, const uint8_t* key) {
  if (key == nullptr) return Answer(kResultInvalidParameter);
  const uint32_t length = directKey ? CurrentKeyLength() : GetRecordSize();
  // The last error is set before the buffer is allocated, so an allocation that throws leaves it
  // reading as out of memory.
  SetLastError(kResultNoMemory);
  std::vector<uint8_t> body(kSetToKeyRequestHead + length);
  StoreI32(body.data(), ServerCursorId());
  body[4] = MapSearchCond(searchCondition);
  body[5] = directKey ? 1 : 0;
  StoreU32(body.data() + 6, fieldCount);
  StoreU32(body.data() + 10, partialLength);
  StoreU32(body.data() + 14, length);
  std::memcpy(body.data() + kSetToKeyRequestHead, key, length);
  const TzeResult result = Send(kMsgSetToKey, body);
  // A search the server's filter cut short goes on as a move to the next record.
  if (result == kResultServerFilterTimedOut && !CheckAbort()) {
    // The move fetches with no lock and no record buffer, so only the cursor's position changes.
    return FetchNext(kNoLock, nullptr, nullptr);
  }
  return Answer(result);
}

// Sets both bounds of a range. A null key sends a length of 0 and no bytes for that bound.
TzeResult TZEClientTable::SetRange(bool keyItself, uint16_t fieldCount1, uint16_t partialLength1,
                                   const uint8_t* key1, bool key1Included, uint16_t fieldCount2,
                                   uint16_t partialLength2, const uint8_t* key2,
                                   bool key2Included) {
  const uint32_t keyLength = keyItself ? CurrentKeyLength() : GetRecordSize();
  const uint32_t length1 = key1 != nullptr ? keyLength : 0;
  const uint32_t length2 = key2 != nullptr ? keyLength : 0;
  SetLastError(kResultNoMemory);
  // A 31-byte head of flags and counts comes first, then key 1, then key 2. With a key length of
  // 10 and both keys given, key 2 starts at kSetRangeRequestHead + 10.
  TzeTableRangeStack::Block body(kSetRangeRequestHead + length1 + length2);
  StoreI32(body.data(), ServerCursorId());
  body[4] = keyItself ? 1 : 0;
  StoreU32(body.data() + 5, fieldCount1);
  StoreU32(body.data() + 9, partialLength1);
  StoreU32(body.data() + 13, length1);
  body[17] = key1Included ? 1 : 0;
  StoreU32(body.data() + 18, fieldCount2);
  StoreU32(body.data() + 22, partialLength2);
  StoreU32(body.data() + 26, length2);
  body[30] = key2Included ? 1 : 0;
  if (length1 != 0) std::memcpy(body.data() + kSetRangeRequestHead, key1, length1);
  if (length2 != 0) std::memcpy(body.data() + kSetRangeRequestHead + length1, key2, length2);
  const TzeResult result = Send(kMsgSetRange, body);
  // The very request is kept: it can be sent again to restore the range.
  if (result == kResultOk) ranges_.SetCurrent(std::move(body));
  return Answer(result);
}

TzeResult TZEClientTable::ResetRange() {
  // The kept range is dropped only if the server accepted the reset; the result is returned
  // without Answer.
  const TzeResult result = Send(kMsgResetRange, Body<4>());
  if (result == kResultOk) ranges_.ClearCurrent();
  return result;
}

TzeResult TZEClientTable::GetRecordForKey(bool directKey, uint16_t fieldCount,
                                          uint16_t partialLength, const uint8_t* key,
                                          uint8_t* record) {
  // Searching by a record buffer needs an index other than 0, since the key has to be taken from
  // the record by that index.
  if (!directKey && IndexId() == 0) return Answer(kResultInvalidIndexType);
  if (key == nullptr) return Answer(kResultInvalidParameter);
  if (FiltersActive()) {
    return WalkKeyWithFilters(directKey, fieldCount, partialLength, key, record);
  }
  SetLastError(kResultNoMemory);
  const uint32_t keyLength = directKey ? CurrentKeyLength() : GetRecordSize();
  const uint32_t recordSize = GetRecordSize();
  std::vector<uint8_t> body(kRecordForKeyRequestHead + keyLength);
  StoreI32(body.data(), ServerCursorId());
  body[4] = directKey ? 1 : 0;
  StoreU32(body.data() + 5, fieldCount);
  StoreU32(body.data() + 9, partialLength);
  // The server is told the record size and bookmark size; its reply is written into record up to
  // recordSize, or nowhere when record is null.
  StoreU32(body.data() + 13, recordSize);
  StoreU32(body.data() + 17, keyLength);
  StoreU32(body.data() + 21, GetBookmarkSize());
  std::memcpy(body.data() + kRecordForKeyRequestHead, key, keyLength);
  return Answer(SendRequest(kMsgGetRecordForKey, body.data(), static_cast<uint32_t>(body.size()),
                            false, record, record != nullptr ? recordSize : 0, false));
}

// Finds the first record of a key that also passes the client-side filters. It narrows the range
// to that key, walks from the range's start to the first passing record and takes its bookmark. It
// then drops the range, restores the caller's range and moves to the bookmark.
TzeResult TZEClientTable::WalkKeyWithFilters(bool directKey, uint16_t fieldCount,
                                             uint16_t partialLength, const uint8_t* key,
                                             uint8_t* record) {
  // The caller's range is put aside while the cursor keeps to the key alone.
  const bool pushed = ranges_.HasCurrent();
  if (pushed) ranges_.Push();
  TzeResult result = SetRange(directKey, fieldCount, partialLength, key, true, fieldCount,
                              partialLength, key, true);
  std::optional<std::vector<uint8_t>> bookmark;
  if (result == kResultOk) {
    std::vector<uint8_t> own;
    // Records must be fetched to be tested, so a scratch buffer is used when the caller gave none.
    if (record == nullptr) {
      own.assign(GetRecordSize(), 0);
      record = own.data();
    }
    // A new range does not move the cursor: walked from where it stood, the search would miss
    // the record it stands on and every one of the key before it.
    result = SetToBegin();
    while (result == kResultOk) {
      result = FetchNext(kNoLock, record, nullptr);
      // The walk stops at the first passing record, or at the first failed fetch, such as the end
      // of the range.
      if (result == kResultOk && RecordPassesFilters(record)) break;
    }
    if (result == kResultOk) {
      bookmark.emplace(GetBookmarkSize());
      result = GetBookMark(bookmark->data());
      // A bookmark that cannot be read is dropped, so the cursor is not moved to it.
      if (result != kResultOk) bookmark.reset();
    }
    // The reset's result is ignored; result keeps the walk's answer.
    ResetRange();
  }
  if (pushed) {
    int32_t length = 0;
    const TzeTableRangeStack::Block* saved = ranges_.Pop(length);
    // The caller's range goes back as it was set; how that went is not the search's answer.
    if (saved != nullptr) Send(kMsgSetRange, *saved);
  }
  // When a record was found, the answer is the move to it; otherwise it is the error that ended
  // the walk.
  if (bookmark) result = SetToBookmark(bookmark->data());
  return Answer(result);
}

TzeResult TZEClientTable::ExtractKey(const uint8_t* record, uint8_t* key) {
  if (key == nullptr) return Answer(kResultInvalidParameter);
  const int32_t index = IndexId();
  if (index >= Dictionary().IndexCount()) return Answer(kResultNoSuchIndex);
  // A key is built locally only from a given record and an index that is not user-defined.
  if (record != nullptr && !Dictionary().IsUserDefinedIndex(index)) {
    Dictionary().BuildKey(index, record, key);
    return Answer(kResultOk);
  }
  // The current record, or a key only the server can build.
  const uint32_t keyLength = CurrentKeyLength();
  const uint32_t recordSize = GetRecordSize();
  SetLastError(kResultNoMemory);
  std::vector<uint8_t> body(kExtractKeyRequestHead + recordSize);
  StoreI32(body.data(), ServerCursorId());
  StoreU32(body.data() + 4, keyLength);
  // A flag of 1 asks the server to use the cursor's current record; the record slot is then sent
  // zeroed.
  body[8] = record == nullptr ? 1 : 0;
  if (record != nullptr) std::memcpy(body.data() + kExtractKeyRequestHead, record, recordSize);
  return Answer(SendRequest(kMsgExtractKey, body.data(), static_cast<uint32_t>(body.size()), false,
                            key, keyLength, false));
}

TzeResult TZEClientTable::SwitchToIndex(std::string_view indexName, uint16_t indexId,
                                        bool stayOnRecord) {
  auto body = Body<41>();
  PutShortStr(body, 4, kNameWidth, indexName);
  StoreU32(body.data() + 36, indexId);
  body[40] = stayOnRecord ? 1 : 0;
  const TzeResult result = Send(kMsgSwitchToIndex, body);
  if (result != kResultOk) return Answer(result);
  // A name takes priority over the id when the local index is set.
  if (!indexName.empty()) {
    const int32_t number = Dictionary().GetIndexFromName(indexName);
    // An unknown name maps to index 0 locally, and every kept range is cleared.
    SetIndex(static_cast<uint16_t>(number < 0 ? 0 : number), indexName);
    ranges_.ClearAll();
  } else {
    // An id past the index count is kept with an empty name, and the kept ranges stay as they are
    // in this branch.
    const bool known = indexId < Dictionary().IndexCount();
    SetIndex(indexId, known ? Dictionary().GetIndexName(indexId) : std::string());
  }
  return Answer(kResultOk);
}

}  // namespace ze
