/*
 * Implements the field base and the field list. A field holds no value itself: GetData and SetData
 * pass the native bytes to the dataset, except while OnValidate runs, when reads return the
 * pending buffer. The base typed accessors raise an access error unless a kind overrides them.
 * TFields owns its fields and links each to the dataset when it is added.
 */
#include "platform/dataset/field.h"

#include <cstring>

#include "platform/dataset/dataset.h"
#include "platform/dataset/db_errors.h"
#include "platform/kernel/text.h"

namespace db {

TField::TField(TFieldType dataType, int size) : dataType_(dataType), size_(size) {}

TField::~TField() = default;

void TField::SetFieldName(std::string name) {
  // The check runs before the assignment, so if CheckInactive raises, the old name stays.
  if (dataSet_ != nullptr) dataSet_->CheckInactive();
  fieldName_ = std::move(name);
}

void TField::SetFieldKind(TFieldKind kind) {
  if (dataSet_ != nullptr) dataSet_->CheckInactive();
  fieldKind_ = kind;
}

void TField::SetSize(int size) {
  if (dataSet_ != nullptr) dataSet_->CheckInactive();
  size_ = size;
}

int TField::Index() const { return dataSet_ == nullptr ? -1 : dataSet_->Fields().IndexOf(this); }

bool TField::IsIndexField() const {
  // Field numbers of 0 (unbound) and below (calculated) skip the dataset's query and give false.
  return dataSet_ != nullptr && fieldNo_ > 0 &&
         dataSet_->GetIsIndexField(const_cast<TField*>(this));
}

bool TField::CanModify() const {
  if (readOnly_ || dataSet_ == nullptr) return false;
  if (fieldKind_ == fkLookup) return false;
  return dataSet_->CanModify();
}

bool TField::GetData(void* buffer) const {
  if (dataSet_ == nullptr) DatabaseErrorFmt(msg::kFieldNoDataSet, {fieldName_});
  // During validation the pending value is served: a null pending buffer reads as a null value,
  // otherwise DataSize bytes are copied from it.
  if (validating_) {
    if (validatingBuffer_ == nullptr) return false;
    if (buffer != nullptr) std::memcpy(buffer, validatingBuffer_, static_cast<size_t>(DataSize()));
    return true;
  }
  return dataSet_->GetFieldData(const_cast<TField*>(this), buffer);
}

void TField::SetData(const void* buffer) {
  if (dataSet_ == nullptr) DatabaseErrorFmt(msg::kFieldNoDataSet, {fieldName_});
  dataSet_->SetFieldData(this, buffer);
}

bool TField::IsNull() const { return !GetData(nullptr); }

void TField::Clear() { SetData(nullptr); }

void TField::Validate(const void* buffer) {
  if (!OnValidate) return;
  // Reads inside the handler see the value being stored.
  struct Reset {
    TField& field;
    ~Reset() {
      field.validating_ = false;
      field.validatingBuffer_ = nullptr;
    }
  } reset{*this};
  validating_ = true;
  validatingBuffer_ = buffer;
  OnValidate(*this);
}

void TField::Change() {
  if (OnChange) OnChange(*this);
}

void TField::AccessError(const char* typeName) const {
  DatabaseErrorFmt(msg::kFieldAccessError, {fieldName_, typeName});
}

// AccessError never returns, which lets these defaults end without a return value.
std::string TField::AsString() const { AccessError("String"); }
void TField::SetAsString(const std::string&) { AccessError("String"); }
int32_t TField::AsInteger() const { AccessError("Integer"); }
void TField::SetAsInteger(int32_t) { AccessError("Integer"); }
int64_t TField::AsLargeInt() const { return AsInteger(); }
void TField::SetAsLargeInt(int64_t value) {
  // Values outside int32 fail instead of wrapping: 3 000 000 000 raises the Largeint access error
  // before SetAsInteger is reached.
  if (value < INT32_MIN || value > INT32_MAX) AccessError("Largeint");
  SetAsInteger(static_cast<int32_t>(value));
}
double TField::AsFloat() const { AccessError("Float"); }
void TField::SetAsFloat(double) { AccessError("Float"); }
// Currency goes through the float accessors, so a kind without them raises the Float access error
// here.
Currency TField::AsCurrency() const { return Currency::FromDouble(AsFloat()); }
void TField::SetAsCurrency(Currency value) { SetAsFloat(value.ToDouble()); }
bool TField::AsBoolean() const { AccessError("Boolean"); }
void TField::SetAsBoolean(bool) { AccessError("Boolean"); }
TDateTime TField::AsDateTime() const { AccessError("DateTime"); }
void TField::SetAsDateTime(TDateTime) { AccessError("DateTime"); }
Variant TField::AsVariant() const { AccessError("Variant"); }
void TField::SetAsVariant(const Variant& value) {
  if (value.IsNull() || value.IsEmpty()) {
    Clear();
    return;
  }
  AccessError("Variant");
}

// ----- TFields

TField* TFields::FindField(const std::string& name) const {
  // Texts of other lengths are never the same text.
  for (const auto& field : fields_)
    if (field->FieldName().size() == name.size() &&
        rtl::AnsiCompareText(field->FieldName(), name) == 0)
      return field.get();
  return nullptr;
}

TField* TFields::FieldByName(const std::string& name) const {
  TField* field = FindField(name);
  if (field == nullptr) DatabaseErrorFmt(msg::kFieldNotFound, {name}, dataSet_);
  return field;
}

TField* TFields::FieldByNumber(int fieldNo) const {
  for (const auto& field : fields_)
    if (field->FieldNo() == fieldNo) return field.get();
  return nullptr;
}

int TFields::IndexOf(const TField* field) const {
  for (size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i].get() == field) return static_cast<int>(i);
  return -1;
}

TField* TFields::Add(std::unique_ptr<TField> field) {
  // Since the name check is case-insensitive, "Price" and "PRICE" cannot both be added.
  if (FindField(field->FieldName()) != nullptr)
    DatabaseErrorFmt(msg::kDuplicateFieldName, {field->FieldName()}, dataSet_);
  // The list's dataset becomes the field's, which GetData, SetData and the closed-only setters
  // rely on.
  field->dataSet_ = dataSet_;
  fields_.push_back(std::move(field));
  return fields_.back().get();
}

void TFields::Remove(TField* field) {
  for (auto it = fields_.begin(); it != fields_.end(); ++it) {
    if (it->get() == field) {
      // Erasing the unique_ptr destroys the field, so the caller's pointer dangles afterwards; a
      // field not in the list is left alone.
      fields_.erase(it);
      return;
    }
  }
}

void TFields::Clear() { fields_.clear(); }

}  // namespace db
