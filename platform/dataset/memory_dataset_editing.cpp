// TMemoryDataSet: editing, order, key search, locate, master/detail and BLOB streams.
#include <algorithm>
#include <cstring>

#include "platform/dataset/fields.h"
#include "platform/dataset/memory_dataset.h"
#include "platform/dataset/value_compare.h"
#include "platform/dataset/value_text.h"
#include "platform/kernel/text.h"

namespace db {

// ----- BLOB stream over the record's BLOB: a copy of its bytes, stored back when written.

class TMemoryDataSet::BlobStream : public rtl::TStream {
 public:
  // Opening in bmWrite sets modified_ at once, so the destructor stores the data even if nothing
  // is written; CreateBlobStream passes empty data in that mode, which means a write stream that
  // is never written empties the BLOB.
  BlobStream(TMemoryDataSet& dataSet, TBlobField* field, TBlobStreamMode mode, std::string data)
      : dataSet_(dataSet), field_(field), data_(std::move(data)), modified_(mode == bmWrite) {}

  // Unwritten streams store nothing. A failing StoreBlob goes to HandleApplicationException, so no
  // exception leaves the destructor.
  ~BlobStream() override {
    if (!modified_) return;
    try {
      dataSet_.StoreBlob(field_, std::move(data_));
    } catch (...) {
      HandleApplicationException();
    }
  }

  // Seek may put position_ past the end, and a read there returns 0. Example: with 10 bytes,
  // position 8 and count 5, n is 2 and position_ becomes 10.
  int64_t Read(void* buffer, int64_t count) override {
    if (count <= 0 || position_ >= static_cast<int64_t>(data_.size())) return 0;
    int64_t n = std::min<int64_t>(count, static_cast<int64_t>(data_.size()) - position_);
    std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
  }

  // A write past the end grows the copy and fills the gap with NUL bytes. Example: with 4 bytes,
  // position 6 and count 2, the size becomes 8 and bytes 4 and 5 are zero.
  int64_t Write(const void* buffer, int64_t count) override {
    if (count <= 0) return 0;
    if (static_cast<size_t>(position_ + count) > data_.size())
      data_.resize(static_cast<size_t>(position_ + count), '\0');
    std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
    position_ += count;
    modified_ = true;
    return count;
  }

  // The position is clamped at 0 but not at the size, so a later Write can extend the data from
  // beyond its end.
  int64_t Seek(int64_t offset, rtl::SeekOrigin origin) override {
    int64_t base = origin == rtl::SeekOrigin::Beginning ? 0
                   : origin == rtl::SeekOrigin::Current ? position_
                                                        : static_cast<int64_t>(data_.size());
    position_ = std::max<int64_t>(0, base + offset);
    return position_;
  }

  int64_t Size() override { return static_cast<int64_t>(data_.size()); }

  // A negative size becomes 0. The stream counts as modified even when the size does not change.
  void SetSize(int64_t size) override {
    data_.resize(static_cast<size_t>(std::max<int64_t>(size, 0)), '\0');
    modified_ = true;
  }

