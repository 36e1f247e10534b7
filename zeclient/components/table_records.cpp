// TzeTable: record buffers, reading and positioning, bookmarks, field values, editing and posting.
#include <algorithm>
#include <climits>
#include <cstring>

#include "zeclient/components/component_errors.h"
#include "zeclient/components/database_error.h"
#include "zeclient/components/engine_access.h"
#include "zeclient/components/table.h"

namespace ze {

using db::TRecordBuffer;

// ----- Buffers

std::unique_ptr<uint8_t[]> TzeTable::AllocRecordBuffer() {
  // The buffer holds the cursor's record image in its first recordLength_ bytes, then the
  // calculated-field slots up to bookmarkOffset_, then bookmarkSize_ bytes of bookmark, and a
  // one-byte flag at flagOffset_. With no calculated fields, the test expects recordLength_ +
  // bookmark size + 1 bytes.
  return std::make_unique<uint8_t[]>(static_cast<size_t>(bufferSize_));  // zero-filled
}

// Each calculated slot starts with a has-value byte, so zeroing the region makes every calculated
// field read as null until it is set again.
void TzeTable::ClearCalcFields(TRecordBuffer buffer) {
  std::fill(buffer + recordLength_, buffer + bookmarkOffset_, uint8_t{0});
}

void TzeTable::GetBookmarkData(TRecordBuffer buffer, void* data) {
  std::memcpy(data, buffer + bookmarkOffset_, static_cast<size_t>(bookmarkSize_));
}

void TzeTable::SetBookmarkData(TRecordBuffer buffer, const void* data) {
  std::memcpy(buffer + bookmarkOffset_, data, static_cast<size_t>(bookmarkSize_));
}

// The flag is one byte. GetRecord sets bfCurrent on each record it reads, and GetCurrentRecord
// rereads only buffers carrying that flag.
db::TBookmarkFlag TzeTable::GetBookmarkFlag(TRecordBuffer buffer) {
  return static_cast<db::TBookmarkFlag>(buffer[flagOffset_]);
}

void TzeTable::SetBookmarkFlag(TRecordBuffer buffer, db::TBookmarkFlag flag) {
  buffer[flagOffset_] = flag;
}

// Chooses the buffer that field reads and writes use in the current state: an empty browse has
// none, a key edit uses currentKey_ and a filter pass uses filterRecord_. Any other state,
// dsNewValue for one, yields nullptr and false, which SetFieldData turns into kDsNoActiveBuffer.
bool TzeTable::GetActiveRecBuf(TRecordBuffer& buffer) {
  switch (State()) {
    case db::dsBrowse:
      buffer = IsEmpty() ? nullptr : ActiveBuffer();
      break;
    case db::dsEdit:
    case db::dsInsert:
      buffer = ActiveBuffer();
      break;
    case db::dsSetKey:
      buffer = currentKey_;
      break;
    case db::dsCalcFields:
      buffer = CalcBuffer();
      break;
    case db::dsFilter:
      buffer = filterRecord_;
      break;
    default:
      buffer = nullptr;
      break;
  }
  return buffer != nullptr;
}

// ----- Reading and positioning

db::TGetResult TzeTable::GetRecord(TRecordBuffer buffer, db::TGetMode mode, bool doCheck) {
  TzeResult result = kResultOk;
  switch (mode) {
    case db::gmCurrent:
      // A record found earlier (foundRecord_) serves as the current one without a request; only
      // the recordLength_ bytes of the record image are copied.
      if (foundRecord_ != nullptr) {
        std::memcpy(buffer, foundRecord_, static_cast<size_t>(recordLength_));
      } else {
        result = Engine().GetRecord(cursor_, kNoLock, buffer, nullptr);
      }
      break;
    case db::gmNext:
      result = Engine().GetNextRecord(cursor_, kNoLock, buffer, nullptr);
      break;
    case db::gmPrior:
      result = Engine().GetPriorRecord(cursor_, kNoLock, buffer, nullptr);
      break;
  }
  switch (result) {
    case kResultOk:
      // A good read is marked current and gets the cursor's bookmark in its slot, which
      // InternalSetToRecord later goes back to. Its calculated fields are then computed.
      SetBookmarkFlag(buffer, db::bfCurrent);
      RaiseIfError(Engine().GetBookMark(cursor_, buffer + bookmarkOffset_));
      GetCalcFields(buffer);
      return db::grOK;
    // Running off either end is reported as a position, not as an error.
    case kResultBof:
      return db::grBOF;
    case kResultEof:
      return db::grEOF;
    default:
      // A record the cursor's filters turn away left the buffer as it was: nothing was read, so
      // the read failed, quietly.
      if (doCheck && result != kResultRecordNotFound) RaiseIfError(result);
      return db::grError;
  }
}

bool TzeTable::GetCurrentRecord(TRecordBuffer buffer) {
  // Only a buffer flagged bfCurrent is read again; an empty table or any other flag returns false
  // without a request.
  if (IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != db::bfCurrent) return false;
  // The cursor is first moved to the active record, so the fresh read, taken with no lock, is of
  // that record.
  UpdateCursorPos();
  return Engine().GetRecord(cursor_, kNoLock, buffer, nullptr) == kResultOk;
}

int TzeTable::GetRecordCount() {
  CheckActive();
  uint32_t count = 0;
  RaiseIfError(Engine().GetExactRecordCount(cursor_, count));
  // The engine counts in uint32_t, and counts above INT_MAX are clamped: 3,000,000,000 reads as
  // 2,147,483,647 rather than as a negative int.
  return static_cast<int>(std::min<uint32_t>(count, INT_MAX));
}

// The engine's result is not checked here.
void TzeTable::InternalFirst() { Engine().SetToBegin(cursor_); }

void TzeTable::InternalLast() { Engine().SetToEnd(cursor_); }

// Unlike BookmarkValid, a bookmark the cursor cannot go to raises.
void TzeTable::InternalGotoBookmark(const uint8_t* bookmark) {
  RaiseIfError(Engine().SetToBookmark(cursor_, bookmark));
}

void TzeTable::InternalSetToRecord(TRecordBuffer buffer) {
  InternalGotoBookmark(buffer + bookmarkOffset_);
}

// Answers false instead of raising in three cases: there is no cursor, the cursor cannot go to the
// bookmark, or the record there cannot be read. CursorPosChanged comes first because the check
// moves the cursor off the active record.
bool TzeTable::BookmarkValid(const uint8_t* bookmark) {
  if (cursor_ == nullptr) return false;
  CursorPosChanged();
  if (Engine().SetToBookmark(cursor_, bookmark) != kResultOk) return false;
  return Engine().GetRecord(cursor_, kNoLock, nullptr, nullptr) == kResultOk;
}

int TzeTable::CompareBookmarks(const uint8_t* bookmark1, const uint8_t* bookmark2) {
  int16_t result = 0;
  RaiseIfError(Engine().CompareBookMarks(cursor_, bookmark1, bookmark2, result));
  return result;
}

void TzeTable::InternalHandleException() { db::HandleApplicationException(); }

void TzeTable::CloseBlob(db::TField* field) {
  Engine().FreeBlob(cursor_, ActiveBuffer(), static_cast<uint16_t>(field->FieldNo()));
}

// ----- Field values

bool TzeTable::GetFieldData(db::TField* field, void* buffer) {
  TRecordBuffer record = nullptr;
  if (!GetActiveRecBuf(record)) return false;
  // Fields the cursor stores (FieldNo above 0) are read through the engine; calculated ones come
  // from their slot in this buffer.
  if (field->FieldNo() > 0) {
    // A field whose buffer is shorter than what the cursor writes reads through a spare one.
    const size_t size = ValueSize(field);
    // With a null buffer no spare is used and the engine gets nullptr; the result then only says
    // whether the field has a value.
    const bool spare = buffer != nullptr && static_cast<size_t>(field->DataSize()) < size;
    if (spare) scratch_.assign(size, 0);
    auto* value = static_cast<uint8_t*>(spare ? scratch_.data() : buffer);
    int32_t blank = 0;
    RaiseIfError(Engine().GetField(cursor_, static_cast<uint16_t>(field->FieldNo()), record,
                                   value, blank));
    // Only the DataSize() bytes the caller's buffer holds are copied back from the spare.
    if (spare) std::memcpy(buffer, scratch_.data(), static_cast<size_t>(field->DataSize()));
    // A nonzero blank flag from the engine means the field is null, which is returned as false.
    return blank == 0;
  }
  const db::TDataSetState state = State();
  // Calculated slots are read only in these states; elsewhere, dsSetKey for one, the field reads
  // as null.
  if (state != db::dsBrowse && state != db::dsEdit && state != db::dsInsert &&
      state != db::dsCalcFields) {
    return false;
  }
  // A slot is one has-value byte followed by DataSize() bytes of value, at the field's Offset()
  // inside the calculated region.
  const uint8_t* slot = record + recordLength_ + field->Offset();
  const bool hasValue = slot[0] != 0;
  if (hasValue && buffer != nullptr) {
    std::memcpy(buffer, slot + 1, static_cast<size_t>(field->DataSize()));
  }
  return hasValue;
}

void TzeTable::SetFieldData(db::TField* field, const void* buffer) {
  const db::TDataSetState state = State();
  if (state != db::dsEdit && state != db::dsInsert && state != db::dsSetKey &&
      state != db::dsCalcFields && state != db::dsFilter && state != db::dsNewValue) {
    RaiseComponentError(this, DatasetText(kDsTableNotEditing));
  }
  // A key holds the fields of the current index and nothing else.
  if (state == db::dsSetKey &&
      (field->FieldNo() <= 0 || (!indexFields_.empty() && !GetIsIndexField(field)))) {
    RaiseComponentError(this, DatasetText(kDsNotIndexField));
  }
  TRecordBuffer record = nullptr;
  // dsNewValue passes the state check but has no buffer, so it raises here.
  if (!GetActiveRecBuf(record)) RaiseComponentError(this, DatasetText(kDsNoActiveBuffer));
  if (field->Calculated()) {
    uint8_t* slot = record + recordLength_ + field->Offset();
    // A null buffer clears the has-value byte, making the calculated field null.
    slot[0] = buffer != nullptr ? 1 : 0;
    if (buffer != nullptr) std::memcpy(slot + 1, buffer, static_cast<size_t>(field->DataSize()));
  } else {
    if (state == db::dsCalcFields) RaiseComponentError(this, DatasetText(kDsDataSetNotEditing));
    // Key and filter buffers take read-only fields too, so a lookup by a read-only index field
    // works.
    if (field->ReadOnly() && state != db::dsSetKey && state != db::dsFilter) {
      RaiseComponentError(this, DatasetText(kDsFieldReadOnly));
    }
    // Validation comes before the value reaches the cursor, so a value Validate rejects by raising
    // leaves the record untouched.
    field->Validate(buffer);
    // fkInternalCalc fields are validated but not put into the cursor's record here.
    if (field->FieldKind() != db::fkInternalCalc) {
      // A field whose buffer is shorter than what the cursor reads hands it a padded copy.
      const size_t size = ValueSize(field);
      const auto* value = static_cast<const uint8_t*>(buffer);
      if (buffer != nullptr && static_cast<size_t>(field->DataSize()) < size) {
        scratch_.assign(size, 0);
        std::memcpy(scratch_.data(), buffer, static_cast<size_t>(field->DataSize()));
        value = scratch_.data();
      }
      RaiseIfError(
          Engine().PutField(cursor_, static_cast<uint16_t>(field->FieldNo()), record, value));
    }
  }
  if (state != db::dsCalcFields && state != db::dsFilter && state != db::dsNewValue) {
    // Field-change notices go out for edits, inserts and keys; calculation, filter and new-value
    // passes stay silent.
    DataEvent(db::deFieldChange, reinterpret_cast<intptr_t>(field));
  }
}

// ----- Editing

void TzeTable::InternalInitRecord(TRecordBuffer buffer) {
  RaiseIfError(Engine().InitRecord(cursor_, buffer));
}

void TzeTable::InternalEdit() {
  // Read again under a write lock: the edit starts from what the server holds now.
  RaiseIfError(Engine().GetRecord(cursor_, kWriteLock, ActiveBuffer(), nullptr));
}

void TzeTable::InternalCancel() {
  // Only an edit holds a lock, taken in InternalEdit. The false argument releases this record's
  // lock only, which the test checks as byte 4 of the request being 0. An insert cancels without
  // any request.
  if (State() == db::dsEdit) Engine().RelRecordLock(cursor_, false);
}

void TzeTable::InternalPost() {
  if (State() == db::dsEdit) {
    // The true argument releases the edit's write lock along with the change, so no separate
    // unlock request is sent.
    RaiseIfError(Engine().ModifyRecord(cursor_, ActiveBuffer(), true));
  } else {
    // Any state but an edit posts as an insert, sent without a lock.
    RaiseIfError(Engine().InsertRecord(cursor_, kNoLock, ActiveBuffer()));
  }
}

void TzeTable::InternalAddRecord(const void* buffer, bool append) {
  const auto* record = static_cast<const uint8_t*>(buffer);
  if (append) {
    RaiseIfError(Engine().AppendRecord(cursor_, record));
  } else {
    RaiseIfError(Engine().InsertRecord(cursor_, kNoLock, record));
  }
}

void TzeTable::InternalDelete() {
  const TzeResult result = Engine().DeleteRecord(cursor_, nullptr);
  // A record that is no longer there (or a cursor off the records) has nothing left to delete.
  if (result != kResultOk && ResultCategory(result) != 0x22) RaiseIfError(result);
}

// False when the table is closed or read-only; a table the server only lets be read opens
// read-only, so it cannot be modified either.
bool TzeTable::GetCanModify() { return Active() && !readOnly_; }

void TzeTable::DataEvent(db::TDataEvent event, intptr_t info) {
  // A property change marks the index definitions as not updated.
  if (event == db::dePropertyChange) indexDefs_.SetUpdated(false);
  // Another record, or the same one in another state: BLOB streams on the old one end.
  if (event == db::deDataSetChange || event == db::deDataSetScroll ||
      event == db::deUpdateState) {
    InvalidateBlobStreams();
  }
  // The base dispatch runs last, after the BLOB streams on the old record are invalidated.
  TDataSet::DataEvent(event, info);
}

}  // namespace ze
