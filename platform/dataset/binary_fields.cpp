/*
 * Implements the byte and BLOB field kinds and the factory that creates a field for a type. Fixed
 * and variable byte fields read and write their whole record slot through GetData and SetData. The
 * variable kind stores a two-byte length in front of the bytes. BLOB fields keep their content
 * behind the dataset instead: every read, write or clear opens a stream with CreateBlobStream, so
 * those calls need the field to be attached to a dataset. CreateField checks the size of the sized
 * kinds, picks the class for the type and names the field.
 */
#include <cstring>
#include <vector>

#include "platform/dataset/dataset.h"
#include "platform/dataset/db_errors.h"
#include "platform/dataset/fields.h"
#include "platform/dataset/value_text.h"

namespace db {

// ----- Bytes and var-bytes

TBinaryField::TBinaryField(TFieldType type, int size) : TField(type, size) {}
TBytesField::TBytesField(int size) : TBinaryField(ftBytes, size) {}
TVarBytesField::TVarBytesField(int size) : TBinaryField(ftVarBytes, size) {}

// Variable bytes reserve two extra bytes for the stored length: Size 10 gives a 12-byte slot,
// while fixed bytes use exactly 10.
int TBinaryField::DataSize() const { return DataType() == ftVarBytes ? Size() + 2 : Size(); }

std::optional<std::string> TBinaryField::GetValue() const {
  // The buffer is zero-filled and covers the whole slot, length prefix included, so GetData can
  // copy the full slot into it.
  std::vector<uint8_t> raw(static_cast<size_t>(DataSize()), 0);
  // No data gives nullopt, which AsString turns into "" and AsVariant into Null.
  if (!GetData(raw.data())) return std::nullopt;
  // Fixed bytes come back whole, padding included: a 4-byte field set to "ab" reads as "ab"
  // followed by two zero bytes.
  if (DataType() != ftVarBytes) return std::string(raw.begin(), raw.end());
  uint16_t length;
  // The length is read in machine byte order with memcpy, matching how SetBytes writes it.
  std::memcpy(&length, raw.data(), 2);
  // The stored length is clamped to Size, so reading never goes past the slot: Size 10 with a
  // stored length of 300 yields 10 bytes.
  size_t n = std::min<size_t>(length, static_cast<size_t>(Size()));
  return std::string(raw.begin() + 2, raw.begin() + 2 + static_cast<long>(n));
}

void TBinaryField::SetBytes(const std::string& bytes) {
  // Input longer than Size is reported through kValueTooLong, with the byte count, the field name
  // and the size.
  if (bytes.size() > static_cast<size_t>(Size()))
    DatabaseErrorFmt(msg::kValueTooLong, {IntToText(static_cast<int64_t>(bytes.size())),
                                          FieldName(), IntToText(Size())});
  // Zero fill pads a short value in a fixed field and clears any old tail left from a longer
  // value.
  std::vector<uint8_t> raw(static_cast<size_t>(DataSize()), 0);
  size_t offset = 0;
  if (DataType() == ftVarBytes) {
    // Through CreateField, Size is at most 65533, so a length that passed the check above fits in
    // 16 bits.
    uint16_t length = static_cast<uint16_t>(bytes.size());
    std::memcpy(raw.data(), &length, 2);
    offset = 2;
  }
  std::memcpy(raw.data() + offset, bytes.data(), bytes.size());
  // The whole slot is written in one call.
  SetData(raw.data());
}

// Null and empty both read as "", so only AsVariant can tell them apart.
std::string TBinaryField::AsString() const { return GetValue().value_or(""); }
void TBinaryField::SetAsString(const std::string& value) { SetBytes(value); }

Variant TBinaryField::AsVariant() const {
  auto value = GetValue();
  if (!value) return Variant::Null();
  std::vector<Variant> bytes;
  bytes.reserve(value->size());
  // Each byte becomes its own Byte variant; the result is an array of them, not a string variant.
  for (char c : *value) bytes.push_back(Variant::Byte(static_cast<uint8_t>(c)));
  return Variant::ArrayOf(std::move(bytes));
}

void TBinaryField::SetAsVariant(const Variant& value) {
  // Null and Empty variants clear the field rather than store zero bytes.
  if (value.IsNull() || value.IsEmpty()) {
    Clear();
  } else if (value.IsArray()) {
    std::string bytes;
    for (const Variant& element : value.Elements())
      bytes.push_back(static_cast<char>(element.AsInteger()));
    SetBytes(bytes);
  } else {
    // Any other variant is stored as its string form and is checked against Size like any other
    // bytes.
    SetBytes(value.AsString());
  }
}

// ----- BLOBs

TBlobField::TBlobField(int size, TFieldType type) : TField(type, size) {}
TMemoField::TMemoField(int size) : TBlobField(size, ftMemo) { SetTransliterate(true); }
TGraphicField::TGraphicField(int size) : TBlobField(size, ftGraphic) {}

void TBlobField::FreeBuffers() {
  // Only a modified BLOB goes to CloseBlob; the flag is cleared first, so a repeated call does
  // nothing.
  if (modified_) {
    modified_ = false;
    if (DataSet() != nullptr) DataSet()->CloseBlob(this);
  }
}

int64_t TBlobField::BlobSize() const {
  if (DataSet() == nullptr) DatabaseErrorFmt(msg::kFieldNoDataSet, {FieldName()});
  // CreateBlobStream takes a non-const field, hence the cast. A dataset that returns no stream
  // gives size 0.
  auto stream = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
  return stream ? stream->Size() : 0;
}

bool TBlobField::IsNull() const {
  // While modified, nullness is measured through a fresh stream rather than the record data, so an
  // emptied BLOB is null.
  if (modified_) return BlobSize() == 0;
  return TField::IsNull();
}

void TBlobField::LoadFromStream(rtl::TStream& source) {
  if (DataSet() == nullptr) DatabaseErrorFmt(msg::kFieldNoDataSet, {FieldName()});
  auto stream = DataSet()->CreateBlobStream(this, bmWrite);
  if (!stream) DatabaseErrorFmt(msg::kNoBlobStream, {FieldName()});
  // The source is rewound first, so all of it is copied, whatever its position was.
  source.Seek(0, rtl::SeekOrigin::Beginning);
  char chunk[8192];
  for (;;) {
    int64_t n = source.Read(chunk, sizeof chunk);
    if (n <= 0) break;
    // A short write raises EWriteError, and the BLOB keeps the chunks already written.
    if (stream->Write(chunk, n) != n) throw rtl::EWriteError(msg::kStreamWriteError);
  }
}

void TBlobField::SaveToStream(rtl::TStream& destination) const {
  if (DataSet() == nullptr) DatabaseErrorFmt(msg::kFieldNoDataSet, {FieldName()});
  auto stream = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
  // Unlike LoadFromStream, a missing stream is not an error here: nothing is written to the
  // destination.
  if (!stream) return;
  char chunk[8192];
  for (;;) {
    int64_t n = stream->Read(chunk, sizeof chunk);
    if (n <= 0) break;
    if (destination.Write(chunk, n) != n) throw rtl::EWriteError(msg::kStreamWriteError);
  }
}

void TBlobField::Clear() {
  if (DataSet() == nullptr) DatabaseErrorFmt(msg::kFieldNoDataSet, {FieldName()});
  // Opening for writing empties the BLOB.
  auto stream = DataSet()->CreateBlobStream(this, bmWrite);
  if (!stream) DatabaseErrorFmt(msg::kNoBlobStream, {FieldName()});
}

std::string TBlobField::AsString() const {
  if (DataSet() == nullptr) DatabaseErrorFmt(msg::kFieldNoDataSet, {FieldName()});
  auto stream = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
  // A dataset without BLOB streams reads as an empty string.
  if (!stream) return "";
  std::string result;
  char chunk[8192];
  for (;;) {
    int64_t n = stream->Read(chunk, sizeof chunk);
    if (n <= 0) break;
    result.append(chunk, static_cast<size_t>(n));
  }
  return result;
}

void TBlobField::SetAsString(const std::string& value) {
  if (DataSet() == nullptr) DatabaseErrorFmt(msg::kFieldNoDataSet, {FieldName()});
  auto stream = DataSet()->CreateBlobStream(this, bmWrite);
  if (!stream) DatabaseErrorFmt(msg::kNoBlobStream, {FieldName()});
  // Opening for writing has already emptied the BLOB, so an empty value needs no write.
  if (!value.empty() && stream->Write(value.data(), static_cast<int64_t>(value.size())) !=
                            static_cast<int64_t>(value.size()))
    throw rtl::EWriteError(msg::kStreamWriteError);
}

Variant TBlobField::AsVariant() const {
  // Null is checked first, so a BLOB without data becomes a Null variant instead of an empty
  // string.
  if (IsNull()) return Variant::Null();
  return Variant(AsString());
}

void TBlobField::SetAsVariant(const Variant& value) {
  if (value.IsNull() || value.IsEmpty())
    Clear();
  else
    SetAsString(value.AsString());
}

// ----- Factory

std::unique_ptr<TField> CreateField(TFieldType type, int size, const std::string& name) {
  std::unique_ptr<TField> field;
  switch (type) {
    case ftString:
    case ftFixedChar:
    case ftBytes:
    case ftVarBytes:
      // The sized text and byte kinds accept sizes 1 to 65533, which keeps a var-bytes slot (Size
      // + 2) within 65535 bytes.
      if (size < 1 || size > 65533)
        DatabaseErrorFmt(msg::kFieldSizeInvalid, {IntToText(size), name});
      if (type == ftBytes)
        field = std::make_unique<TBytesField>(size);
      else if (type == ftVarBytes)
        field = std::make_unique<TVarBytesField>(size);
      else
        field = std::make_unique<TStringField>(size, type);
      break;
    case ftSmallint:
      field = std::make_unique<TSmallintField>();
      break;
    case ftInteger:
      field = std::make_unique<TIntegerField>();
      break;
    case ftWord:
      field = std::make_unique<TWordField>();
      break;
    case ftAutoInc:
      field = std::make_unique<TAutoIncField>();
      break;
    case ftLargeint:
      field = std::make_unique<TLargeintField>();
      break;
    case ftBoolean:
      field = std::make_unique<TBooleanField>();
      break;
    case ftFloat:
      field = std::make_unique<TFloatField>();
      break;
    case ftCurrency:
      field = std::make_unique<TCurrencyField>();
      break;
    case ftBCD:
      // The BCD size is passed on without the range check above.
      field = std::make_unique<TBCDField>(size);
      break;
    case ftDate:
      field = std::make_unique<TDateField>();
      break;
    case ftTime:
      field = std::make_unique<TTimeField>();
      break;
    case ftDateTime:
      field = std::make_unique<TDateTimeField>();
      break;
    case ftMemo:
      field = std::make_unique<TMemoField>(size);
      break;
    case ftGraphic:
      field = std::make_unique<TGraphicField>(size);
      break;
    case ftBlob:
    case ftFmtMemo:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
      // The remaining BLOB kinds share the generic class, which keeps its own type.
      field = std::make_unique<TBlobField>(size, type);
      break;
    default:
      // Any other type is reported through kFieldTypeUnsupported, with the name and the type's
      // name.
      DatabaseErrorFmt(msg::kFieldTypeUnsupported, {name, FieldTypeName(type)});
  }
  field->SetFieldName(name);
  return field;
}

}  // namespace db