 private:
  TMemoryDataSet& dataSet_;
  TBlobField* field_;
  std::string data_;
  int64_t position_ = 0;
  bool modified_;
};

// Only BLOB fields with a positive FieldNo get a stream. Modes other than bmRead need dsEdit or
// dsInsert and a writable field. bmWrite starts from empty bytes; the other modes start from a
// copy of the current BLOB.
std::unique_ptr<rtl::TStream> TMemoryDataSet::CreateBlobStream(TField* field,
                                                               TBlobStreamMode mode) {
  auto* blob = dynamic_cast<TBlobField*>(field);
  if (blob == nullptr || field->FieldNo() <= 0)
    DatabaseErrorFmt(msg::kNoBlobStream, {field->FieldName()}, this);
  if (mode != bmRead) {
    if (State() != dsEdit && State() != dsInsert) DatabaseError(msg::kNotEditing, this);
    if (field->ReadOnly()) DatabaseErrorFmt(msg::kFieldReadOnly, {field->FieldName()}, this);
  }
  std::string data;
  if (mode != bmWrite) data = BlobOfActive(field);
  return std::make_unique<BlobStream>(*this, blob, mode, std::move(data));
}

// While the active buffer is being edited or inserted, unposted bytes in pendingBlobs_ take
// priority. Otherwise the posted row is found by its record id. No record, an unknown id or no
// stored BLOB all give an empty string.
std::string TMemoryDataSet::BlobOfActive(TField* field) {
  TRecordBuffer record = ActiveRecBuf();
  if (record == nullptr) return {};
  if (record == ActiveBuffer() && (State() == dsEdit || State() == dsInsert)) {
    auto pending = pendingBlobs_.find(field->FieldNo());
    if (pending != pendingBlobs_.end()) return pending->second;
  }
  int index = IndexOfId(RecordIdOf(record));
  if (index < 0) return {};
  auto it = rows_[index]->blobs.find(field->FieldNo());
  return it == rows_[index]->blobs.end() ? std::string() : it->second;
}

// Nothing happens outside dsEdit and dsInsert. Byte 0 of the field's slot is its null flag, so
// empty data makes the field null. The bytes wait in pendingBlobs_ until InternalPost copies them
// into the row.
void TMemoryDataSet::StoreBlob(TBlobField* field, std::string data) {
  if (State() != dsEdit && State() != dsInsert) return;
  uint8_t* slot = ImageOf(ActiveBuffer()) + slots_.at(field->FieldNo()).offset;
  slot[0] = data.empty() ? 0 : 1;
  pendingBlobs_[field->FieldNo()] = std::move(data);
  field->SetModified(true);
  DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
}

// Counts closes per field and drops that field's unposted bytes.
void TMemoryDataSet::CloseBlob(TField* field) {
  ++closeBlobCounts_[field->FieldNo()];
  pendingBlobs_.erase(field->FieldNo());
}

// A field that was never closed reports 0.
int TMemoryDataSet::CloseBlobCount(int fieldNo) const {
  auto it = closeBlobCounts_.find(fieldNo);
  return it == closeBlobCounts_.end() ? 0 : it->second;
}

// ----- Editing

void TMemoryDataSet::InternalEdit() {
  // The active record must still be among the rows. Pending bytes left from an earlier edit are
  // discarded.
  if (IndexOfId(RecordIdOf(ActiveBuffer())) < 0) DatabaseError(msg::kRecordNotFound, this);
  pendingBlobs_.clear();
}

void TMemoryDataSet::InternalPost() {
  TDataSet::InternalPost();
  TRecordBuffer record = ActiveBuffer();
  std::unique_ptr<Row> row;
  // An edited row is taken out of rows_ and placed again by PlaceRow, so a changed key moves it
  // into sorted position. cursor_ keeps its old index, so without index fields the row goes back
  // where it was.
  if (State() == dsEdit) {
    int index = IndexOfId(RecordIdOf(record));
    if (index < 0) DatabaseError(msg::kRecordNotFound, this);
    row = std::move(rows_[index]);
    rows_.erase(rows_.begin() + index);
    cursor_ = index;
  } else {
    row = std::make_unique<Row>();
    row->id = nextId_++;
    // A new record gets the next number in each empty auto-increment field.
    for (const auto& field : Fields()) {
      // Each slot is a null-flag byte followed by a 4-byte int32.
      if (field->DataType() != ftAutoInc || field->FieldNo() <= 0) continue;
      uint8_t* slot = ImageOf(record) + slots_.at(field->FieldNo()).offset;
      // A value the record already holds is kept.
      if (slot[0] != 0) continue;
      // next is one above the largest non-null value among the stored rows, or 1 if there is none.
      // Example: stored values 3 and 7 give 8.
      int32_t next = 1;
      for (const auto& other : rows_) {
        int32_t value;
        const uint8_t* otherSlot = other->image.data() + slots_.at(field->FieldNo()).offset;
        std::memcpy(&value, otherSlot + 1, 4);
        if (otherSlot[0] != 0 && value >= next) next = value + 1;
      }
      slot[0] = 1;
      std::memcpy(slot + 1, &next, 4);
    }
  }
  row->image.assign(ImageOf(record), ImageOf(record) + recordSize_);
  // Empty pending bytes remove the field's BLOB from the row instead of storing an empty entry.
  for (auto& [fieldNo, data] : pendingBlobs_) {
    if (data.empty())
      row->blobs.erase(fieldNo);
    else
      row->blobs[fieldNo] = data;
  }
  pendingBlobs_.clear();
  // A record inserted with the bfEOF bookmark flag goes to the end; other inserts go at cursor_.
  bool append = State() == dsInsert && GetBookmarkFlag(record) == bfEOF;
  PlaceRow(std::move(row), append);
}

void TMemoryDataSet::InternalCancel() { pendingBlobs_.clear(); }

// cursor_ stays at the removed index, so the following row takes the deleted one's place.
void TMemoryDataSet::InternalDelete() {
  int index = IndexOfId(RecordIdOf(ActiveBuffer()));
  if (index < 0) DatabaseError(msg::kRecordNotFound, this);
  rows_.erase(rows_.begin() + index);
  cursor_ = index;
}

// The record's image starts kImageOffset bytes into the buffer, and recordSize_ bytes are copied.
void TMemoryDataSet::InternalAddRecord(const void* buffer, bool append) {
  auto row = std::make_unique<Row>();
  row->id = nextId_++;
  const uint8_t* record = static_cast<const uint8_t*>(buffer);
  row->image.assign(record + kImageOffset, record + kImageOffset + recordSize_);
  PlaceRow(std::move(row), append);
}

// Without index fields the row goes at the end or at cursor_ clamped to [0, n]. With index fields,
// a binary search finds the first row whose key is greater. Example: keys 1,2,2,3 and a new 2 give
// at = 3, after the existing 2s.
void TMemoryDataSet::PlaceRow(std::unique_ptr<Row> row, bool append) {
  int n = static_cast<int>(rows_.size());
  int at;
  if (indexFields_.empty()) {
    at = append ? n : std::clamp(cursor_, 0, n);
  } else {
    // After the records of equal key: insertion order among equals.
    int low = 0, high = n;
    while (low < high) {
      int mid = (low + high) / 2;
      if (CompareRowKeys(*row, *rows_[mid]) < 0)
        high = mid;
      else
        low = mid + 1;
    }
    at = low;
  }
  rows_.insert(rows_.begin() + at, std::move(row));
  cursor_ = at;
}

void TMemoryDataSet::Post() {
  // Leaving dsSetKey only returns to browse; the key values stay in the key buffer for GotoKey.
  if (State() == dsSetKey) {
    SetState(dsBrowse);
    DataEvent(deDataSetChange, 0);
    return;
  }
  TDataSet::Post();
}

void TMemoryDataSet::Cancel() {
  // In dsSetKey, Cancel also just returns to browse.
  if (State() == dsSetKey) {
    SetState(dsBrowse);
    DataEvent(deDataSetChange, 0);
    return;
  }
  TDataSet::Cancel();
}

// ----- Order

int TMemoryDataSet::CompareRowKeys(const Row& a, const Row& b) {
  // Keys are compared field by field in index order; the first difference decides. With no index
  // fields, every pair of rows is equal.
  for (TField* field : indexFields_) {
    int c = CompareFieldValues(RowValue(a, field), RowValue(b, field), field->DataType());
    if (c != 0) return c;
  }
  return 0;
}

// Fields with FieldNo <= 0 and BLOB fields cannot be index fields. indexFields_ changes only after
// every field passes.
void TMemoryDataSet::ResolveIndexFields() {
  std::vector<TField*> fields;
  GetFieldList(fields, indexFieldNames_);
  for (TField* field : fields)
    if (field->FieldNo() <= 0 || field->IsBlob())
      DatabaseErrorFmt(msg::kNoIndexForFields, {indexFieldNames_}, this);
  indexFields_ = std::move(fields);
}

void TMemoryDataSet::SortRows() {
  if (indexFields_.empty()) return;
  // A stable sort keeps equal keys in their existing order, the same rule PlaceRow follows for new
  // rows.
  std::stable_sort(rows_.begin(), rows_.end(),
                   [this](const auto& a, const auto& b) { return CompareRowKeys(*a, *b) < 0; });
}

void TMemoryDataSet::SetIndexFieldNames(const std::string& value) {
  // While the set is closed, the names are only stored.
  if (!Active()) {
    indexFieldNames_ = value;
    return;
  }
  CheckBrowseMode();
  std::string old = indexFieldNames_;
  indexFieldNames_ = value;
  // On invalid names the old list is resolved again and the error is passed on, so the previous
  // order stays in force.
  try {
    ResolveIndexFields();
  } catch (...) {
    indexFieldNames_ = old;
    ResolveIndexFields();
    throw;
  }
  UpdateCursorPos();
  // The current record's id is taken before sorting so the cursor can return to the same record
  // afterwards.
  uint32_t id = IsEmpty() ? 0 : RecordIdOf(ActiveBuffer());
  SortRows();
  int index = IndexOfId(id);
  if (index >= 0) cursor_ = index;
  // Master values pair with the leading index fields, so the range is read again for the new
  // index.
  if (masterLink_.Active() && !masterLink_.Fields().empty()) ApplyMasterRange();
  Resync(0);
}

bool TMemoryDataSet::GetIsIndexField(TField* field) {
  return std::find(indexFields_.begin(), indexFields_.end(), field) != indexFields_.end();
}

// ----- Key search

void TMemoryDataSet::SetKey() {
  // The key buffer is cleared and the set enters dsSetKey, where field assignments fill the key.
  CheckBrowseMode();
  InternalInitRecord(keyBuffer_.get());
  SetState(dsSetKey);
  DataEvent(deDataSetChange, 0);
}

bool TMemoryDataSet::GotoKey() {
  std::vector<Variant> key;
  // The key is read from the key mode being ended, or from the last key by briefly entering
  // dsSetKey.
  if (State() == dsSetKey) {
    for (TField* field : indexFields_) key.push_back(field->AsVariant());
    Post();
  } else {
    TempState temp(*this, dsSetKey);
    for (TField* field : indexFields_) key.push_back(field->AsVariant());
  }
  CheckBrowseMode();
  while (!key.empty() && key.back().IsNull()) key.pop_back();
  std::vector<TField*> fields(indexFields_.begin(), indexFields_.begin() + key.size());
  int found;
  // The cursor moves, with scroll events, only when a row matches.
  if (!FindVisibleRow(fields, Variant::ArrayOf(key), 0, found)) return false;
  DoBeforeScroll();
  cursor_ = found;
  Resync(rmExact | rmCenter);
  DoAfterScroll();
  return true;
}

bool TMemoryDataSet::FindKey(const std::vector<Variant>& values) {
  // Fewer values than index fields is allowed and makes a partial key; more is an error.
  if (values.size() > indexFields_.size())
    DatabaseErrorFmt(msg::kNoIndexForFields, {indexFieldNames_}, this);
  SetKey();
  try {
    for (size_t i = 0; i < values.size(); ++i) indexFields_[i]->SetAsVariant(values[i]);
  } catch (...) {
    // If an assignment fails, key mode is left before the error is passed on.
    Cancel();
    throw;
  }
  return GotoKey();
}

// ----- Locate and Lookup

bool TMemoryDataSet::FindVisibleRow(const std::vector<TField*>& fields, const Variant& values,
                                    TLocateOptions options, int& found) {
  // Rows are scanned in the current order and the first visible match wins. A single field with a
  // non-array value compares against that value directly. Null matches only null. Non-text values
  // that cannot be compared count as a mismatch.
  for (size_t i = 0; i < rows_.size(); ++i) {
    const Row& row = *rows_[i];
    if (!RowVisible(row)) continue;
    bool match = true;
    for (size_t k = 0; k < fields.size() && match; ++k) {
      const Variant& key =
          fields.size() == 1 && !values.IsArray() ? values : values[static_cast<int>(k)];
      Variant value = RowValue(row, fields[k]);
      if (key.IsNull() || value.IsNull()) {
        match = key.IsNull() && value.IsNull();
      } else if (IsTextFieldType(fields[k]->DataType())) {
        std::string text = value.AsString();
        std::string wanted = key.AsString();
        // loPartialKey compares a prefix. Example: stored "Smithson" and key "Smith" compare as
        // "Smith".
        if ((options & loPartialKey) != 0 && text.size() > wanted.size())
          text.resize(wanted.size());
        match = (options & loCaseInsensitive) != 0 ? rtl::AnsiCompareText(text, wanted) == 0
                                                   : text == wanted;
      } else {
        try {
          match = CompareFieldValues(value, key, fields[k]->DataType()) == 0;
        } catch (const EVariantError&) {
          match = false;
        }
      }
    }
    if (match) {
      found = static_cast<int>(i);
      return true;
    }
  }
  return false;
}

bool TMemoryDataSet::Locate(const std::string& keyFields, const Variant& keyValues,
                            TLocateOptions options) {
  // Like GotoKey, but on any named fields and with the caller's options.
  CheckBrowseMode();
  std::vector<TField*> fields;
  GetFieldList(fields, keyFields);
  int found;
  if (!FindVisibleRow(fields, keyValues, options, found)) return false;
  DoBeforeScroll();
  cursor_ = found;
  Resync(rmExact | rmCenter);
  DoAfterScroll();
  return true;
}

Variant TMemoryDataSet::Lookup(const std::string& keyFields, const Variant& keyValues,
                               const std::string& resultFields) {
  CheckBrowseMode();
  std::vector<TField*> fields;
  GetFieldList(fields, keyFields);
  int found;
  // The cursor never moves; a miss returns Null.
  if (!FindVisibleRow(fields, keyValues, 0, found)) return Variant::Null();
  // Read the values from the temporary buffer; the current record stays where it is.
  TRecordBuffer buffer = TempBuffer();
  FillBuffer(buffer, *rows_[found]);
  TRecordBuffer saved = filterBuffer_;
  // In dsFilter, field reads come from filterBuffer_. Pointing it at the filled temporary buffer
  // makes FieldValues read the found row. The previous pointer is restored on both the normal and
  // the error path.
  TempState temp(*this, dsFilter);
  filterBuffer_ = buffer;
  Variant result;
  try {
    result = FieldValues(resultFields);
  } catch (...) {
    filterBuffer_ = saved;
    throw;
  }
  filterBuffer_ = saved;
  return result;
}

// ----- Master/detail

void TMemoryDataSet::SetMasterSource(TDataSource* source) {
  // A source that already leads back to this set is refused.
  if (source != nullptr && IsLinkedTo(source)) DatabaseError(msg::kCircularDataLink, this);
  masterLink_.SetDataSource(source);
}

void TMemoryDataSet::ApplyMasterRange() {
  const auto& masterFields = masterLink_.Fields();
  // Master fields pair by position with the leading index fields; more master fields than index
  // fields is an error.
  if (masterFields.size() > indexFields_.size())
    DatabaseErrorFmt(msg::kNoIndexForFields, {masterLink_.FieldNames()}, this);
  rangeValues_.clear();
  // The master's values are copied at this moment and stay in rangeValues_ until the next change.
  for (TField* field : masterFields) rangeValues_.push_back(field->AsVariant());
  rangeActive_ = true;
}

void TMemoryDataSet::HandleMasterChange() {
  // The range follows the master's new record and the cursor goes to the first row.
  CheckBrowseMode();
  ApplyMasterRange();
  First();
}

void TMemoryDataSet::HandleMasterDisable() {
  rangeActive_ = false;
  rangeValues_.clear();
  // First runs only while the set is open.
  if (Active()) First();
}

void TMemoryDataSet::DoOnNewRecord() {
  // A new detail record starts with its master's key.
  if (masterLink_.Active()) {
    const auto& masterFields = masterLink_.Fields();
    // Pairing stops at the shorter list. The base DoOnNewRecord runs afterwards, so anything it
    // assigns comes after the master key.
    for (size_t i = 0; i < masterFields.size() && i < indexFields_.size(); ++i)
      indexFields_[i]->SetAsVariant(masterFields[i]->AsVariant());
  }
  TDataSet::DoOnNewRecord();
}

}  // namespace db
