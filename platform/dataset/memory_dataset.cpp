// TMemoryDataSet: records, cursor and buffers.
#include "platform/dataset/memory_dataset.h"

#include <algorithm>
#include <cstring>

#include "platform/dataset/fields.h"
#include "platform/dataset/value_compare.h"
#include "platform/dataset/value_text.h"
#include "platform/kernel/text.h"

namespace db {
namespace {

// Bytes a field's value takes in the record image, not counting its leading has-a-value byte. A
// string keeps one extra byte (String(3) takes 4), and varbytes take two more than their size.
// Types not listed take 0 bytes, leaving only the has-a-value byte.
int NativeSize(TFieldType type, int size) {
  switch (type) {
    case ftString:
    case ftFixedChar:
      return size + 1;
    case ftSmallint:
    case ftWord:
    case ftBoolean:
      return 2;
    case ftInteger:
    case ftAutoInc:
    case ftDate:
    case ftTime:
      return 4;
    case ftLargeint:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftDateTime:
      return 8;
    case ftBytes:
      return size;
    case ftVarBytes:
      return size + 2;
    default:
      return 0;
  }
}


}  // namespace

// A bookmark is the 4-byte record id at the front of each buffer. The master link's callbacks send
// master scrolls and master disabling to this dataset.
TMemoryDataSet::TMemoryDataSet(std::string name) : TDataSet(std::move(name)), masterLink_(this) {
  SetBookmarkSize(4);
  masterLink_.OnMasterChange = [this] { HandleMasterChange(); };
  masterLink_.OnMasterDisable = [this] { HandleMasterDisable(); };
}

TMemoryDataSet::~TMemoryDataSet() { Destroying(); }

// ----- Opening and closing

void TMemoryDataSet::InternalOpen() {
  // Each field gets a has-a-value byte followed by its native bytes. For example, String(3) then
  // Integer gives offsets 0 and 5 and a record size of 10.
  std::map<int, FieldSlot> slots;
  int offset = 0;
  for (int i = 0; i < FieldDefs().Count(); ++i) {
    const TFieldDef& def = FieldDefs()[i];
    FieldSlot slot{offset, NativeSize(def.DataType(), def.Size()), def.DataType()};
    slots[def.FieldNo()] = slot;
    offset += 1 + slot.dataSize;
  }
  // Both maps are ordered by field number, so std::equal pairs each slot with the slot of the same
  // rank and compares number, offset, size and type.
  bool sameLayout = slots.size() == slots_.size() &&
                    std::equal(slots.begin(), slots.end(), slots_.begin(), [](auto& a, auto& b) {
                      return a.first == b.first && a.second.offset == b.second.offset &&
                             a.second.dataSize == b.second.dataSize &&
                             a.second.type == b.second.type;
                    });
  // Records outlive Close and Open, but only under the layout they were made with.
  if (!rows_.empty() && !sameLayout) DatabaseError(msg::kRecordsDoNotMatch, this);
  slots_ = std::move(slots);
  recordSize_ = offset;
  if (DefaultFields()) CreateFields();
  BindFields(true);
  // A buffer holds a 5-byte header, then the record image, then the calculated fields. scratch_
  // holds rows read outside the buffers for filters and ranges, and keyBuffer_ holds SetKey
  // values.
  size_t bufferSize = static_cast<size_t>(kImageOffset + recordSize_ + CalcFieldsSize());
  scratch_ = std::make_unique<uint8_t[]>(bufferSize);
  keyBuffer_ = std::make_unique<uint8_t[]>(bufferSize);
  cursorOpen_ = true;
  // -1 puts the cursor before the first row, so the first gmNext lands on row 0.
  cursor_ = -1;
  // The index fields are resolved before the rows are sorted by them. The range state is reset
  // before ApplyMasterRange may set it again.
  ResolveIndexFields();
  SortRows();
  ParseFilter();
  rangeActive_ = false;
  rangeValues_.clear();
  if (masterLink_.Active() && !masterLink_.Fields().empty()) ApplyMasterRange();
}

// The rows and nextId_ stay; only per-open state is dropped, which is why InternalOpen checks that
// the layout still matches.
void TMemoryDataSet::InternalClose() {
  filterParser_.reset();
  indexFields_.clear();
  pendingBlobs_.clear();
  rangeActive_ = false;
  rangeValues_.clear();
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  scratch_.reset();
  keyBuffer_.reset();
  cursorOpen_ = false;
}

// When open, the dataset must be in browse mode. The cursor goes back before the first row and
// Resync reloads the now empty buffers.
void TMemoryDataSet::EmptyDataSet() {
  if (Active()) {
    CheckBrowseMode();
    rows_.clear();
    cursor_ = -1;
    Resync(0);
  } else {
    rows_.clear();
  }
}

// ----- Buffers

std::unique_ptr<uint8_t[]> TMemoryDataSet::AllocRecordBuffer() {
  return std::make_unique<uint8_t[]>(
      static_cast<size_t>(kImageOffset + recordSize_ + CalcFieldsSize()));
}

void TMemoryDataSet::InternalInitRecord(TRecordBuffer buffer) {
  // Clears the header and the image but not the calculated area, which ClearCalcFields clears. The
  // zeroed id names no row, because IndexOfId rejects 0.
  std::memset(buffer, 0, static_cast<size_t>(kImageOffset + recordSize_));
}

void TMemoryDataSet::ClearCalcFields(TRecordBuffer buffer) {
  std::memset(buffer + kImageOffset + recordSize_, 0, static_cast<size_t>(CalcFieldsSize()));
}

void TMemoryDataSet::GetBookmarkData(TRecordBuffer buffer, void* data) {
  std::memcpy(data, buffer, 4);
}

void TMemoryDataSet::SetBookmarkData(TRecordBuffer buffer, const void* data) {
  std::memcpy(buffer, data, 4);
}

TBookmarkFlag TMemoryDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
  // Byte 4 of the header holds the bookmark flag, and bytes 0 to 3 hold the id.
  return static_cast<TBookmarkFlag>(buffer[4]);
}

void TMemoryDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
  buffer[4] = static_cast<uint8_t>(flag);
}

uint32_t TMemoryDataSet::RecordIdOf(TRecordBuffer buffer) const {
  uint32_t id;
  std::memcpy(&id, buffer, 4);
  return id;
}

int TMemoryDataSet::IndexOfId(uint32_t id) const {
  // Ids start at 1, so 0 never matches a row. The cursor row is tried before the linear scan.
  if (id == 0) return -1;
  if (cursor_ >= 0 && cursor_ < static_cast<int>(rows_.size()) && rows_[cursor_]->id == id)
    return cursor_;
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i]->id == id) return static_cast<int>(i);
  return -1;
}

// The calculated fields are computed only after the id, flag and image are in the buffer.
void TMemoryDataSet::FillBuffer(TRecordBuffer buffer, const Row& row) {
  std::memcpy(buffer, &row.id, 4);
  buffer[4] = bfCurrent;
  std::memcpy(ImageOf(buffer), row.image.data(), row.image.size());
  GetCalcFields(buffer);
}

// ----- Cursor

TGetResult TMemoryDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) {
  // cursor_ runs from -1, before the first row, to rows_.size(), after the last. Next and Prior
  // skip rows hidden by the range or the filter. For example, with 3 rows, row 1 hidden and
  // cursor_ 0, gmNext skips 1 and lands on 2. The next gmNext sets cursor_ to 3 and returns grEOF.
  int n = static_cast<int>(rows_.size());
  switch (mode) {
    case gmCurrent:
      if (cursor_ >= 0 && cursor_ < n && RowVisible(*rows_[cursor_])) {
        FillBuffer(buffer, *rows_[cursor_]);
        return grOK;
      }
      if (doCheck) DatabaseError(msg::kRecordNotFound, this);
      return grError;
    case gmNext: {
      int i = std::max(cursor_, -1) + 1;
      while (i < n && !RowVisible(*rows_[i])) ++i;
      if (i >= n) {
        cursor_ = n;
        return grEOF;
      }
      cursor_ = i;
      FillBuffer(buffer, *rows_[i]);
      return grOK;
    }
    case gmPrior: {
      // min clamps a cursor at the end, so Prior from EOF (cursor_ n) starts at the last row, n -
      // 1.
      int i = std::min(cursor_, n) - 1;
      while (i >= 0 && !RowVisible(*rows_[i])) --i;
      if (i < 0) {
        cursor_ = -1;
        return grBOF;
      }
      cursor_ = i;
      FillBuffer(buffer, *rows_[i]);
      return grOK;
    }
  }
  return grError;
}

