// TzeTable: key buffers, the key search and key ranges on the cursor.
#include <cstring>
#include <vector>

#include "platform/dataset/try_finally.h"
#include "zeclient/base/le_bytes.h"
#include "zeclient/components/database_error.h"
#include "zeclient/components/engine_access.h"
#include "zeclient/components/search_results.h"
#include "zeclient/components/table.h"

namespace ze {
namespace {

// The key information after a key buffer's record image (see table.h).
constexpr size_t kKeyCountOffset = 0;
// Each key buffer ends in a 6-byte block: a 32-bit field count at 0, an exclusive byte at 4 and a
// modified byte at 5.
constexpr size_t kKeyExclusiveOffset = 4;
constexpr size_t kKeyModifiedOffset = 5;
constexpr size_t kKeyInfoSize = 6;

}  // namespace

// ----- Key buffers

void TzeTable::CreateKeyBuffers() {
  // Every key buffer holds a whole record image plus the info block.
  keyBufferSize_ = recordLength_ + static_cast<int>(kKeyInfoSize);
  for (auto& buffer : keyBuffers_) {
    buffer = std::make_unique<uint8_t[]>(static_cast<size_t>(keyBufferSize_));
    // Buffers start blank, so an unapplied range compares equal to a blank applied one.
    BlankKeyBuffer(buffer.get());
  }
}

void TzeTable::DisposeKeyBuffers() {
  // Blob streams are invalidated before their buffers are freed, and currentKey_ is cleared so no
  // pointer into freed memory is left.
  InvalidateBlobStreams();
  for (auto& buffer : keyBuffers_) buffer.reset();
  currentKey_ = nullptr;
}

int32_t TzeTable::BlankKeyBuffer(uint8_t* buffer) {
  // The info block is zeroed by hand. The record part is left to the engine, whose result is
  // returned without being checked.
  std::memset(buffer + recordLength_, 0, kKeyInfoSize);
  return Engine().InitRecord(cursor_, buffer);
}

void TzeTable::BeginKeyEdit(int number) {
  currentKey_ = KeyBuffer(number);
  // The key is copied to kSavedKey before being blanked, so EndKeyEdit(false) can put it back
  // unchanged.
  std::memcpy(KeyBuffer(kSavedKey), currentKey_, static_cast<size_t>(keyBufferSize_));
  BlankKeyBuffer(currentKey_);
}

void TzeTable::EndKeyEdit(bool commit) {
  DataEvent(db::deCheckBrowseMode, 0);
  if (commit) {
    // Committing keeps the edited key and records in its info block whether any field was set.
    currentKey_[recordLength_ + kKeyModifiedOffset] = Modified() ? 1 : 0;
  } else {
    std::memcpy(currentKey_, KeyBuffer(kSavedKey), static_cast<size_t>(keyBufferSize_));
  }
  SetState(db::dsBrowse);
  DataEvent(db::deDataSetChange, 0);
}

void TzeTable::Post() {
  TDataSet::Post();
  // The base class ends the record edit; only in dsSetKey does the key edit need ending here.
  if (State() == db::dsSetKey) EndKeyEdit(true);
}

void TzeTable::Cancel() {
  TDataSet::Cancel();
  if (State() == db::dsSetKey) EndKeyEdit(false);
}

void TzeTable::LoadKeyBuffer(int number, const std::vector<db::Variant>& values) {
  TempState setKey(*this, db::dsSetKey);
  BeginKeyEdit(number);
  // Values fill the index fields in key order. More values than key fields raise in
  // tcGetIndexField.
  for (size_t i = 0; i < values.size(); ++i) {
    tcGetIndexField(static_cast<int>(i))->SetAsVariant(values[i]);
  }
  // The count is the number of values given. For example, FindKey({"2.1"}) searches on the first
  // key field only.
  SetKeyInfo(static_cast<uint32_t>(values.size()), Modified());
}

void TzeTable::SetKeyInfo(uint32_t fieldCount, bool modified) {
  uint8_t* info = currentKey_ + recordLength_;
  StoreU32(info + kKeyCountOffset, fieldCount);
  // A key loaded this way is never exclusive.
  info[kKeyExclusiveOffset] = 0;
  info[kKeyModifiedOffset] = modified ? 1 : 0;
}

// ----- Key search

bool TzeTable::FindKey(const std::vector<db::Variant>& values) {
  CheckBrowseMode();
  LoadKeyBuffer(kLookupKey, values);
  return GoToKeyBuffer();
}

bool TzeTable::GoToKeyBuffer() {
  CheckBrowseMode();
  CursorPosChanged();
  std::vector<uint8_t> found(static_cast<size_t>(recordLength_));
  // Only the low 16 bits of the stored count reach the engine.
  const auto fieldCount =
      static_cast<uint16_t>(LoadU32(currentKey_ + recordLength_ + kKeyCountOffset));
  const TzeResult result =
      Engine().GetRecordForKey(cursor_, false, fieldCount, 0, currentKey_, found.data());
  if (result != kResultOk) {
    // Only a key the server does not have is "not found": a caller appends when it is new.
    if (!IsNotFoundResult(result)) RaiseIfError(result);
    return false;
  }
  // foundRecord_ points into the local buffer only while Resync runs, and is cleared before the
  // buffer goes out of scope.
  foundRecord_ = found.data();
  db::TryFinally([&] { Resync(db::rmExact | db::rmCenter); }, [&] { foundRecord_ = nullptr; });
  DoAfterScroll();
  return true;
}

// ----- Ranges

namespace {

uint16_t KeyCountOf(const uint8_t* info) {
  return static_cast<uint16_t>(LoadU32(info + kKeyCountOffset));
}

}  // namespace

bool TzeTable::SendRangeToCursor() {
  const auto size = static_cast<size_t>(keyBufferSize_);
  uint8_t* start = KeyBuffer(kRangeStart);
  uint8_t* end = KeyBuffer(kRangeEnd);
  // Whole buffers are compared with the copies last sent, so an unchanged range costs no round
  // trip and returns false.
  if (std::memcmp(start, KeyBuffer(kAppliedStart), size) == 0 &&
      std::memcmp(end, KeyBuffer(kAppliedEnd), size) == 0) {
    return false;
  }
  const uint8_t* startInfo = start + recordLength_;
  const uint8_t* endInfo = end + recordLength_;
  // A bound whose modified byte is 0 goes as nullptr, which leaves that end open. A bound is
  // inclusive unless its exclusive byte is exactly 1.
  RaiseIfError(Engine().SetRange(
      cursor_, false, KeyCountOf(startInfo), 0,
      startInfo[kKeyModifiedOffset] != 0 ? start : nullptr, startInfo[kKeyExclusiveOffset] != 1,
      KeyCountOf(endInfo), 0, endInfo[kKeyModifiedOffset] != 0 ? end : nullptr,
      endInfo[kKeyExclusiveOffset] != 1));
  // The applied copies record what the cursor now holds, for the next comparison and for
  // ResetServerRange.
  std::memcpy(KeyBuffer(kAppliedStart), start, size);
  std::memcpy(KeyBuffer(kAppliedEnd), end, size);
  DropKeyFieldsCursor();
  return true;
}

bool TzeTable::ResetServerRange(bool tolerant) {
  uint8_t* start = KeyBuffer(kAppliedStart);
  uint8_t* end = KeyBuffer(kAppliedEnd);
  // With neither applied bound modified, no range was ever sent, so nothing is reset.
  if (start[recordLength_ + kKeyModifiedOffset] == 0 &&
      end[recordLength_ + kKeyModifiedOffset] == 0) {
    return false;
  }
  const TzeResult result = Engine().ResetRange(cursor_);
  // An index change may have taken the range with it already.
  if (result != kResultOk && !(result == kResultNoAssociatedIndex && tolerant)) {
    RaiseIfError(result);
  }
  // Blanking the applied copies makes the next SendRangeToCursor see any loaded range as new.
  BlankKeyBuffer(start);
  BlankKeyBuffer(end);
  DropKeyFieldsCursor();
  return true;
}

void TzeTable::ApplyKeyRange() {
  CheckBrowseMode();
  // Moves to the first record only when a new range was actually sent.
  if (SendRangeToCursor()) First();
}

void TzeTable::ClearKeyRange() {
  CheckBrowseMode();
  // The position is saved first, so Resync(0) can return to the same record once the range is
  // gone.
  UpdateCursorPos();
  if (ResetServerRange(false)) Resync(0);
}

}  // namespace ze
