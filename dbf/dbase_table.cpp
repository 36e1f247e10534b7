/*
 * A dataset over a TDbaseFile. It maps field kinds between the file and the dataset, opens and
 * closes the table files, and moves through records either in file order or through a current
 * index. Each record buffer holds a 4-byte record number (which is also the bookmark), a bookmark
 * flag at byte 4, the record image at kImageOffset, and the calculated fields right after the
 * image. Field values pass through TDbaseFile's conversions, text is translated between OEM and
 * ANSI with tables built at open, and posts and deletes write whole record images and keep the
 * indexes in step.
 */
#include "dbf/dbase_table.h"

#include <algorithm>
#include <cstring>

#include "dbf/byte_order.h"
#include "dbf/dbf_errors.h"
#include "dbf/dbf_messages.h"
#include "dbf/field_text.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/files.h"
#include "platform/kernel/text.h"

namespace dbf {

// Duplicate names get a suffix counted up until the name is free. For example, a second "Point_ID"
// becomes "Point_ID_1" and a third "Point_ID_2". Only strings get a size, at least 1; other kinds
// take 0.
void ReadFieldDefs(TDbaseFile& table, db::TFieldDefs& fieldDefs) {
  fieldDefs.Clear();
  const std::vector<TDbaseFieldInfo>& fields = table.ReadFieldInfos();
  for (const TDbaseFieldInfo& info : fields) {
    std::string name = info.storedName;
    for (int n = 1; fieldDefs.IndexOf(name) >= 0; ++n)
      name = info.storedName + "_" + std::to_string(n);
    const db::TFieldType type = DatasetFieldType(info.type);
    const int size = type == db::ftString ? std::max(info.length, 1) : 0;
    fieldDefs.Add(name, type, size, false);
  }
}

db::TFieldType DatasetFieldType(DbfFieldType type) {
  switch (type) {
    case DbfFieldType::String:
      return db::ftString;
    case DbfFieldType::Smallint:
      return db::ftSmallint;
    case DbfFieldType::Integer:
      return db::ftInteger;
    case DbfFieldType::Largeint:
      return db::ftLargeint;
    case DbfFieldType::Boolean:
      return db::ftBoolean;
    case DbfFieldType::Float:
      return db::ftFloat;
    case DbfFieldType::Currency:
      return db::ftCurrency;
    case DbfFieldType::Date:
      return db::ftDate;
    case DbfFieldType::Memo:
      return db::ftMemo;
  }
  // Reached only for a value outside the enumeration.
  return db::ftString;
}

// A dataset kind with no dBASE counterpart keeps the descriptor's own kind. Otherwise the field's
// declared kind decides how the stored text is read or written.
DbfFieldType TableFieldType(db::TFieldType type, DbfFieldType declared) {
  switch (type) {
    case db::ftString:
    case db::ftFixedChar:
      return DbfFieldType::String;
    case db::ftSmallint:
      return DbfFieldType::Smallint;
    case db::ftInteger:
      return DbfFieldType::Integer;
    case db::ftLargeint:
      return DbfFieldType::Largeint;
    case db::ftBoolean:
      return DbfFieldType::Boolean;
    case db::ftFloat:
      return DbfFieldType::Float;
    case db::ftCurrency:
      return DbfFieldType::Currency;
    case db::ftDate:
      return DbfFieldType::Date;
    case db::ftMemo:
      return DbfFieldType::Memo;
    default:
      return declared;
  }
}

// A bookmark is the 4-byte record number at the start of each buffer: see GetBookmarkData.
TDbaseTable::TDbaseTable(std::string name) : db::TDataSet(std::move(name)) { SetBookmarkSize(4); }

TDbaseTable::~TDbaseTable() {
  Destroying();
  indexes_.clear();
}

void TDbaseTable::SetTableName(const std::string& value) {
  // The table name can only change while the dataset is closed.
  CheckInactive();
  tableName_ = value;
}
void TDbaseTable::SetRunTimePath(const std::string& value) { runTimePath_ = value; }
void TDbaseTable::SetDesignTimePath(const std::string& value) { designTimePath_ = value; }
void TDbaseTable::SetReadOnly(bool value) {
  // Read-only can only change while closed, since the table files are opened with it.
  CheckInactive();
  readOnly_ = value;
}

// Also decides at close whether anything is written back. A dBASE II table always counts as
// read-only, because its header cannot be written.
bool TDbaseTable::OpenReadOnly() const {
  return readOnly_ || (ComponentState() & db::csDesigning) != 0 ||
         (table_ != nullptr && table_->IsDbase2());
}

int32_t TDbaseTable::RecordCountOfTable() const {
  // 0 when no table is open. A negative count is shown as 0.
  return table_ == nullptr ? 0 : std::max(table_->HeaderRecordCount(), 0);
}

int32_t TDbaseTable::RecNoOf(db::TRecordBuffer buffer) const { return GetI32(buffer); }
void TDbaseTable::SetRecNoOf(db::TRecordBuffer buffer, int32_t recNo) const {
  PutI32(buffer, recNo);
}

uint8_t* TDbaseTable::CalcAreaOf(db::TRecordBuffer buffer) const {
  // The calculated fields start right after the record image, so their offset moves with the
  // record size.
  return buffer + kImageOffset + GetRecordSizeConst();
}

// ----- Opening and closing

void TDbaseTable::InternalOpen() {
  // Opens the files first. Any failure after that closes them without writing anything and
  // rethrows, so a failed open leaves no file held.
  OpenTableFiles();
  try {
    InternalInitFieldDefs();
    // Memo fields with no memo file still open, but a notice is shown.
    if (memo_ == nullptr && table_->HasMemoFields()) {
      ShowMessage("Memo file not found : " + SiblingName(".dbt") +
                  "\rMemo fields read as empty and cannot be written.");
    }
    if (DefaultFields()) CreateFields();
    BindFields(true);
    InternalFirst();
  } catch (...) {
    CloseTableFiles(false);
    throw;
  }
}

void TDbaseTable::InternalClose() {
  // The header is written back only when the table could be written.
  CloseTableFiles(!OpenReadOnly());
  BindFields(false);
  if (DefaultFields()) DestroyFields();
}

void TDbaseTable::InternalInitFieldDefs() {
  // While open, the descriptors are read from the files already in use. Otherwise the files are
  // opened just for this and closed without writing, whether the read succeeds or fails.
  if (open_) {
    ReadFieldDefs(*table_, FieldDefs());
    return;
  }
  OpenTableFiles();
  try {
    ReadFieldDefs(*table_, FieldDefs());
  } catch (...) {
    CloseTableFiles(false);
    throw;
  }
  CloseTableFiles(false);
}

void TDbaseTable::InternalHandleException() { db::HandleApplicationException(); }

// ----- Navigation

void TDbaseTable::InternalFirst() {
  if (currentIndex_ != nullptr) {
    currentIndex_->First();
    // -1 is before the first record, so the next gmNext reads record 0.
    curRec_ = -1;
  } else if (RecordCountOfTable() > 0) {
    curRec_ = -1;
  } else {
    // An empty table has no first record: it is placed at the end, like Last.
    InternalLast();
  }
}

void TDbaseTable::InternalLast() {
  if (currentIndex_ != nullptr) currentIndex_->Last();
  // One past the last record, so the next gmPrior reads count - 1.
  curRec_ = RecordCountOfTable();
}

bool TDbaseTable::AcceptRecord(db::TRecordBuffer buffer) {
  // Only "*" marks a deleted record; any other flag byte is a live record.
  if (!showDeleted_ && ImageOf(buffer)[0] == '*') return false;
  // The handler runs in dsFilter state with filterBuffer_ set, so its field reads (through
  // ReadBuffer) see the record being tested. If it throws, the exception goes to the application
  // handler and accept as it stood at that point decides.
  if (!Filtered() || !OnFilterRecord()) return true;
  bool accept = true;
  TempState filtering(*this, db::dsFilter);
  filterBuffer_ = buffer;
  try {
    OnFilterRecord()(*this, accept);
  } catch (...) {
    db::HandleApplicationException();
  }
  filterBuffer_ = nullptr;
  return accept;
}

// Loops in the same direction until a record is accepted, skipping deleted and filtered-out ones.
// For example, from curRec_ = -1 with gmNext, record 0 is read, and if it is deleted, record 1 is
// read next. Running off either end repositions with InternalLast or InternalFirst and returns EOF
// or BOF. A rejected current record gives grError rather than moving.
db::TGetResult TDbaseTable::GetRecord(db::TRecordBuffer buffer, db::TGetMode mode, bool doCheck) {
  const int32_t count = RecordCountOfTable();
  if (count == 0) return db::grEOF;
  for (;;) {
    switch (mode) {
      case db::gmCurrent:
        // Always read afresh: a buffer that names the record may hold an image older than the
        // file's.
        break;
      case db::gmNext:
        if (currentIndex_ != nullptr ? !currentIndex_->Next() : ++curRec_ >= count) {
          InternalLast();
          return db::grEOF;
        }
        break;
      case db::gmPrior:
        if (currentIndex_ != nullptr ? !currentIndex_->Prior() : --curRec_ < 0) {
          InternalFirst();
          return db::grBOF;
        }
        break;
    }
    // With an index, the record number comes from the index entry, not from the counter.
    if (currentIndex_ != nullptr) curRec_ = static_cast<int32_t>(currentIndex_->CurrentRecord());
    db::TGetResult result = db::grError;
    if (curRec_ >= 0 && curRec_ < count) {
      // A walk in record order reads the file block by block; a look at the current record, or
      // a walk in index order, reads the record itself.
      if (mode == db::gmCurrent || currentIndex_ != nullptr) {
        table_->ReadRecord(curRec_, ImageOf(buffer));
      } else {
        table_->ReadRecordAhead(curRec_, ImageOf(buffer));
      }
      SetRecNoOf(buffer, curRec_);
      SetBookmarkFlag(buffer, db::bfCurrent);
      ClearCalcFields(buffer);
      GetCalcFields(buffer);
      result = db::grOK;
    } else if (doCheck) {
      throw EBinaryDataSetError("GetRecord: Invalid record");
    }
    const bool accepted = result == db::grOK && AcceptRecord(buffer);
    if (accepted) return db::grOK;
    if (mode == db::gmCurrent) return db::grError;
  }
}

int TDbaseTable::GetRecordCount() {
  CheckActive();
  if (currentIndex_ != nullptr) {
    // With an index, the count is the index's estimate, capped to fit an int.
    return static_cast<int>(std::min<int64_t>(currentIndex_->CountEstimate(), INT32_MAX));
  }
  return RecordCountOfTable();
}

// Record numbers are 1-based: curRec_ + 1 in file order, the index's sequence number otherwise.
int TDbaseTable::GetRecNo() {
  if (!open_) return -1;
  UpdateCursorPos();
  if (currentIndex_ != nullptr) {
    return static_cast<int>(std::min<int64_t>(currentIndex_->SequenceNumber(), INT32_MAX));
  }
  return curRec_ + 1;
}

void TDbaseTable::SetRecNo(int value) {
  CheckActive();
  // With an index the position is not changed here. In file order, value 1 selects record 0, and
  // Resync reads it.
  if (currentIndex_ == nullptr) curRec_ = value - 1;
  Resync(db::rmExact);
}

void TDbaseTable::InternalGotoBookmark(const uint8_t* bookmark) {
  const int32_t n = GetI32(bookmark);
  // Only numbers of records in the file are accepted: 0 up to count - 1.
  if (n < 0 || n >= RecordCountOfTable()) {
    throw EBinaryDataSetError("Bookmark " + std::to_string(n) + " not found");
  }
  curRec_ = n;
  // The current index follows, or the next read would take its entry instead of the bookmark.
  if (currentIndex_ != nullptr) {
    uint8_t* stored = SpareImage();
    table_->ReadRecord(n, stored);
    currentIndex_->GotoRecord(n, stored);
  }
}

void TDbaseTable::InternalSetToRecord(db::TRecordBuffer buffer) {
  curRec_ = RecNoOf(buffer);
  // Every index is repositioned, not only the current one. This is skipped when the buffer names
  // no record in the file.
  if (indexes_.empty() || curRec_ < 0 || curRec_ >= RecordCountOfTable()) return;
  // Indexes hold the keys as stored, which an edit in progress may have changed in the buffer.
  uint8_t* stored = SpareImage();
  table_->ReadRecord(curRec_, stored);
  for (const auto& index : indexes_) index->GotoRecord(curRec_, stored);
}

// ----- Buffers

// Sized from the record size in use when it is needed: the header's own figure may be corrected
// by the field descriptors after the files are opened.
uint8_t* TDbaseTable::SpareImage() {
  // Grown to the current record size and padded with blanks, and never shrunk.
  const size_t size = static_cast<size_t>(GetRecordSizeConst());
  if (spare_.size() < size) spare_.resize(size, ' ');
  return spare_.data();
}

int TDbaseTable::GetRecordSize() { return GetRecordSizeConst(); }

std::unique_ptr<uint8_t[]> TDbaseTable::AllocRecordBuffer() {
  // The record size and the calculated fields, plus 8 bytes that leave room for the leading record
  // number and flag.
  const size_t size = static_cast<size_t>(GetRecordSizeConst() + CalcFieldsSize() + 8);
  auto buffer = std::make_unique<uint8_t[]>(size);
  std::memset(buffer.get(), 0, size);
  InternalInitRecord(buffer.get());
  return buffer;
}

void TDbaseTable::InternalInitRecord(db::TRecordBuffer buffer) {
  // A fresh buffer names no record (-1), has flag 0, and its image is all blanks: a live record
  // with every field empty.
  SetRecNoOf(buffer, -1);
  buffer[4] = 0;
  std::memset(ImageOf(buffer), ' ', static_cast<size_t>(GetRecordSizeConst()));
}

void TDbaseTable::GetBookmarkData(db::TRecordBuffer buffer, void* data) {
  std::memcpy(data, buffer, 4);
}
void TDbaseTable::SetBookmarkData(db::TRecordBuffer buffer, const void* data) {
  std::memcpy(buffer, data, 4);
}
db::TBookmarkFlag TDbaseTable::GetBookmarkFlag(db::TRecordBuffer buffer) {
  return static_cast<db::TBookmarkFlag>(buffer[4]);
}
void TDbaseTable::SetBookmarkFlag(db::TRecordBuffer buffer, db::TBookmarkFlag flag) {
  buffer[4] = static_cast<uint8_t>(flag);
}
void TDbaseTable::ClearCalcFields(db::TRecordBuffer buffer) {
  // Each calculated slot starts with a flag byte, and 0 there means no value, so zeroing the area
  // empties every calculated field.
  std::memset(CalcAreaOf(buffer), 0, static_cast<size_t>(CalcFieldsSize()));
}

// ----- Field values

db::TRecordBuffer TDbaseTable::ReadBuffer() const {
  // The buffer to read depends on state: the record being filtered, the one whose calculated
  // fields are being computed, or the active one. Browsing an empty dataset gives none, so field
  // reads return false.
  switch (State()) {
    case db::dsFilter:
      return filterBuffer_;
    case db::dsCalcFields:
      return CalcBuffer();
    case db::dsBrowse:
      return IsEmpty() ? nullptr : ActiveBuffer();
    default:
      return ActiveBuffer();
  }
}

bool TDbaseTable::GetFieldData(db::TField* field, void* buffer) {
  if (!open_ || field == nullptr) return false;
  db::TRecordBuffer record = ReadBuffer();
  if (record == nullptr) return false;
  // FieldNo 1 and up are table fields, with descriptor index FieldNo - 1. Others are calculated
  // fields, kept in the area after the image.
  if (field->FieldNo() > 0) {
    const int index = field->FieldNo() - 1;
    if (index >= static_cast<int>(table_->Fields().size())) return false;
    const TDbaseFieldInfo& info = table_->Fields()[index];
    const DbfFieldType type = TableFieldType(field->DataType(), info.type);
    // A text field at least as wide as the column, or any non-text read, goes straight to the
    // file's conversion.
    if (buffer == nullptr || type != DbfFieldType::String || field->DataSize() > info.length) {
      return table_->GetFieldValue(index, type, buffer, ImageOf(record));
    }
    // A field narrower than the table's keeps what fits of the text.
    char text[256];  // a field is at most 255 bytes long
    if (!table_->GetFieldValue(index, type, text, ImageOf(record))) return false;
    // room counts the terminator. For example, DataSize 3 over a column holding "ABCDE" gives n =
    // min(5, 2) = 2, so the result is "AB".
    const size_t room = static_cast<size_t>(std::max(field->DataSize(), 1));
    const size_t n = std::min(std::strlen(text), room - 1);
    std::memcpy(buffer, text, n);
    static_cast<char*>(buffer)[n] = '\0';
    return true;
  }
  const uint8_t* slot = CalcAreaOf(record) + field->Offset();
  // Flag byte 0 means the calculated field has no value. The data follows the flag.
  if (slot[0] == 0) return false;
  if (buffer != nullptr) std::memcpy(buffer, slot + 1, static_cast<size_t>(field->DataSize()));
  return true;
}

void TDbaseTable::SetFieldData(db::TField* field, const void* buffer) {
  if (!open_ || field == nullptr) return;
  if (field->FieldNo() > 0) {
    const int index = field->FieldNo() - 1;
    if (index >= static_cast<int>(table_->Fields().size())) return;
    const DbfFieldType type = TableFieldType(field->DataType(), table_->Fields()[index].type);
    // Table fields are always written into the active buffer's image. A value too long for its
    // column throws from SetFieldValue before any change event.
    table_->SetFieldValue(index, type, ImageOf(ActiveBuffer()), buffer);
  } else {
    db::TRecordBuffer record = State() == db::dsCalcFields ? CalcBuffer() : ActiveBuffer();
    uint8_t* slot = CalcAreaOf(record) + field->Offset();
    // nullptr clears the flag, leaving the data bytes as they were.
    slot[0] = buffer != nullptr ? 1 : 0;
    if (buffer != nullptr) std::memcpy(slot + 1, buffer, static_cast<size_t>(field->DataSize()));
  }
  const db::TDataSetState state = State();
  // Change notices are not sent while values are computed, filtered or set as new values.
  if (state != db::dsCalcFields && state != db::dsFilter && state != db::dsNewValue) {
    DataEvent(db::deFieldChange, reinterpret_cast<intptr_t>(field));
  }
}

// Returns the length converted, or 0 for a null pointer. The terminator is copied too, so the
// destination needs length + 1 bytes. Source and destination may be the same buffer.
int TDbaseTable::Translate(const char* source, char* destination, bool toOem) {
  if (source == nullptr || destination == nullptr) return 0;
  const size_t length = std::strlen(source);
  TranslateBytes(source, destination, length, toOem);
  destination[length] = '\0';
  return static_cast<int>(length);
}

void TDbaseTable::TranslateBytes(const char* source, char* destination, size_t length,
                                 bool toOem) const {
  // Per-table tables exist only once a table is open. Before that, the system OEM/ANSI conversions
  // are used.
  if (!open_) {
    // No table to say how it stores its text: the OEM code page of the settings.
    if (toOem) {
      win::AnsiToOemBuff(source, destination, static_cast<win::DWORD>(length));
    } else {
      win::OemToAnsiBuff(source, destination, static_cast<win::DWORD>(length));
    }
    return;
  }
  const uint8_t* table = toOem ? toOem_ : toAnsi_;
  size_t i = 0;
  if (asciiKept_) {
    // Most text is plain ASCII, which both code pages hold alike: it goes eight bytes at a time.
    for (; i + 8 <= length; i += 8) {
      uint64_t word;
      std::memcpy(&word, source + i, 8);
      // A word with any high bit set leaves the fast path, and the rest goes byte by byte through
      // the table. When converting in place, plain ASCII words are left where they are.
      if ((word & 0x8080808080808080ULL) != 0) break;
      if (source != destination) std::memcpy(destination + i, &word, 8);
    }
  }
  for (; i < length; ++i) {
    destination[i] = static_cast<char>(table[static_cast<uint8_t>(source[i])]);
  }
}

// The settings are read once a table opens, not once a value: a conversion reads millions.
void TDbaseTable::SetUpTextConversion() {
  char bytes[256];
  for (int b = 0; b < 256; ++b) bytes[b] = static_cast<char>(b);
  // A table that stores ANSI text needs no conversion, so both tables map each byte to itself.
  if (table_->StoresAnsiText()) {
    std::memcpy(toAnsi_, bytes, sizeof bytes);
    std::memcpy(toOem_, bytes, sizeof bytes);
    asciiKept_ = true;
    return;
  }
  // For OEM text, the tables are built by converting all 256 byte values once. asciiKept_ stays
  // true only if bytes 0 to 127 map to themselves both ways, which is what makes copying 8-byte
  // ASCII words unchanged correct.
  win::OemToAnsiBuff(bytes, reinterpret_cast<char*>(toAnsi_), sizeof bytes);
  win::AnsiToOemBuff(bytes, reinterpret_cast<char*>(toOem_), sizeof bytes);
  asciiKept_ = true;
  for (int b = 0; b < 0x80; ++b) {
    if (toAnsi_[b] != b || toOem_[b] != b) asciiKept_ = false;
  }
}

// ----- Editing

void TDbaseTable::InternalPost() {
  // A memo error recorded during the base post is raised before the record is written. It is
  // cleared first so it is raised only once.
  db::TDataSet::InternalPost();
  if (!pendingMemoError_.empty()) {
    std::string message = std::move(pendingMemoError_);
    pendingMemoError_.clear();
    throw EBinaryDataSetError(message);
  }
  db::TRecordBuffer record = ActiveBuffer();
  uint8_t* image = ImageOf(record);
  // A posted record is always live, even if its image came from a deleted one.
  image[0] = ' ';
  if (State() == db::dsEdit) {
    const int32_t n = RecNoOf(record);
    if (n < 0 || n >= RecordCountOfTable()) {
      throw EBinaryDataSetError("GetRecord: Invalid record");
    }
    // The image as stored is read before it is overwritten, so the indexes can move each entry
    // from the old key to the new one.
    uint8_t* stored = SpareImage();
    table_->ReadRecord(n, stored);
    table_->WriteRecord(n, image);
    for (const auto& index : indexes_) index->Update(n, stored, image);
  } else {
    // New records always go to the end of the file, wherever they were inserted.
    const int32_t n = RecordCountOfTable();
    // The count is 32-bit, so n + 1 would overflow at INT32_MAX.
    if (n == INT32_MAX) throw EBinaryDataSetError("Table full : " + table_->Path());
    table_->WriteRecord(n, image);
    // Raising the count in memory is what makes the appended record visible to navigation and to
    // the header written at close.
    table_->SetHeaderRecordCount(n + 1);
    SetRecNoOf(record, n);
    curRec_ = n;
    for (const auto& index : indexes_) index->Insert(n, image);
  }
}

// Deletion only marks the record: "*" in the deletion byte, written back in place. The record
// count and the indexes stay unchanged, and AcceptRecord hides the record unless showDeleted_ is
// set.
void TDbaseTable::InternalDelete() {
  db::TRecordBuffer record = ActiveBuffer();
  const int32_t n = RecNoOf(record);
  if (n < 0 || n >= RecordCountOfTable()) throw EBinaryDataSetError("GetRecord: Invalid record");
  uint8_t* image = ImageOf(record);
  image[0] = '*';
  table_->WriteRecord(n, image);
}

}  // namespace dbf