void TMemoryDataSet::InternalGotoBookmark(const uint8_t* bookmark) {
  uint32_t id;
  std::memcpy(&id, bookmark, 4);
  int index = IndexOfId(id);
  if (index < 0) DatabaseError(msg::kBookmarkNotFound, this);
  cursor_ = index;
}

void TMemoryDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  int index = IndexOfId(RecordIdOf(buffer));
  // A buffer whose id no longer names a row leaves the cursor where it was.
  if (index >= 0) cursor_ = index;
}

bool TMemoryDataSet::BookmarkValid(const uint8_t* bookmark) {
  if (!cursorOpen_ || bookmark == nullptr) return false;
  uint32_t id;
  std::memcpy(&id, bookmark, 4);
  return IndexOfId(id) >= 0;
}

int TMemoryDataSet::CompareBookmarks(const uint8_t* bookmark1, const uint8_t* bookmark2) {
  // A null bookmark sorts before any other, and two nulls are equal.
  if (bookmark1 == nullptr || bookmark2 == nullptr)
    return bookmark1 == bookmark2 ? 0 : (bookmark1 == nullptr ? -1 : 1);
  uint32_t id1, id2;
  std::memcpy(&id1, bookmark1, 4);
  std::memcpy(&id2, bookmark2, 4);
  // Bookmarks are compared by current position in rows_, not by id, so the order follows the
  // present sort. An id no longer present gets -1 and sorts first.
  int a = IndexOfId(id1), b = IndexOfId(id2);
  return a < b ? -1 : (a > b ? 1 : 0);
}

bool TMemoryDataSet::GetCurrentRecord(TRecordBuffer buffer) {
  // Only a buffer flagged bfCurrent holds a row that can be read back.
  if (IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent) return false;
  UpdateCursorPos();
  return GetRecord(buffer, gmCurrent, false) == grOK;
}

int TMemoryDataSet::GetRecordCount() {
  CheckActive();
  // With no filter and no range every row is visible, so no scan is needed.
  if (!Filtered() && !rangeActive_) return static_cast<int>(rows_.size());
  int count = 0;
  for (const auto& row : rows_)
    if (RowVisible(*row)) ++count;
  return count;
}

int TMemoryDataSet::GetRecNo() {
  CheckActive();
  if (IsEmpty() || State() == dsInsert) return -1;
  UpdateCursorPos();
  int number = 0;
  // Counts the visible rows up to and including the cursor, from 1. For example, with four rows,
  // row 1 filtered out and cursor_ 3, the result is 3.
  for (int i = 0; i <= cursor_ && i < static_cast<int>(rows_.size()); ++i)
    if (RowVisible(*rows_[i])) ++number;
  return number;
}

void TMemoryDataSet::SetRecNo(int value) {
  CheckBrowseMode();
  int number = 0;
  for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
    // The ++ runs only for visible rows, so value counts visible rows from 1. A value out of range
    // leaves the cursor and the scroll events untouched.
    if (!RowVisible(*rows_[i]) || ++number != value) continue;
    DoBeforeScroll();
    cursor_ = i;
    Resync(rmCenter);
    DoAfterScroll();
    return;
  }
}

// ----- Visibility: master range and filters

bool TMemoryDataSet::RowVisible(const Row& row) {
  // The master range is checked first, then the filter. forceFilter_ lets FindRecord apply the
  // filter while Filtered is off.
  if (!RowInRange(row)) return false;
  if (!Filtered() && !forceFilter_) return true;
  return RowPassesFilter(row);
}

bool TMemoryDataSet::RowInRange(const Row& row) {
  if (!rangeActive_) return true;
  // Only as many leading fields as both lists hold are compared. A null matches only a null.
  for (size_t i = 0; i < rangeValues_.size() && i < indexFields_.size(); ++i) {
    Variant value = RowValue(row, indexFields_[i]);
    if (value.IsNull() != rangeValues_[i].IsNull()) return false;
    if (!value.IsNull() && CompareFieldValues(value, rangeValues_[i], indexFields_[i]->DataType()) != 0)
      return false;
  }
  return true;
}

