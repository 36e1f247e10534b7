// A cursor over records held in memory, for tests of what the base cursor does over a fetch
// source: records laid out by a data dictionary (fields, then the null bitmap), a position that
// may stand before the first or after the last record, bookmarks that are positions, and a log of
// every lock asked for. It can be told to fail a fetch at a position.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "zeclient/base/data_dictionary.h"
#include "zeclient/base/le_bytes.h"
#include "zeclient/engine/base_table.h"
#include "zeclient/engine/field_conversion.h"
#include "zeclient/engine/filter_compare.h"
#include "zeclient/engine/value_conversion.h"

namespace ze::testing {

// Position -1 stands before the first record and Count() after the last. FetchNext from -1 reads
// record 0, and FetchPrior from Count() reads the last record.
class TMemoryCursor : public TttBaseTable {
 public:
  // One entry for each fetch asked with a lock other than kNoLock, and for each RelRecordLock
  // call. position is where the cursor stood before the call moved it.
  struct LockCall {
    std::string operation;
    uint32_t lock;
    int32_t position;
  };

  // The dictionary is held by reference and must outlive the cursor. It gives the record length,
  // the field layout and the null bits.
  explicit TMemoryCursor(const TzeDataDictionary& dictionary, uint32_t translateMode = 0)
      : TttBaseTable(nullptr, translateMode, 0, 0, 0, "", "MEMORY", nullptr),
        dictionary_(dictionary) {}

  // ----- The records
  std::vector<uint8_t> NewRecord() const {
    std::vector<uint8_t> record(dictionary_.GetRecordLength());
    dictionary_.InitRecord(record.data());
    return record;
  }
  void Add(std::vector<uint8_t> record) { records_.push_back(std::move(record)); }
  std::vector<std::vector<uint8_t>>& Records() { return records_; }
  const TzeDataDictionary& Dictionary() const { return dictionary_; }
  int32_t Position() const { return position_; }
  void SetPosition(int32_t position) { position_ = position; }
  // The fetch that reaches this position answers `code` instead.
  void FailAt(int32_t position, TzeResult code) {
    // Move compares only positions in [0, Count) with failAt_. The failing fetch leaves the
    // position unchanged, so the same fetch fails again when it is retried.
    failAt_ = position;
    failCode_ = code;
  }
  // From now on every move, bookmark and read answers `code`, as after a lost connection.
  void Disconnect(TzeResult code) { lost_ = code; }
  // Inserts after this many succeed answer 0x2A0B (table read-only).
  void RefuseInsertsAfter(int32_t count) { insertsLeft_ = count; }
  std::vector<LockCall>& Locks() { return locks_; }

  // ----- The fetch source
  uint32_t GetRecordSize() override { return static_cast<uint32_t>(dictionary_.GetRecordLength()); }
  // A bookmark is the position as a 4-byte integer, written by StoreI32 and read back by LoadI32.
  uint32_t GetBookmarkSize() override { return 4; }

  TzeResult FetchNext(uint32_t lock, uint8_t* record, uint8_t* props) override {
    return Move(+1, lock, record);
  }
  TzeResult FetchPrior(uint32_t lock, uint8_t* record, uint8_t* props) override {
    return Move(-1, lock, record);
  }
  TzeResult FetchCurrent(uint32_t lock, uint8_t* record, uint8_t* props) override {
    // The lock is logged before the lost state is checked, so a locked fetch on a disconnected
    // cursor still shows up in Locks().
    if (lock != kNoLock) locks_.push_back({"FetchCurrent", lock, position_});
    if (lost_ != kResultOk) return Answer(lost_);
    if (position_ < 0 || position_ >= Count()) return Answer(kResultNoCurrentRecord);
    if (record != nullptr) std::memcpy(record, records_[position_].data(), GetRecordSize());
    return Answer(kResultOk);
  }
  TzeResult SetToBegin() override {
    if (lost_ != kResultOk) return Answer(lost_);
    position_ = -1;
    return Answer(kResultOk);
  }
  TzeResult SetToEnd() override {
    if (lost_ != kResultOk) return Answer(lost_);
    position_ = Count();
    return Answer(kResultOk);
  }
  TzeResult GetBookMark(uint8_t* bookmark) override {
    if (lost_ != kResultOk) return Answer(lost_);
    StoreI32(bookmark, position_);
    return Answer(kResultOk);
  }
  TzeResult SetToBookmark(const uint8_t* bookmark) override {
    // A null bookmark answers kResultInvalidHandle even after Disconnect.
    if (bookmark == nullptr) return Answer(kResultInvalidHandle);
    if (lost_ != kResultOk) return Answer(lost_);
    position_ = LoadI32(bookmark);
    return Answer(kResultOk);
  }
  TzeResult InsertRecord(uint32_t lock, const uint8_t* record) override {
    // insertsLeft_ of -1 means there is no limit. After RefuseInsertsAfter(2), the first two
    // inserts succeed and the third answers kResultTableReadOnly.
    if (insertsLeft_ == 0) return Answer(kResultTableReadOnly);
    if (insertsLeft_ > 0) --insertsLeft_;
    // With 3 records at position 1, the new record goes in at 2 and becomes current. From -1 it
    // goes in at 0, and from 3 (past the end) it is appended at 3.
    const int32_t at = std::clamp(position_ + 1, 0, Count());  // after the current record
    records_.insert(records_.begin() + at,
                    std::vector<uint8_t>(record, record + GetRecordSize()));
    position_ = at;
    return Answer(kResultOk);
  }
  TzeResult RelRecordLock(bool all) override {
    locks_.push_back({all ? "RelRecordLock all" : "RelRecordLock", kNoLock, position_});
    return Answer(kResultOk);
  }

