// TttBaseTable: what the base cursor does on the client - names and properties, filters, walking,
// counting, relative moves, appending, block reads and writes, field access.
#include "zeclient/engine/base_table.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/kernel/text.h"
#include "zeclient/base/le_bytes.h"

namespace ze {
namespace {

// Property ids by their low word.
constexpr uint16_t kPropCount = 0;
// GetProp answers this property with success, length 0 and nothing written. SetPropCheck refuses
// to write it.
constexpr uint16_t kPropIgnored = 1;
constexpr uint16_t kPropZero = 5;
// The 2-byte value GetProp stores for property 0.
constexpr uint16_t kPropertyCountValue = 11;

// Keeps at most `max` characters, and shorter text is kept whole. For example, a 40-character
// index name with max 31 keeps its first 31.
std::string Cut(std::string_view text, size_t max) {
  return std::string(text.substr(0, std::min(text.size(), max)));
}

}  // namespace

// The index name is cut to 31 characters here. The table name goes through SetTableName, which
// during construction runs this class's version and cuts at 260.
TttBaseTable::TttBaseTable(TttBapiListItem* database, uint32_t translateMode, uint32_t shareMode,
                           uint32_t openMode, uint16_t indexId, std::string_view indexName,
                           std::string_view tableName, TttCollection* cursors)
    : TttBapiListItem(database, cursors),
      indexName_(Cut(indexName, kCursorIndexNameMax)),
      indexId_(indexId),
      openMode_(openMode),
      shareMode_(shareMode),
      translateMode_(translateMode) {
  SetTableName(tableName);
  AfterCreate();
}

TttBaseTable::~TttBaseTable() { BeforeDestroy(); }

void TttBaseTable::SetIndex(uint16_t indexId, std::string_view indexName) {
  indexId_ = indexId;
  indexName_ = Cut(indexName, kCursorIndexNameMax);
}

void TttBaseTable::SetFileName(std::string_view name) { fileName_ = Cut(name, kCursorNameMax); }

void TttBaseTable::SetTableName(std::string_view name) {
  tableName_ = Cut(name, kCursorNameMax);
}

// ----- Field descriptors

bool TttBaseTable::FieldDescItem(uint16_t fieldNumber, TttFieldDescItem*& item) {
  // The pointer is cleared first, so every false answer leaves it null.
  item = nullptr;
  // Descriptors are loaded lazily, only while the list is empty. A table with no fields calls
  // LoadFieldDescs again on every lookup.
  if (fieldDescs_.Count() == 0) LoadFieldDescs();
  // Field numbers are 1-based. With 3 descriptors, 1 to 3 are accepted, and 0 or 4 give false.
  if (fieldNumber < 1 || fieldNumber > fieldDescs_.Count()) return false;
  item = static_cast<TttFieldDescItem*>(fieldDescs_.Items(fieldNumber - 1));
  return item != nullptr;
}

// Unlike FieldDescItem, this does not load descriptors, so it answers 0 before they are loaded.
// With duplicate names, the first match wins.
uint16_t TttBaseTable::FieldNumberFromName(std::string_view name) {
  const int32_t count = fieldDescs_.Count();
  for (int32_t i = 0; i < count; ++i) {
    const auto* item = static_cast<const TttFieldDescItem*>(fieldDescs_.Items(i));
    if (item != nullptr && rtl::SameText(item->Physical().name, name)) {
      return static_cast<uint16_t>(i + 1);
    }
  }
  return 0;
}

TttFieldDescItem& TttBaseTable::AddFieldDesc(const FLDDesc& physical) {
  // The new item is given &fieldDescs_ and this cursor. Nothing here keeps the pointer apart from
  // the returned reference.
  return *new TttFieldDescItem(this, &fieldDescs_, physical);
}

void TttBaseTable::UpdateFiltersActive() {
  filtersActive_ = false;
  // The collection lock is held for the whole scan. The loop does not stop early, and the flag
  // ends true if any filter is active.
  TttCollectionLock lock(filters_);
  for (int32_t i = 0; i < filters_.Count(); ++i) {
    if (static_cast<TttFilterListItem*>(filters_.Items(i))->Active()) filtersActive_ = true;
  }
}

// ----- Properties

TzeResult TttBaseTable::GetProp(uint32_t propertyId, void* value, uint16_t valueSize,
                                uint16_t& length) {
  length = 0;
  auto* out = static_cast<uint8_t*>(value);
  // Only the low word selects the case here. The full id, high word included, goes to the base
  // class in the default case.
  switch (propertyId & 0xFFFF) {
    case kPropCount:
      // Property 0 needs a buffer of at least 2 bytes. A null or smaller buffer gives
      // InvalidParameter with length 0.
      if (out == nullptr || valueSize < 2) return Answer(kResultInvalidParameter);
      StoreU16(out, kPropertyCountValue);
      length = 2;
      return Answer(kResultOk);
    case kPropIgnored:
      return Answer(kResultOk);
    case kPropZero:
      // Property 5 always reads as a 4-byte zero.
      if (out == nullptr || valueSize < 4) return Answer(kResultInvalidParameter);
      StoreU32(out, 0);
      length = 4;
      return Answer(kResultOk);
    default:
      return TttBapiListItem::GetProp(propertyId, value, valueSize, length);
  }
}

TzeResult TttBaseTable::SetPropCheck(uint32_t propertyId, bool writing) {
  const uint16_t low = propertyId & 0xFFFF;
  // Properties 0 and 1 can be read-checked but not written. Property 5 and all others fall through
  // to the base check.
  if (low == kPropCount || low == kPropIgnored) {
    return Answer(writing ? kResultNotSupported : kResultOk);
  }
  return TttBapiListItem::SetPropCheck(propertyId, writing);
}

// ----- Fetch hooks the base cannot carry out

TzeResult TttBaseTable::FetchNext(uint32_t, uint8_t*, uint8_t*) {
  // On the plain base, GetNextRecord and the other walks stop at once with NotImplemented. That
  // result is returned unchanged.
  return Answer(kResultNotImplemented);
}

TzeResult TttBaseTable::FetchPrior(uint32_t, uint8_t*, uint8_t*) {
  return Answer(kResultNotImplemented);
}

TzeResult TttBaseTable::FetchCurrent(uint32_t, uint8_t*, uint8_t*) {
  return Answer(kResultNotImplemented);
}

// ----- Filters

bool TttBaseTable::RecordPassesFilters(const uint8_t* record) {
  // A null record is rejected before the active flag is looked at, even when no filter is active.
  if (record == nullptr) return false;
  if (!filtersActive_) return true;
  // Filters are asked in list order, and the first that rejects the record ends the check.
  for (int32_t i = 0; i < filters_.Count(); ++i) {
    auto* filter = static_cast<TttFilterListItem*>(filters_.Items(i));
    if (filter != nullptr && !filter->RecordPasses(record)) return false;
  }
  return true;
}

TttFilterListItem* TttBaseTable::FindFilter(const TttFilterListItem* filter) const {
  // Lookup is by pointer identity. A pointer that is not in this cursor's list gives null.
  const int32_t index = filters_.IndexOf(filter);
  return index < 0 ? nullptr : static_cast<TttFilterListItem*>(filters_.Items(index));
}

TzeResult TttBaseTable::AddFilter(uintptr_t clientData, uint16_t priority, bool canAbort,
                                  std::span<const uint8_t> tree, TFilterCallback callback,
                                  TttFilterListItem*& filter) {
  filter = nullptr;
  // An over-limit tree is refused before anything is created, and the output filter stays null.
  if (!TttFilterListItem::WithinWorkLimit(tree)) return Answer(kResultFilterExpressionInvalid);
  filter = new TttFilterListItem(&filters_, std::move(callback), tree, canAbort, priority,
                                 clientData, this);
  // The new filter is counted only if it starts out active.
  UpdateFiltersActive();
  return Answer(kResultOk);
}

TzeResult TttBaseTable::ActivateFilter(TttFilterListItem* filter) {
  if (filter == nullptr) {
    // A null handle applies to all filters. The flag turns true only if the list is not empty.
    for (int32_t i = 0; i < filters_.Count(); ++i) {
      static_cast<TttFilterListItem*>(filters_.Items(i))->SetActive(true);
    }
    filtersActive_ = filters_.Count() > 0;
    return Answer(kResultOk);
  }
  TttFilterListItem* found = FindFilter(filter);
  if (found == nullptr) return Answer(kResultInvalidFilterHandle);
  found->SetActive(true);
  filtersActive_ = true;
  return Answer(kResultOk);
}

TzeResult TttBaseTable::DeactivateFilter(TttFilterListItem* filter) {
  if (filter == nullptr) {
    for (int32_t i = 0; i < filters_.Count(); ++i) {
      static_cast<TttFilterListItem*>(filters_.Items(i))->SetActive(false);
    }
    filtersActive_ = false;
    return Answer(kResultOk);
  }
  TttFilterListItem* found = FindFilter(filter);
  if (found == nullptr) return Answer(kResultInvalidFilterHandle);
  // Deactivating an inactive filter answers NotApplicable, while activating an active one
  // succeeds.
  if (!found->Active()) return Answer(kResultNotApplicable);
  found->SetActive(false);
  UpdateFiltersActive();
  return Answer(kResultOk);
}

TzeResult TttBaseTable::DropFilter(TttFilterListItem* filter) {
  if (filter == nullptr) {
    // A null handle drops every filter. A handle that is not in the list leaves everything as it
    // was.
    filters_.Clear();
  } else {
    TttFilterListItem* found = FindFilter(filter);
    if (found == nullptr) return Answer(kResultInvalidFilterHandle);
    delete found;
  }
  // Recomputed after any drop, so removing the last active filter clears the flag.
  UpdateFiltersActive();
  return Answer(kResultOk);
}

TzeResult TttBaseTable::GetFilterInfo(TttFilterListItem* filter, uint16_t sequenceNumber,
                                      FILTERInfo& info) {
  // Cleared first, so an unknown handle returns zeroed info with InvalidHandle.
  info = FILTERInfo{};
  TzeResult result = kResultOk;
  TttFilterListItem* found = nullptr;
  uint16_t number = sequenceNumber;
  if (filter != nullptr) {
    // When a handle is given, the number reported is its 0-based position in the list, and
    // sequenceNumber is ignored.
    const int32_t index = filters_.IndexOf(filter);
    if (index < 0) {
      result = kResultInvalidHandle;
    } else {
      found = filter;
      number = static_cast<uint16_t>(index);
    }
  } else {
    // Without a handle, sequenceNumber is used directly as the list index.
    found = static_cast<TttFilterListItem*>(filters_.Items(sequenceNumber));
  }
  if (found != nullptr) found->FillFilterInfo(number, info);
  return Answer(result);
}

// ----- Walking

TzeResult TttBaseTable::StepToVisible(bool forward, uint32_t lock, uint8_t* record,
                                      uint8_t* recordProps) {
  std::vector<uint8_t> own;
  if (record == nullptr) {
    // At least one byte, so that the buffer is never taken for none.
    own.assign(std::max<uint32_t>(GetRecordSize(), 1), 0);
    record = own.data();
  }
  // Every step fetches without a lock, so records that are stepped over are never locked.
  auto fetch = [&] {
    return forward ? FetchNext(kNoLock, record, recordProps)
                   : FetchPrior(kNoLock, record, recordProps);
  };
  TzeResult result = fetch();
  // The loop ends on the first result that is not success, such as Eof past the end, and that
  // result is returned.
  while (result == kResultOk) {
    if (RecordIsVisible(record) && RecordPassesFilters(record)) {
      // The lock goes on the record that was accepted, not on those stepped over.
      if (lock != kNoLock) result = FetchCurrent(lock, nullptr, recordProps);
      break;
    }
    result = fetch();
  }
  return Answer(result);
}

TzeResult TttBaseTable::GetNextRecord(uint32_t lock, uint8_t* record, uint8_t* recordProps) {
  return StepToVisible(true, lock, record, recordProps);
}

TzeResult TttBaseTable::GetPriorRecord(uint32_t lock, uint8_t* record, uint8_t* recordProps) {
  return StepToVisible(false, lock, record, recordProps);
}

TzeResult TttBaseTable::GetRecord(uint32_t lock, uint8_t* record, uint8_t* recordProps) {
  std::vector<uint8_t> own;
  if (record == nullptr) {
    // At least one byte, so that the buffer is never taken for none.
    own.assign(std::max<uint32_t>(GetRecordSize(), 1), 0);
    record = own.data();
  }
  TzeResult result = FetchCurrent(lock, record, recordProps);
  // A current record that is hidden or filtered out counts as not found. Any lock the fetch took
  // is released first.
  if (result == kResultOk && !(RecordIsVisible(record) && RecordPassesFilters(record))) {
    if (lock != kNoLock) RelRecordLock(false);
    result = kResultRecordNotFound;
  }
  return Answer(result);
}

TzeResult TttBaseTable::GetRecordCount(uint32_t& count) {
  count = 0;
  // Both buffers are sized by the hooks. With a bookmark size of 0, GetBookMark is handed an empty
  // vector's data.
  std::vector<uint8_t> record(GetRecordSize(), 0);
  std::vector<uint8_t> bookmark(GetBookmarkSize(), 0);
  const bool marked = GetBookMark(bookmark.data()) == kResultOk;
  // A cursor that cannot be put at the start has not been counted: 0 is then no answer.
  TzeResult walk = SetToBegin();
  if (walk == kResultOk) {
    while ((walk = GetNextRecord(kNoLock, record.data(), nullptr)) == kResultOk) ++count;
  }
  // The position is restored only when the bookmark was taken. Otherwise the cursor stays wherever
  // the walk ended.
  if (marked) SetToBookmark(bookmark.data());
  // Reaching the end is how a count ends; any other failure leaves a count that is not the
  // table's, and says so.
  return Answer(walk == kResultEof ? kResultOk : walk);
}

// Counting here is always exact, because the count is a full walk.
TzeResult TttBaseTable::GetExactRecordCount(uint32_t& count) { return GetRecordCount(count); }

TzeResult TttBaseTable::GetRelativeRecord(int32_t offset, uint32_t lock, uint8_t* record,
                                          uint8_t* recordProps) {
  // An offset of 0 re-reads the current record, with the same visibility and filter check as
  // GetRecord.
  if (offset == 0) return GetRecord(lock, record, recordProps);
  // The offset is widened before negation. An offset of -2147483648 becomes 2147483648 steps
  // without overflow.
  const int64_t steps = offset > 0 ? int64_t{offset} : -int64_t{offset};
  TzeResult result = kResultOk;
  for (int64_t step = 1; step <= steps && result == kResultOk; ++step) {
    // Only the last step takes the lock. At offset -3, two prior steps go unlocked and the third
    // uses `lock`.
    const uint32_t stepLock = step == steps ? lock : kNoLock;
    result = offset > 0 ? GetNextRecord(stepLock, record, recordProps)
                        : GetPriorRecord(stepLock, record, recordProps);
  }
  return Answer(result);
}

TzeResult TttBaseTable::ForceRecordReread(uint8_t* record) {
  // ForceReread's result is not checked, and the answer is GetRecord's.
  ForceReread();
  return GetRecord(kNoLock, record, nullptr);
}

TzeResult TttBaseTable::ForceReread() { return Answer(kResultOk); }

// ----- Appending and blocks

TzeResult TttBaseTable::AppendRecord(const uint8_t* record) {
  if (record == nullptr) return Answer(kResultInvalidParameter);
  // The record is inserted only if the cursor reached the end.
  TzeResult result = SetToEnd();
  if (result == kResultOk) result = InsertRecord(kNoLock, record);
  return Answer(result);
}

TzeResult TttBaseTable::EachSlot(uint32_t& count, std::span<uint8_t> buffer, bool reading) {
  // A null buffer is refused before `count` is read or changed.
  if (buffer.data() == nullptr) return Answer(kResultInvalidHandle);
  const uint32_t wanted = count;
  // Asking for 0 records succeeds with the count left at 0.
  if (wanted == 0) return Answer(kResultOk);
  count = 0;
  // Slot offsets are worked out in full: a block may be larger than 64 KB.
  const size_t slotSize = GetRecordSize();
  // The check uses division, so it cannot overflow. A 1000-byte buffer with 300-byte records
  // allows 3, and asking for 4 fails with count 0. A record size of 0 skips the check.
  if (slotSize != 0 && wanted > buffer.size() / slotSize) return Answer(kResultInvalidParameter);
  TzeResult result = kResultOk;
  while (count < wanted) {
    uint8_t* slot = buffer.data() + size_t{count} * slotSize;
    result = reading ? GetNextRecord(kNoLock, slot, nullptr) : InsertRecord(kNoLock, slot);
    // Stops at the first failure, with `count` holding the records done. Reading 5 with Eof after
    // 3 leaves count 3 and answers Eof.
    if (result != kResultOk) break;
    ++count;
  }
  return Answer(result);
}

TzeResult TttBaseTable::ReadBlock(uint32_t& count, std::span<uint8_t> buffer) {
  return EachSlot(count, buffer, true);
}

TzeResult TttBaseTable::WriteBlock(uint32_t& count, std::span<uint8_t> buffer) {
  return EachSlot(count, buffer, false);
}

// ----- Fields and descriptors

TzeResult TttBaseTable::GetField(uint16_t fieldNumber, const uint8_t* record, uint8_t* value,
                                 bool& blank) {
  if (record == nullptr) return Answer(kResultInvalidParameter);
  TttFieldDescItem* item = nullptr;
  if (!FieldDescItem(fieldNumber, item)) return Answer(kResultOutOfRange);
  return Answer(TranslateGet(*item, record, value, blank));
}

TzeResult TttBaseTable::PutField(uint16_t fieldNumber, uint8_t* record, const uint8_t* value) {
  if (record == nullptr) return Answer(kResultInvalidParameter);
  TttFieldDescItem* item = nullptr;
  if (!FieldDescItem(fieldNumber, item)) return Answer(kResultOutOfRange);
  return Answer(TranslatePut(*item, record, value));
}

TzeResult TttBaseTable::GetFieldDescs(std::span<uint8_t> descs) {
  if (fieldDescs_.Count() == 0) LoadFieldDescs();
  const size_t count = static_cast<size_t>(fieldDescs_.Count());
  // The buffer must hold every descriptor. Three descriptors need 3 * kFldDescSize bytes.
  if (descs.size() < count * kFldDescSize) return Answer(kResultInvalidParameter);
  std::fill_n(descs.begin(), count * kFldDescSize, uint8_t{0});
  for (size_t i = 0; i < count; ++i) {
    const auto* item = static_cast<const TttFieldDescItem*>(fieldDescs_.Items(static_cast<int32_t>(i)));
    // Translate mode 2 hands out logical descriptors, and any other mode hands out physical ones.
    const FLDDesc& desc = translateMode_ == kTranslateLogical ? item->Logical() : item->Physical();
    WriteFldDesc(desc, descs.subspan(i * kFldDescSize, kFldDescSize));
  }
  return Answer(kResultOk);
}

TzeResult TttBaseTable::GetIndexDescs(std::span<uint8_t> descs) {
  std::vector<uint8_t> props(kCurPropsSize, 0);
  // If the properties cannot be read, this answers success and leaves descs untouched. On the
  // base, the properties are all zero, so no index is described.
  if (GetCursorProps(props) != kResultOk) return Answer(kResultOk);
  const uint16_t indexes = ReadCurProps(props).indexes;
  if (descs.size() < size_t{indexes} * kIdxDescSize) return Answer(kResultInvalidParameter);
  TzeResult result = kResultOk;
  for (uint16_t n = 1; n <= indexes && result == kResultOk; ++n) {
    // Index n is written into slot n - 1. The first failing index ends the loop, and its result is
    // returned.
    result = GetIndexDesc(n, descs.subspan(size_t{n - 1u} * kIdxDescSize, kIdxDescSize));
  }
  return Answer(result);
}

TzeResult TttBaseTable::GetCursorProps(std::span<uint8_t> props) {
  // The base reports a zeroed property record, which means zero indexes among other things.
  if (props.size() < kCurPropsSize) return Answer(kResultInvalidParameter);
  std::fill_n(props.begin(), kCurPropsSize, uint8_t{0});
  return Answer(kResultOk);
}

TzeResult TttBaseTable::InitRecord(uint8_t* record) {
  if (record == nullptr) return Answer(kResultInvalidParameter);
  // Clears GetRecordSize() bytes, which on the base is 0, so nothing is written.
  std::memset(record, 0, GetRecordSize());
  return Answer(kResultOk);
}

// ----- Small answers

TzeResult TttBaseTable::CloseCursor() {
  // Only the open flag changes; no fetch state is touched.
  open_ = false;
  return Answer(kResultOk);
}

TzeResult TttBaseTable::OpenCursor() {
  open_ = true;
  return Answer(kResultOk);
}

TzeResult TttBaseTable::GetLdObj(void*& languageDriver) {
  // The base has no language driver and reports null with success.
  languageDriver = nullptr;
  return Answer(kResultOk);
}

TzeResult TttBaseTable::IsTableShared(bool& shared) {
  shared = false;
  return kResultOk;
}

TzeResult TttBaseTable::SaveChanges() { return Answer(kResultOk); }

// ----- TzeEmptyTable

TzeResult TzeEmptyTable::SetToBegin() { return Answer(kResultOk); }

// Ending at once with Eof makes GetRecordCount answer 0 with success.
TzeResult TzeEmptyTable::FetchNext(uint32_t, uint8_t*, uint8_t*) { return Answer(kResultEof); }

TzeResult TzeEmptyTable::FetchPrior(uint32_t, uint8_t*, uint8_t*) { return Answer(kResultBof); }

}  // namespace ze