bool TMemoryDataSet::RowPassesFilter(const Row& row) {
  // With neither a filter text nor an event, every row passes.
  if (!filterParser_ && !OnFilterRecord()) return true;
  // The row is copied into scratch_ and read through dsFilter, so field getters reach it through
  // ActiveRecBuf.
  std::memcpy(scratch_.get(), &row.id, 4);
  std::memcpy(ImageOf(scratch_.get()), row.image.data(), row.image.size());
  TempState temp(*this, dsFilter);
  filterBuffer_ = scratch_.get();
  bool accept = true;
  try {
    if (filterParser_) accept = EvaluateFilterNode(*filterParser_->Root());
    // The event sees only rows the text filter has accepted, and it may change the verdict either
    // way.
    if (accept && OnFilterRecord()) {
      try {
        OnFilterRecord()(*this, accept);
      } catch (...) {
        // The handler's error is shown and the search goes on with the verdict as it stands.
        HandleApplicationException();
      }
    }
  } catch (...) {
    // filterBuffer_ is cleared on both exits, so no later dsFilter read finds a stale row.
    filterBuffer_ = nullptr;
    throw;
  }
  filterBuffer_ = nullptr;
  return accept;
}

Variant TMemoryDataSet::RowValue(const Row& row, TField* field) {
  std::memcpy(scratch_.get(), &row.id, 4);
  std::memcpy(ImageOf(scratch_.get()), row.image.data(), row.image.size());
  // filterBuffer_ is put back to its earlier value rather than cleared, so a caller already in
  // dsFilter keeps its pointer.
  TRecordBuffer saved = filterBuffer_;
  TempState temp(*this, dsFilter);
  filterBuffer_ = scratch_.get();
  Variant value;
  try {
    value = field->AsVariant();
  } catch (...) {
    filterBuffer_ = saved;
    throw;
  }
  filterBuffer_ = saved;
  return value;
}

void TMemoryDataSet::ParseFilter() {
  filterParser_.reset();
  if (!Filter().empty())
    filterParser_ = std::make_unique<TExprParser>(*this, Filter(), FilterOptions());
}

void TMemoryDataSet::SetFilterText(const std::string& text) {
  if (!Active()) {
    TDataSet::SetFilterText(text);
    return;
  }
  CheckBrowseMode();
  // Parse first: a text that cannot be read changes nothing.
  std::unique_ptr<TExprParser> parser;
  if (!text.empty()) parser = std::make_unique<TExprParser>(*this, text, FilterOptions());
  TDataSet::SetFilterText(text);
  filterParser_ = std::move(parser);
  // Only a filtered dataset moves to the first record the new filter shows.
  if (Filtered()) First();
}

void TMemoryDataSet::SetFilterOptions(TFilterOptions value) {
  if (!Active()) {
    TDataSet::SetFilterOptions(value);
    return;
  }
  CheckBrowseMode();
  std::unique_ptr<TExprParser> parser;
  // The text is reparsed under the new options before either is stored. A parse error leaves the
  // old options and parser in place.
  if (!Filter().empty()) parser = std::make_unique<TExprParser>(*this, Filter(), value);
  TDataSet::SetFilterOptions(value);
  filterParser_ = std::move(parser);
  if (Filtered()) First();
}

void TMemoryDataSet::SetFiltered(bool value) {
  if (!Active()) {
    TDataSet::SetFiltered(value);
    return;
  }
  CheckBrowseMode();
  // Setting the current value again neither stores nor moves.
  if (Filtered() == value) return;
  TDataSet::SetFiltered(value);
  First();
}

void TMemoryDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
  if (Active()) CheckBrowseMode();
  TDataSet::SetOnFilterRecord(std::move(handler));
  // A new event changes what is visible only while the dataset is filtered.
  if (Active() && Filtered()) First();
}

bool TMemoryDataSet::FindRecord(bool restart, bool goForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  // The cursor is first taken from the active buffer, so the search starts at the record on show.
  UpdateCursorPos();
  CursorPosChanged();
  // An unfiltered dataset searches with its filter all the same.
  bool forced = !Filtered();
  forceFilter_ = forced;
  int n = static_cast<int>(rows_.size());
  int found = -1;
  try {
    if (goForward) {
      // restart searches from one end. Otherwise the search starts at the row after the cursor, or
      // before it when going back.
      for (int i = restart ? 0 : cursor_ + 1; i < n; ++i)
        if (RowVisible(*rows_[i])) {
          found = i;
          break;
        }
    } else {
      for (int i = restart ? n - 1 : std::min(cursor_, n) - 1; i >= 0; --i)
        if (RowVisible(*rows_[i])) {
          found = i;
          break;
        }
    }
  } catch (...) {
    // forceFilter_ is reset on both exits, so later scrolling obeys Filtered again.
    forceFilter_ = false;
    throw;
  }
  forceFilter_ = false;
  // When nothing is found, cursor_ keeps its place and no AfterScroll runs.
  if (found < 0) return false;
  cursor_ = found;
  Resync(rmExact | rmCenter);
  DoAfterScroll();
  return true;
}

