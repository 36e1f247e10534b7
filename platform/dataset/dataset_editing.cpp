// TDataSet: editing, inserting, posting, cancelling and deleting records.
#include "platform/dataset/dataset.h"
#include "platform/dataset/try_finally.h"

namespace db {

// bfInserted marks a buffer that holds a new record not yet in the cursor. Insert and Append may
// then replace the flag with bfBOF or bfEOF.
void TDataSet::InitRecord(TRecordBuffer buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::InternalPost() { CheckRequiredFields(); }

// Loops until the operation succeeds. On each EDatabaseError, action starts as daFail, so with no
// handler, or one that leaves it alone, the original error is rethrown. daAbort becomes EAbort.
// Any other action runs the operation again, repositioning the cursor first. Exceptions other than
// EDatabaseError are not caught.
void TDataSet::CheckOperation(const std::function<void()>& operation,
                              const TDataSetErrorEvent& onError) {
  for (;;) {
    try {
      UpdateCursorPos();
      operation();
      return;
    } catch (EDatabaseError& error) {
      TDataAction action = daFail;
      if (onError) onError(*this, error, action);
      if (action == daFail) throw;
      if (action == daAbort) throw rtl::EAbort(msg::kOperationAborted);
      // daRetry: once more.
    }
  }
}

void TDataSet::UpdateRecord() {
  // Refuses every state that has no record open for change. In accepted states it sends
  // deUpdateRecord so that pending field edits reach the buffer.
  if (state_ == dsInactive || state_ == dsBrowse || state_ == dsOpening || state_ == dsBlockRead ||
      state_ == dsOldValue || state_ == dsCurValue)
    DatabaseError(msg::kNotEditing, this);
  DataEvent(deUpdateRecord, 0);
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode, 0);
  // A pending edit or insert is posted if modified and cancelled otherwise. A set-key state is
  // posted. Other states pass through untouched.
  switch (state_) {
    case dsEdit:
    case dsInsert:
      UpdateRecord();
      if (modified_)
        Post();
      else
        Cancel();
      break;
    case dsSetKey:
      Post();
      break;
    default:
      break;
  }
}

void TDataSet::Edit() {
  if (state_ == dsEdit || state_ == dsInsert) return;
  if (recordCount_ == 0) {
    // Editing an empty dataset starts a new record.
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  Fire(BeforeEdit);
  // InternalEdit runs under CheckOperation, so OnEditError may retry it. Calculated fields are
  // refreshed before the state becomes dsEdit.
  CheckOperation([this] { InternalEdit(); }, OnEditError);
  GetCalcFields(ActiveBuffer());
  SetState(dsEdit);
  DataEvent(deRecordChange, 0);
  Fire(AfterEdit);
}

void TDataSet::BeginInsertAppend() {
  // Both Insert and Append first end any pending edit. BeforeInsert then fires before
  // BeforeScroll.
  CheckBrowseMode();
  CheckCanModify();
  Fire(BeforeInsert);
  DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
  SetState(dsInsert);
  // If OnNewRecord throws, the new record is dropped. The cursor is repositioned, field buffers
  // are freed, the state returns to browse and the window is refilled before the error propagates.
  try {
    DoOnNewRecord();
  } catch (...) {
    UpdateCursorPos();
    FreeFieldBuffers();
    SetState(dsBrowse);
    Resync(0);
    throw;
  }
  // This is cleared only after OnNewRecord, so values set there do not count as changes.
  // CheckBrowseMode would therefore cancel such a record rather than post it.
  modified_ = false;
  DataEvent(deDataSetChange, 0);
  Fire(AfterInsert);
  DoAfterScroll();
}

void TDataSet::Insert() {
  BeginInsertAppend();
  // The bookmark must be read before MoveBuffer, because afterwards ActiveBuffer is the new
  // record.
  TBookmarkStr oldCurrent = Bookmark();
  // Brings the spare buffer at index recordCount_ into the active slot and shifts the active
  // record and those after it down one. Example: with 3 records and active 1, buffer 3 moves to 1,
  // and old buffers 1 and 2 become 2 and 3.
  MoveBuffer(recordCount_, activeRecord_);
  TRecordBuffer buffer = ActiveBuffer();
  InitRecord(buffer);
  // The new buffer carries the bookmark of the record it was inserted before. This is why Cancel
  // returns to that record. With no records, the buffer is flagged BOF instead.
  if (recordCount_ == 0)
    SetBookmarkFlag(buffer, bfBOF);
  else if (!oldCurrent.empty())
    SetBookmarkData(buffer, oldCurrent.data());
  // When the window is already full, the count stays the same and the last buffered record drops
  // out of the window.
  if (recordCount_ < bufferCount_) ++recordCount_;
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  // The window is emptied and the new record sits alone at index 0, flagged EOF. GetPriorRecords
  // then fills earlier records in front of it. Each prepended record raises activeRecord_, so the
  // new record stays active at the end of the window.
  ClearBuffers();
  TRecordBuffer buffer = Buffer(0);
  InitRecord(buffer);
  SetBookmarkFlag(buffer, bfEOF);
  recordCount_ = 1;
  bof_ = false;
  GetPriorRecords();
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Post() {
  UpdateRecord();
  // UpdateRecord has already thrown for browse-like states. Any other state it accepts, such as
  // dsSetKey, stops here after the field update.
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  Fire(BeforePost);
  // If InternalPost throws and is not retried, the steps below are skipped. The state then stays
  // edit or insert, and the typed values remain.
  CheckOperation([this] { InternalPost(); }, OnPostError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync(0);
  Fire(AfterPost);
}

void TDataSet::Cancel() {
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  Fire(BeforeCancel);
  // Only a cancelled insert scrolls, because its record leaves and the cursor returns to another
  // one.
  bool scrollEvents = state_ == dsInsert;
  if (scrollEvents) DoBeforeScroll();
  UpdateCursorPos();
  InternalCancel();
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync(0);
  Fire(AfterCancel);
  if (scrollEvents) DoAfterScroll();
}

void TDataSet::Delete() {
  CheckActive();
  // Deleting while inserting or setting a key only abandons that pending record.
  if (state_ == dsInsert || state_ == dsSetKey) {
    Cancel();
    return;
  }
  if (recordCount_ == 0) DatabaseError(msg::kDataSetEmpty, this);
  DataEvent(deCheckBrowseMode, 0);
  Fire(BeforeDelete);
  DoBeforeScroll();
  CheckOperation([this] { InternalDelete(); }, OnDeleteError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync(0);
  Fire(AfterDelete);
  DoAfterScroll();
}

void TDataSet::ClearFields() {
  if (state_ != dsEdit && state_ != dsInsert && state_ != dsSetKey)
    DatabaseError(msg::kNotEditing, this);
  DataEvent(deCheckBrowseMode, 0);
  FreeFieldBuffers();
  InternalInitRecord(ActiveBuffer());
  // In set-key state the buffer holds key values, so calculated fields are not recomputed.
  if (state_ != dsSetKey) GetCalcFields(ActiveBuffer());
  DataEvent(deRecordChange, 0);
}

namespace {

// Pairs values with fields by position and stops at the shorter of the two lists. Non-data fields
// and empty variants are skipped, so an empty Variant leaves that field at its initial value.
void AssignInFieldOrder(TDataSet& dataSet, const std::vector<Variant>& values) {
  int n = std::min(static_cast<int>(values.size()), dataSet.FieldCount());
  for (int i = 0; i < n; ++i) {
    TField* field = dataSet.Fields()[i];
    if (field->FieldKind() == fkData && !values[static_cast<size_t>(i)].IsEmpty())
      field->SetAsVariant(values[static_cast<size_t>(i)]);
  }
}

}  // namespace

void TDataSet::AppendRecord(const std::vector<Variant>& values) {
  // If an assignment or Post throws, the dataset stays in its new-record state with the values set
  // so far.
  Append();
  AssignInFieldOrder(*this, values);
  Post();
}

void TDataSet::InsertRecord(const std::vector<Variant>& values) {
  Insert();
  AssignInFieldOrder(*this, values);
  Post();
}

}  // namespace db