  // ----- Fields
  void LoadFieldDescs() override {
    // Logical offsets add up the logical lengths in field order. Fields of logical lengths 8 and 4
    // get offsets 0 and 8.
    uint16_t offset = 0;
    for (int32_t i = 0; i < dictionary_.FieldCount(); ++i) {
      TttFieldDescItem& item =
          AddFieldDesc(ConvertFieldDescToFld(dictionary_.GetFieldDescriptor(i)));
      item.Logical().offset = offset;
      offset = static_cast<uint16_t>(offset + item.Logical().length);
    }
  }
  TzeResult TranslateGet(const TttFieldDescItem& field, const uint8_t* record, uint8_t* value,
                         bool& blank) override {
    if (record == nullptr) return Answer(kResultInvalidParameter);
    // FieldNumber is 1-based, while the dictionary's null bits are indexed from 0.
    const int32_t index = field.FieldNumber() - 1;
    // blank is reported even when value is null, so a caller can test for null without a buffer.
    blank = dictionary_.IsRecordFieldNull(index, record);
    if (value == nullptr) return Answer(kResultOk);
    const FLDDesc& physical = field.Physical();
    const bool logical = TranslateMode() == kTranslateLogical;
    // In logical mode the caller's buffer has the BDE length; otherwise the physical bytes are
    // copied as they are.
    const size_t length = logical ? field.Logical().length : physical.length;
    if (blank) {
      std::memset(value, 0, length);
      return Answer(kResultOk);
    }
    std::span<const uint8_t> bytes(record + physical.offset, physical.length);
    if (!logical) {
      std::memcpy(value, bytes.data(), length);
      return Answer(kResultOk);
    }
    // A text value comes with its terminator.
    const size_t room = field.Logical().type == fldZSTRING ? length + 1 : length;
    return Answer(ConvertValueToBde(static_cast<uint8_t>(physical.type), physical.length, bytes,
                                    std::span<uint8_t>(value, room))
                      ? kResultOk
                      : kResultTranslateError);
  }
  TzeResult TranslatePut(const TttFieldDescItem& field, uint8_t* record,
                         const uint8_t* value) override {
    if (record == nullptr) return Answer(kResultInvalidParameter);
    const int32_t index = field.FieldNumber() - 1;
    // A null value sets only the null bit; the field's bytes in the record keep their old
    // contents.
    if (value == nullptr) {
      dictionary_.SetRecordFieldNull(index, record, true);
      return Answer(kResultOk);
    }
    dictionary_.SetRecordFieldNull(index, record, false);
    const FLDDesc& physical = field.Physical();
    std::span<uint8_t> bytes(record + physical.offset, physical.length);
    if (TranslateMode() != kTranslateLogical) {
      std::memcpy(bytes.data(), value, physical.length);
      return Answer(kResultOk);
    }
    const size_t room = field.Logical().type == fldZSTRING ? field.Logical().length + 1u
                                                            : field.Logical().length;
    return Answer(ConvertValueFromBde(static_cast<uint8_t>(physical.type), physical.length,
                                      std::span<const uint8_t>(value, room), bytes)
                      ? kResultOk
                      : kResultTranslateError);
  }
  int CompareFieldValues(const TFilterOperand& first, const TFilterOperand& second,
                         uint16_t partialLength, bool caseInsensitive) override {
    return CompareFilterValues(first, second, partialLength, caseInsensitive);
  }

 private:
  int32_t Count() const { return static_cast<int32_t>(records_.size()); }

  // Running off either end moves the position to the matching edge and answers Eof or Bof. With 3
  // records at position 2, FetchNext reaches 3 and answers Eof with the position at 3, and a
  // FetchPrior after that reads record 2.
  TzeResult Move(int32_t step, uint32_t lock, uint8_t* record) {
    if (lock != kNoLock) locks_.push_back({step > 0 ? "FetchNext" : "FetchPrior", lock, position_});
    if (lost_ != kResultOk) return Answer(lost_);
    const int32_t next = position_ + step;
    if (next >= Count()) {
      position_ = Count();
      return Answer(kResultEof);
    }
    if (next < 0) {
      position_ = -1;
      return Answer(kResultBof);
    }
    // The failure is checked only after both ends, so FailAt never replaces Eof or Bof.
    if (next == failAt_) return Answer(failCode_);
    position_ = next;
    if (record != nullptr) std::memcpy(record, records_[position_].data(), GetRecordSize());
    return Answer(kResultOk);
  }

  const TzeDataDictionary& dictionary_;
  std::vector<std::vector<uint8_t>> records_;
  int32_t position_ = -1;
  // -2 can never equal a position Move reaches, so no fetch fails until FailAt is called.
  int32_t failAt_ = -2;
  TzeResult failCode_ = kResultOk;
  TzeResult lost_ = kResultOk;
  // -1 allows any number of inserts; a count set by RefuseInsertsAfter goes down by one with each
  // successful insert.
  int32_t insertsLeft_ = -1;
  std::vector<LockCall> locks_;
};

}  // namespace ze::testing