// ----- Field values

TRecordBuffer TMemoryDataSet::ActiveRecBuf() const {
  // The state picks the buffer that field reads and writes go to. Set-key uses keyBuffer_, and
  // filtering uses the row copied into scratch_. An empty dataset in browse mode has no buffer.
  switch (State()) {
    case dsBrowse:
      return IsEmpty() ? nullptr : ActiveBuffer();
    case dsEdit:
    case dsInsert:
      return ActiveBuffer();
    case dsSetKey:
      return keyBuffer_.get();
    case dsCalcFields:
      return CalcBuffer();
    case dsFilter:
      return filterBuffer_;
    default:
      return nullptr;
  }
}

bool TMemoryDataSet::GetFieldData(TField* field, void* buffer) {
  TRecordBuffer record = ActiveRecBuf();
  if (record == nullptr) return false;
  // Fields with a positive FieldNo live at their slot in the image. Others live in the calculated
  // area after the image, at their Offset.
  if (field->FieldNo() > 0) {
    auto it = slots_.find(field->FieldNo());
    if (it == slots_.end()) return false;
    const uint8_t* slot = ImageOf(record) + it->second.offset;
    // A zero has-a-value byte means null. A null buffer only asks whether a value exists.
    if (slot[0] == 0) return false;
    if (buffer != nullptr && it->second.dataSize > 0)
      std::memcpy(buffer, slot + 1, static_cast<size_t>(it->second.dataSize));
    return true;
  }
  const uint8_t* slot = ImageOf(record) + recordSize_ + field->Offset();
  if (slot[0] == 0) return false;
  if (buffer != nullptr) std::memcpy(buffer, slot + 1, static_cast<size_t>(field->DataSize()));
  return true;
}

void TMemoryDataSet::SetFieldData(TField* field, const void* buffer) {
  TDataSetState state = State();
  if (state != dsEdit && state != dsInsert && state != dsSetKey && state != dsCalcFields &&
      state != dsFilter && state != dsNewValue)
    DatabaseError(msg::kNotEditing, this);
  // Only index fields may be written in set-key state, because the key buffer is searched on them.
  if (state == dsSetKey && (field->FieldNo() <= 0 || !GetIsIndexField(field)))
    DatabaseErrorFmt(msg::kNotIndexField, {field->FieldName()}, this);
  TRecordBuffer record = ActiveRecBuf();
  if (record == nullptr) DatabaseError(msg::kNotEditing, this);
  if (field->FieldNo() > 0) {
    // Stored fields cannot be written while calculating. Read-only ones still take key values and
    // filter values.
    if (state == dsCalcFields || (field->ReadOnly() && state != dsSetKey && state != dsFilter))
      DatabaseErrorFmt(msg::kFieldReadOnly, {field->FieldName()}, this);
    auto it = slots_.find(field->FieldNo());
    if (it == slots_.end()) DatabaseErrorFmt(msg::kFieldNotFound, {field->FieldName()}, this);
    // The value is validated before the slot is written.
    field->Validate(buffer);
    uint8_t* slot = ImageOf(record) + it->second.offset;
    // A null buffer stores a null: flag 0 and the data bytes zeroed.
    slot[0] = buffer != nullptr ? 1 : 0;
    if (it->second.dataSize > 0) {
      if (buffer != nullptr)
        std::memcpy(slot + 1, buffer, static_cast<size_t>(it->second.dataSize));
      else
        std::memset(slot + 1, 0, static_cast<size_t>(it->second.dataSize));
    }
  } else {
    uint8_t* slot = ImageOf(record) + recordSize_ + field->Offset();
    slot[0] = buffer != nullptr ? 1 : 0;
    if (buffer != nullptr) std::memcpy(slot + 1, buffer, static_cast<size_t>(field->DataSize()));
  }
  // Only real edits send deFieldChange. Writes made while calculating, filtering or setting new
  // values stay silent.
  if (state != dsCalcFields && state != dsFilter && state != dsNewValue)
    DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
}

}  // namespace db
