// TzeBlobStream, and the table's side of it: making streams and letting them go with the records.
#include "zeclient/components/blob_stream.h"

#include <algorithm>
#include <limits>

#include "platform/dataset/dataset.h"
#include "zeclient/components/component_errors.h"
#include "zeclient/components/database_error.h"
#include "zeclient/components/engine_access.h"
#include "zeclient/components/table.h"

namespace ze {
namespace {

// A position or a count as the engine's 32-bit offsets take it.
uint32_t Clamp32(int64_t value) {
  // Clamping before the narrowing cast stops wraparound: -5 becomes 0 and 5000000000 becomes
  // 4294967295.
  return static_cast<uint32_t>(
      std::clamp<int64_t>(value, 0, std::numeric_limits<uint32_t>::max()));
}

// The field's errors read "ZovadEzare: <field>: <text> [no error code]".
[[noreturn]] void RaiseFieldError(const db::TField& field, int32_t id) {
  throw EzeDatabaseError::CreateMsg(field.FieldName() + ": " + DatasetText(id));
}

}  // namespace

TzeBlobStream::TzeBlobStream(db::TBlobField* field, db::TBlobStreamMode mode)
    : table_(dynamic_cast<TzeTable*>(field->DataSet())),
      field_(field),
      fieldNumber_(static_cast<uint16_t>(field->FieldNo())),
      mode_(mode) {
  if (table_ == nullptr) db::DatabaseErrorFmt(db::msg::kNoBlobStream, {field->FieldName()});
  // With no active record buffer the stream stays unopened, so its reads, writes and end do
  // nothing.
  if (!table_->GetActiveRecBuf(record_)) return;
  const db::TDataSetState state = table_->State();
  if (state == db::dsFilter) RaiseFieldError(*field, kDsBlobWhileFiltering);
  // A field already modified in this record has its BLOB open from an earlier stream.
  if (!field->Modified()) {
    if (mode != db::bmRead) {
      if (field->ReadOnly()) RaiseFieldError(*field, kDsBlobFieldReadOnly);
      if (state != db::dsEdit && state != db::dsInsert) {
        RaiseFieldError(*field, kDsBlobTableNotEditing);
      }
    }
    // bmRead opens the BLOB read-only; every other mode opens it read-write.
    RaiseIfError(Engine().OpenBlob(table_->Handle(), record_, fieldNumber_,
                                   mode == db::bmRead ? kOpenReadOnly : kOpenReadWrite));
  }
  opened_ = true;
  // Registered before truncating, so the table can detach it and End has a registration to undo if
  // truncation fails.
  table_->blobStreams_.push_back(this);
  if (mode == db::bmWrite) {
    try {
      // position_ is still 0 here, so write mode empties the BLOB.
      Truncate();
    } catch (...) {
      // No stream results: it ends here as it would have ended.
      End();
      throw;
    }
  }
}

TzeBlobStream::~TzeBlobStream() { End(); }

void TzeBlobStream::End() noexcept {
  if (!opened_) return;
  // Cleared first so a repeated End does nothing.
  opened_ = false;
  auto& streams = table_->blobStreams_;
  streams.erase(std::remove(streams.begin(), streams.end(), this), streams.end());
  // Setting the field modified first makes the check below skip FreeBlob for a written BLOB.
  if (modified_) field_->SetModified(true);
  try {
    if (!field_->Modified()) Engine().FreeBlob(table_->Handle(), record_, fieldNumber_);
    if (modified_) table_->DataEvent(db::deFieldChange, reinterpret_cast<intptr_t>(field_));
  } catch (...) {
    // End runs from the destructor and is noexcept, so engine and event errors go to the
    // application handler instead of escaping.
    db::HandleApplicationException();
  }
}

void TzeBlobStream::Detach() {
  // Only local state changes; no engine call is made for a record the table has dropped.
  opened_ = false;
  record_ = nullptr;
}

int64_t TzeBlobStream::Read(void* buffer, int64_t count) {
  // A zero or negative count reads nothing and skips the engine call.
  if (!opened_ || count <= 0) return 0;
  uint32_t bytesRead = 0;
  const TzeResult result =
      Engine().GetBlob(table_->Handle(), record_, fieldNumber_, position_, Clamp32(count),
                       static_cast<uint8_t*>(buffer), bytesRead);
  switch (result) {
    case kResultOk:
    case kResultEndOfBlob:
      // Only bytes actually read advance the position; an offset past the end returns 0 and leaves
      // it.
      position_ = Clamp32(int64_t{position_} + bytesRead);
      return bytesRead;
    case kResultInvalidBlobOffset:  // past the end
      return 0;
    default:
      RaiseResultError(result);
  }
}

int64_t TzeBlobStream::Write(const void* buffer, int64_t count) {
  if (!opened_ || count <= 0) return 0;
  // A count above 4294967295 writes only that many bytes and returns the smaller length.
  const uint32_t length = Clamp32(count);
  RaiseIfError(Engine().PutBlob(table_->Handle(), record_, fieldNumber_, position_, length,
                                static_cast<const uint8_t*>(buffer)));
  position_ = Clamp32(int64_t{position_} + length);
  modified_ = true;
  return length;
}

int64_t TzeBlobStream::Seek(int64_t offset, rtl::SeekOrigin origin) {
  switch (origin) {
    case rtl::SeekOrigin::Beginning:
      position_ = Clamp32(offset);
      break;
    case rtl::SeekOrigin::Current:
      position_ = Clamp32(int64_t{position_} + offset);
      break;
    case rtl::SeekOrigin::End:
      // Relative to the current size, which is 0 for an unopened stream: with 100 bytes, Seek(-30,
      // End) gives 70 and Seek(-200, End) gives 0.
      position_ = Clamp32(offset + GetSize());
      break;
  }
  return position_;
}

int64_t TzeBlobStream::GetSize() {
  if (!opened_) return 0;
  uint32_t size = 0;
  RaiseIfError(Engine().GetBlobSize(table_->Handle(), record_, fieldNumber_, size));
  return size;
}

void TzeBlobStream::SetSize(int64_t size) { TruncateAt(Clamp32(size)); }

void TzeBlobStream::Truncate() { TruncateAt(position_); }

void TzeBlobStream::TruncateAt(uint32_t length) {
  if (!opened_) return;
  RaiseIfError(Engine().TruncateBlob(table_->Handle(), record_, fieldNumber_, length));
  // Cutting counts as a change, so End marks the field and skips FreeBlob.
  modified_ = true;
}

// ----- The table's side

std::unique_ptr<rtl::TStream> TzeTable::CreateBlobStream(db::TField* field,
                                                         db::TBlobStreamMode mode) {
  auto* blob = dynamic_cast<db::TBlobField*>(field);
  // Only a BLOB field of this very table gets a stream.
  if (blob == nullptr || field->DataSet() != this) {
    db::DatabaseErrorFmt(db::msg::kNoBlobStream, {field->FieldName()}, this);
  }
  return std::make_unique<TzeBlobStream>(blob, mode);
}

void TzeTable::InvalidateBlobStreams() {
  // Detached streams skip End's deregistration, so the list is cleared here in one go.
  for (TzeBlobStream* stream : blobStreams_) stream->Detach();
  blobStreams_.clear();
}

void TzeTable::FreeRecordBuffer(std::unique_ptr<uint8_t[]>& buffer) {
  // Streams keep a raw pointer into the record buffer, so they are detached before it is freed.
  InvalidateBlobStreams();
  buffer.reset();
}

}  // namespace ze
