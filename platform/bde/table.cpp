/*
 * Implements TTable as a read-only dataset. Opening builds a TParadoxTableFile from the table
 * path, adds a TParadoxMemoFile when any field is a blob, picks the code page map and then defines
 * fields from the header. Each record buffer holds a 4-byte record number, a flag byte and a raw
 * copy of the stored record. Navigation moves curRec_, and GetRecord copies that record into the
 * buffer. GetFieldData and CreateBlobStream decode values from the copy on demand and raise engine
 * errors for stored values out of range, and every edit raises a read-only error.
 */
#include "platform/bde/table.h"

#include <cmath>
#include <cstring>

#include "platform/bde/bde_errors.h"
#include "platform/bde/bde_notices.h"
#include "platform/bde/engine.h"
#include "platform/bde/px_format.h"
#include "platform/bde/px_values.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/files.h"
#include "platform/kernel/text.h"

namespace bde {

using namespace px;

namespace {

// BCD fields with at most this many decimals map to ftBCD; fields with more would lose digits in a
// count of 1/10000, so they map to ftFloat.
constexpr int kMaxBcdScaledDecimals = 4;  // the dataset's BCD form keeps 1/10000
// Dates must lie in 1..kMaxDay. Timestamps, in milliseconds, must lie within those same days.
constexpr int32_t kMaxDay = 3652059;      // 31 December 9999; 1 January of year 1 is day 1
constexpr int32_t kMSecsPerDay = 86400000;

// A missing file reports the caller's code and message. Any other failure to open reports
// kDbiErrFileRead with the stream's message.
std::unique_ptr<rtl::TStream> OpenForReading(const std::string& path, DBIResult missing,
                                             const std::string& whatIsMissing) {
  try {
    return std::make_unique<rtl::TFileStream>(path, rtl::fmOpenRead | rtl::fmShareDenyNone);
  } catch (const rtl::EStreamError& e) {
    if (!win::FileExists(path)) EngineError(missing, whatIsMissing);
    EngineError(kDbiErrFileRead, "Cannot open " + path + ": " + e.Message());
  }
}

// The prefix is recognized only when its first four bytes match and the length word at offset 4
// equals exactly the number of bytes after the prefix; any other data is left intact.
bool IsGraphicPrefix(const std::string& data) {
  if (data.size() < kGraphicPrefixSize) return false;
  const auto* p = reinterpret_cast<const uint8_t*>(data.data());
  return p[0] == 1 && p[1] == 0 && p[2] == 0 && (p[3] == 1 || p[3] == 2) &&
         LoadU32(p + 4) == data.size() - kGraphicPrefixSize;
}

}  // namespace

db::TFieldType DatasetFieldType(const PxField& field) {
  switch (field.code) {
    case kAlpha:
      return db::ftString;
    case kDate:
      return db::ftDate;
    case kShort:
      return db::ftSmallint;
    case kLong:
      return db::ftInteger;
    case kCurrency:
      return db::ftCurrency;
    case kNumber:
      return db::ftFloat;
    case kLogical:
      return db::ftBoolean;
    case kMemo:
      return db::ftMemo;
    case kBinaryBlob:
      return db::ftBlob;
    case kFormattedMemo:
      return db::ftFmtMemo;
    case kOle:
      return db::ftParadoxOle;
    case kGraphic:
      return db::ftGraphic;
    case kTime:
      return db::ftTime;
    case kTimestamp:
      return db::ftDateTime;
    case kAutoInc:
      return db::ftAutoInc;
    case kBcd:
      // The size byte of a BCD field holds its decimals, so 2 decimals give ftBCD and 6 give
      // ftFloat.
      return field.sizeByte <= kMaxBcdScaledDecimals ? db::ftBCD : db::ftFloat;
    default:
      // Every code not listed above reads as raw bytes.
      return db::ftBytes;
  }
}

// A bookmark is the 4-byte record number at the start of each buffer.
TTable::TTable(std::string name) : db::TDataSet(std::move(name)) { SetBookmarkSize(4); }

TTable::~TTable() { Destroying(); }

void TTable::SetDatabaseName(const std::string& value) {
  CheckInactive();
  databaseName_ = value;
}

void TTable::SetTableName(const std::string& value) {
  CheckInactive();
  tableName_ = value;
}

// Examples: "/data" with "T.DB" gives "/data/T.DB", "C:\db" gives "C:\db\T.DB", and an empty
// DatabaseName gives TableName alone.
std::string TTable::TableFileName() const {
  if (databaseName_.empty()) return tableName_;
  const char last = databaseName_.back();
  if (last == '\\' || last == '/') return databaseName_ + tableName_;
  // A host directory keeps its own separator, so that messages show the path as it was given.
  return databaseName_ + (databaseName_.front() == '/' ? "/" : "\\") + tableName_;
}

// ----- Opening and closing

void TTable::OpenTableFiles() {
  EnsureEngineStarted();
  const std::string path = TableFileName();
  auto file = std::make_unique<TParadoxTableFile>(
      OpenForReading(path, kDbiErrNoSuchTable, "The Paradox table " + path + " does not exist."),
      path, [](uint32_t key) { return Session().OpensKey(key); });
  const PxHeader& header = file->Header();
  // A header code page of 0 falls back to the system OEM code page, and a page without a map is
  // refused.
  const int codePage = header.codePage != 0 ? header.codePage : static_cast<int>(win::GetOEMCP());
  const CodePageMap* map = CodePageMapOf(codePage);
  if (map == nullptr) NotATable(path, "its text is in code page " + std::to_string(codePage));

  std::unique_ptr<TParadoxMemoFile> memo;
  // Only the first blob field opens the .MB file, which then serves every blob field. Tables
  // without blob fields get no memo_, so only blob fields may reach memo_.
  for (const PxField& field : header.fields) {
    if (!IsBlobCode(field.code)) continue;
    const std::string memoPath = rtl::ChangeFileExt(path, ".MB");
    auto stream = OpenForReading(
        memoPath, kDbiErrMemoMissing,
        "The memo file " + memoPath + " of the Paradox table " + path + " is missing.");
    try {
      memo = std::make_unique<TParadoxMemoFile>(std::move(stream), memoPath, header.key);
    } catch (const EDBEngineError& e) {
      // The memo error keeps its code, and the message now names the table.
      EngineError(e.ErrorCode(), "The Paradox table " + path + " cannot be read: " + e.Message());
    }
    break;
  }
  // The members are assigned only after every step has succeeded, so a failed open leaves table_,
  // memo_ and codePage_ as they were.
  table_ = std::move(file);
  memo_ = std::move(memo);
  codePage_ = map;
}

void TTable::CloseTableFiles() {
  memo_.reset();
  table_.reset();
  codePage_ = nullptr;
}

// Names are converted from the table's code page, and an empty or repeated name marks the table
// damaged. Field numbers are 1-based header positions, which GetFieldData uses to find the PxField
// again. Sizes are the stored size for strings and bytes, the decimals for BCD, the bytes before
// the descriptor for blobs, and 0 otherwise.
void TTable::ReadFieldDefs() {
  const std::string& path = table_->Name();
  db::TFieldDefs& defs = FieldDefs();
  defs.Clear();
  fieldNames_.clear();
  const std::vector<PxField>& fields = table_->Header().fields;
  for (size_t i = 0; i < fields.size(); ++i) {
    const PxField& field = fields[i];
    const std::string name = codePage_->ToAnsi(
        reinterpret_cast<const uint8_t*>(field.storedName.data()), field.storedName.size());
    if (name.empty()) TableDamaged(path, "field " + std::to_string(i + 1) + " has no name");
    if (defs.IndexOf(name) >= 0) TableDamaged(path, "two of its fields are named '" + name + "'");
    const db::TFieldType type = DatasetFieldType(field);
    int size = 0;
    if (type == db::ftString || type == db::ftBytes) size = field.size;
    if (type == db::ftBCD) size = field.sizeByte;
    if (IsBlobCode(field.code)) size = field.size - kBlobDescriptorSize;
    db::TFieldDef& def = defs.Add(name, type, size, false, static_cast<int>(i + 1));
    // 32 is the digit count of every stored BCD value.
    if (field.code == kBcd) def.SetPrecision(32);
    fieldNames_.push_back(name);
  }
}

void TTable::InternalOpen() {
  OpenTableFiles();
  // On a failure, the files are closed before the exception moves on. open_ is set only after the
  // fields are bound, and InternalFirst then puts the cursor before the first record.
  try {
    ReadFieldDefs();
    if (DefaultFields()) CreateFields();
    BindFields(true);
  } catch (...) {
    CloseTableFiles();
    throw;
  }
  open_ = true;
  InternalFirst();
  ReportRecordCount();
}

// A header count that disagrees with the chain is told once each time the table opens; the
// records of the chain are read all the same.
void TTable::ReportRecordCount() const {
  const int64_t inHeader = table_->Header().recordCount;
  const int64_t found = table_->RecordCount();
  if (inHeader == found) return;
  ShowNotice("The Paradox table " + table_->Name() + " counts " + std::to_string(inHeader) +
             " records in its header, but its blocks hold " + std::to_string(found) +
             "; the records of its blocks are read.");
}

void TTable::InternalClose() {
  // open_ is cleared first, so field reads and bookmark checks stop before the files go.
  open_ = false;
  CloseTableFiles();
  BindFields(false);
  if (DefaultFields()) DestroyFields();
}

void TTable::InternalInitFieldDefs() {
  // While the table is open, the files at hand are reused. Otherwise they are opened just long
  // enough to read the definitions and are closed again, whether that succeeds or fails.
  if (open_) {
    ReadFieldDefs();
    return;
  }
  OpenTableFiles();
  try {
    ReadFieldDefs();
  } catch (...) {
    CloseTableFiles();
    throw;
  }
  CloseTableFiles();
}

void TTable::InternalHandleException() { db::HandleApplicationException(); }

// ----- Navigation and buffers

void TTable::InternalLast() { curRec_ = RecordCountOfTable(); }

// memcpy is used because the buffer carries no alignment guarantee; a fresh buffer holds -1.
int32_t TTable::RecNoOf(const uint8_t* buffer) {
  int32_t n;
  std::memcpy(&n, buffer, 4);
  return n;
}

// curRec_ runs from -1 (before the first record) to count (after the last). Example: with 3
// records and curRec_ at 2, gmNext sets curRec_ to 3 and returns grEOF. gmPrior from 0 parks at -1
// with grBOF.
db::TGetResult TTable::GetRecord(db::TRecordBuffer buffer, db::TGetMode mode, bool doCheck) {
  const int64_t count = RecordCountOfTable();
  switch (mode) {
    case db::gmCurrent:
      break;
    case db::gmNext:
      if (curRec_ + 1 >= count) {
        curRec_ = count;
        return db::grEOF;
      }
      ++curRec_;
      break;
    case db::gmPrior:
      if (curRec_ - 1 < 0) {
        curRec_ = -1;
        return db::grBOF;
      }
      --curRec_;
      break;
  }
  // gmCurrent on a cursor at -1 or count, or on an empty table, reports an error instead of
  // copying.
  if (curRec_ < 0 || curRec_ >= count) return db::grError;
  std::memcpy(buffer + kImageOffset, table_->Record(curRec_),
              static_cast<size_t>(table_->Header().recordSize));
  const int32_t n = static_cast<int32_t>(curRec_);
  std::memcpy(buffer, &n, 4);
  SetBookmarkFlag(buffer, db::bfCurrent);
  return db::grOK;
}

int TTable::GetRecordCount() {
  CheckActive();
  // The count is clamped so that a chain of more than INT32_MAX records does not wrap.
  return static_cast<int>(std::min<int64_t>(RecordCountOfTable(), INT32_MAX));
}

int TTable::GetRecNo() {
  if (!open_) return -1;
  UpdateCursorPos();
  if (IsEmpty()) return 0;
  // Buffers number records from 0, so adding 1 gives the 1-based RecNo. The result is -1 when
  // closed and 0 when empty.
  return RecNoOf(ActiveBuffer()) + 1;
}

int TTable::GetRecordSize() { return table_ == nullptr ? 0 : table_->Header().recordSize; }

std::unique_ptr<uint8_t[]> TTable::AllocRecordBuffer() {
  // The buffer holds 5 leading bytes, the stored record and then the calculated fields. Record
  // number -1 marks a buffer not yet filled.
  const size_t size = static_cast<size_t>(kImageOffset + GetRecordSize() + CalcFieldsSize());
  auto buffer = std::make_unique<uint8_t[]>(size);
  std::memset(buffer.get(), 0, size);
  const int32_t none = -1;
  std::memcpy(buffer.get(), &none, 4);
  return buffer;
}

void TTable::GetBookmarkData(db::TRecordBuffer buffer, void* data) { std::memcpy(data, buffer, 4); }
void TTable::SetBookmarkData(db::TRecordBuffer buffer, const void* data) {
  std::memcpy(buffer, data, 4);
}
db::TBookmarkFlag TTable::GetBookmarkFlag(db::TRecordBuffer buffer) {
  return static_cast<db::TBookmarkFlag>(buffer[4]);
}
void TTable::SetBookmarkFlag(db::TRecordBuffer buffer, db::TBookmarkFlag flag) {
  buffer[4] = static_cast<uint8_t>(flag);
}

// This rejects the -1 of an unfilled buffer, any other negative number and any number past the
// chain.
bool TTable::BookmarkValid(const uint8_t* bookmark) {
  if (bookmark == nullptr || !open_) return false;
  const int32_t n = RecNoOf(bookmark);
  return n >= 0 && n < RecordCountOfTable();
}

int TTable::CompareBookmarks(const uint8_t* bookmark1, const uint8_t* bookmark2) {
  // A null bookmark sorts before any other, and two nulls are equal: (null, b) gives 0 - 1 = -1.
  if (bookmark1 == nullptr || bookmark2 == nullptr)
    return (bookmark1 != nullptr) - (bookmark2 != nullptr);
  const int32_t a = RecNoOf(bookmark1);
  const int32_t b = RecNoOf(bookmark2);
  // This yields -1, 0 or 1 without subtracting, so it cannot overflow.
  return (a > b) - (a < b);
}

void TTable::InternalGotoBookmark(const uint8_t* bookmark) {
  if (!BookmarkValid(bookmark)) db::DatabaseError(db::msg::kBookmarkNotFound, this);
  curRec_ = RecNoOf(bookmark);
}

void TTable::InternalSetToRecord(db::TRecordBuffer buffer) { curRec_ = RecNoOf(buffer); }

// ----- Field values

db::TRecordBuffer TTable::ReadBuffer() const {
  // Calculated fields read the calc buffer. Browsing an empty table yields null, so GetFieldData
  // reports no value. Other states use the active buffer.
  switch (State()) {
    case db::dsCalcFields:
      return CalcBuffer();
    case db::dsBrowse:
      return IsEmpty() ? nullptr : ActiveBuffer();
    default:
      return ActiveBuffer();
  }
}

void TTable::InvalidValue(const PxField& field, db::TRecordBuffer record, const std::string& what,
                          const std::string& why, DBIResult code) const {
  // The index is found by pointer difference, so field must be an element of the header's vector;
  // fieldNames_ uses the same indexing.
  const size_t index = static_cast<size_t>(&field - table_->Header().fields.data());
  EngineError(code, "The Paradox table " + table_->Name() + " holds " + what + " in field '" +
                        fieldNames_[index] + "' of record " + std::to_string(RecNoOf(record) + 1) +
                        (why.empty() ? "." : ": " + why + "."));
}

// The result is false for a blank value. With a null buffer, the call only tells whether a value
// exists. Values come from the buffer's stored copy, not from the file.
bool TTable::GetFieldData(db::TField* field, void* buffer) {
  if (!open_ || field == nullptr) return false;
  const int fieldNo = field->FieldNo();
  const std::vector<PxField>& fields = table_->Header().fields;
  if (fieldNo < 1 || fieldNo > static_cast<int>(fields.size())) return false;
  db::TRecordBuffer record = ReadBuffer();
  if (record == nullptr) return false;
  const PxField& f = fields[static_cast<size_t>(fieldNo - 1)];
  const uint8_t* p = record + kImageOffset + f.offset;
  auto* out = static_cast<uint8_t*>(buffer);

  switch (f.code) {
    case kAlpha: {
      // An alpha field is blank when its first byte is 0. Otherwise the copy stops at the first
      // NUL, or at the smaller of the stored and dataset sizes, and a terminating 0 follows, so
      // out needs one more byte than that.
      if (p[0] == 0) return false;
      if (out != nullptr) {
        const size_t room = static_cast<size_t>(std::min(f.size, field->Size()));
        const void* nul = std::memchr(p, 0, room);
        const size_t n = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - p) : room;
        std::memcpy(out, p, n);
        out[n] = 0;
      }
      return true;
    }
    case kShort: {
      int16_t v;
      if (!DecodeShort(p, v)) return false;
      if (out != nullptr) std::memcpy(out, &v, 2);
      return true;
    }
    case kLong:
    case kAutoInc:
    case kDate:
    case kTime: {
      int32_t v;
      if (!DecodeLong(p, v)) return false;
      // The range checks run even when out is null, so merely testing for a value can raise. Times
      // must lie in 0..86399999 ms.
      if (f.code == kDate && (v < 1 || v > kMaxDay)) InvalidValue(f, record, "a date out of range");
      if (f.code == kTime && (v < 0 || v >= kMSecsPerDay))
        InvalidValue(f, record, "a time out of range");
      if (out != nullptr) std::memcpy(out, &v, 4);
      return true;
    }
    case kNumber:
    case kCurrency:
    case kTimestamp: {
      double v;
      if (!DecodeDouble(p, v)) return false;
      if (!std::isfinite(v)) InvalidValue(f, record, "a number that is not finite");
      // Timestamps count milliseconds from day 0, so day 1 starts at 86400000 and the bound is the
      // end of day kMaxDay.
      if (f.code == kTimestamp &&
          (v < kMSecsPerDay || v >= (static_cast<double>(kMaxDay) + 1) * kMSecsPerDay))
        InvalidValue(f, record, "a timestamp out of range");
      if (out != nullptr) std::memcpy(out, &v, 8);
      return true;
    }
    case kLogical: {
      bool v, valid;
      if (!DecodeLogical(p[0], v, valid)) return false;
      if (!valid) InvalidValue(f, record, "a logical value that is neither true nor false");
      if (out != nullptr) {
        // Booleans are handed over as a 16-bit word.
        const uint16_t word = v ? 1 : 0;
        std::memcpy(out, &word, 2);
      }
      return true;
    }
    case kBcd: {
      // The dataset field's type chooses the form, which follows DatasetFieldType: ftBCD fields
      // get an int64 count of 1/10000, and ftFloat fields get a double.
      if (field->DataType() == db::ftBCD) {
        int64_t scaled;
        bool fits;
        if (!DecodeBcdScaled(p, f.sizeByte, scaled, fits)) return false;
        if (!fits) InvalidValue(f, record, "a BCD value too large for its type");
        if (out != nullptr) std::memcpy(out, &scaled, 8);
      } else {
        double v;
        if (!DecodeBcdDouble(p, f.sizeByte, v)) return false;
        if (out != nullptr) std::memcpy(out, &v, 8);
      }
      return true;
    }
    default:
      break;
  }
  if (IsBlobCode(f.code)) {
    // A blob field has a value when its descriptor's length is nonzero; the bytes themselves come
    // through CreateBlobStream.
    return LoadU32(p + f.size - kBlobDescriptorSize + kBlobLength) != 0;
  }
  // Bytes, and fields of a type the engine does not know: the stored bytes.
  if (IsBlank(p, f.size)) return false;
  // At most DataSize bytes are copied, so a smaller dataset field receives a prefix of the stored
  // bytes.
  if (out != nullptr) std::memcpy(out, p, static_cast<size_t>(std::min(f.size, field->DataSize())));
  return true;
}

// The descriptor fills the last kBlobDescriptorSize bytes of the field. A length that fits in the
// leader before it is read inline from the record, and longer data comes from the memo file at the
// descriptor's reference.
std::string TTable::BlobBytes(const PxField& f, db::TRecordBuffer record) {
  const uint8_t* p = record + kImageOffset + f.offset;
  const int leader = f.size - kBlobDescriptorSize;
  const uint8_t* descriptor = p + leader;
  const uint32_t length = LoadU32(descriptor + kBlobLength);
  if (length == 0) return {};
  if (length <= static_cast<uint32_t>(leader))
    return std::string(reinterpret_cast<const char*>(p), length);
  std::string data;
  try {
    data = memo_->ReadBlob(LoadU32(descriptor + kBlobRef), length);
  } catch (const EDBEngineError& e) {
    // The error keeps the memo's code and message and names the field and the record.
    InvalidValue(f, record, "a memo that cannot be read", e.Message(), e.ErrorCode());
  }
  // Graphics and OLE objects carry a prefix of their own in the memo file.
  if ((f.code == kGraphic || f.code == kOle) && IsGraphicPrefix(data))
    data.erase(0, kGraphicPrefixSize);
  return data;
}

std::unique_ptr<rtl::TStream> TTable::CreateBlobStream(db::TField* field,
                                                       db::TBlobStreamMode mode) {
  // Modes other than bmRead first go through CheckCanModify, while GetCanModify answers false.
  if (mode != db::bmRead) CheckCanModify();
  auto stream = std::make_unique<rtl::TMemoryStream>();
  // A closed table, an unknown field, a missing record or a field that is not a blob gives an
  // empty stream, not an error.
  if (!open_ || field == nullptr) return stream;
  const int fieldNo = field->FieldNo();
  const std::vector<PxField>& fields = table_->Header().fields;
  if (fieldNo < 1 || fieldNo > static_cast<int>(fields.size())) return stream;
  const PxField& f = fields[static_cast<size_t>(fieldNo - 1)];
  db::TRecordBuffer record = ReadBuffer();
  if (record == nullptr || !IsBlobCode(f.code)) return stream;
  std::string data = BlobBytes(f, record);
  // Only plain memos are converted from the table's code page; formatted memos, binary, graphic
  // and OLE data stay as stored.
  if (f.code == kMemo) codePage_->ToAnsiInPlace(data.data(), data.size());
  stream->Write(data.data(), static_cast<int64_t>(data.size()));
  // The stream is rewound so that readers start at its first byte.
  stream->SetPosition(0);
  return stream;
}

int TTable::Translate(const char* source, char* destination, bool toOem) {
  if (source == nullptr || destination == nullptr) return 0;
  const size_t length = std::strlen(source);
  // The copy includes the NUL, and memmove handles overlapping buffers. Without an open code page
  // the text is only copied. The length returned excludes the NUL.
  if (source != destination) std::memmove(destination, source, length + 1);
  if (codePage_ != nullptr) {
    if (toOem)
      codePage_->FromAnsiInPlace(destination, length);
    else
      codePage_->ToAnsiInPlace(destination, length);
  }
  return static_cast<int>(length);
}

// ----- Editing: the table is read-only

void TTable::InternalPost() {
  // Posting, deleting and adding all raise this same read-only error.
  EngineError(kDbiErrTableReadOnly,
              "The Paradox table " + TableFileName() + " is open for reading only.");
}
void TTable::InternalDelete() { InternalPost(); }
void TTable::InternalAddRecord(const void*, bool) { InternalPost(); }

}  // namespace bde
