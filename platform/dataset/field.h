// TField: one column of a dataset, bound to a field definition by field number while the dataset is
// open. A field reads and writes its value through the dataset (GetFieldData / SetFieldData) in the
// native form of its type, and converts between that form and strings, numbers, booleans,
// date-times and variants. The concrete kinds are in fields.h.
//
// Native forms (the bytes GetData and SetData move):
//   string        Size + 1 bytes, the text NUL-terminated (Size bytes of Windows-1252 text at most)
//   smallint      int16;  integer, autoinc: int32;  word: uint16;  largeint: int64
//   float, currency  double;  BCD: int64 count of 1/10000
//   boolean       16-bit, 0 false, non-zero true
//   date          int32 day count, 1 January of year 1 = day 1
//   time          int32 milliseconds of the day
//   date-time     double milliseconds, counted from the start of day 0 (1 January of year 1 is
//                 86 400 000)
//   bytes         Size bytes;  var-bytes: uint16 length, then Size bytes
//   BLOB kinds    no native form: read and written as streams (TDataSet::CreateBlobStream)
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/db_types.h"
#include "platform/dataset/variant.h"

namespace db {

class TField {
 public:
  TField(TFieldType dataType, int size);
  virtual ~TField();
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  // Identity and binding.
  const std::string& FieldName() const { return fieldName_; }
  void SetFieldName(std::string name);  // only while the dataset is closed
  const std::string& DisplayName() const { return fieldName_; }
  TFieldType DataType() const { return dataType_; }
  TFieldKind FieldKind() const { return fieldKind_; }
  void SetFieldKind(TFieldKind kind);  // only while the dataset is closed
  bool Calculated() const { return fieldKind_ == fkCalculated || fieldKind_ == fkLookup; }
  int FieldNo() const { return fieldNo_; }  // 1-based for data fields, -1 for calculated ones
  int Size() const { return size_; }
  void SetSize(int size);                 // only while the dataset is closed
  virtual int DataSize() const = 0;       // bytes of the native form
  int Offset() const { return offset_; }  // calculated fields: offset in the calculated area
  int Index() const;  // position in the dataset's field list, -1 without a dataset
  TDataSet* DataSet() const { return dataSet_; }
  virtual bool IsBlob() const { return false; }
  bool IsIndexField() const;

  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value) { readOnly_ = value; }
  bool Required() const { return required_; }
  void SetRequired(bool value) { required_ = value; }
  bool Transliterate() const { return transliterate_; }
  void SetTransliterate(bool value) { transliterate_ = value; }
  bool CanModify() const;

  // The native value: GetData returns false for a null value (buffer may be null to test only);
  // SetData with a null buffer makes the value null.
  bool GetData(void* buffer) const;
  void SetData(const void* buffer);

  virtual bool IsNull() const;
  virtual void Clear();

  virtual std::string AsString() const;
  virtual void SetAsString(const std::string& value);
  virtual int32_t AsInteger() const;
  virtual void SetAsInteger(int32_t value);
  virtual int64_t AsLargeInt() const;
  virtual void SetAsLargeInt(int64_t value);
  virtual double AsFloat() const;
  virtual void SetAsFloat(double value);
  virtual Currency AsCurrency() const;
  virtual void SetAsCurrency(Currency value);
  virtual bool AsBoolean() const;
  virtual void SetAsBoolean(bool value);
  virtual TDateTime AsDateTime() const;
  virtual void SetAsDateTime(TDateTime value);
  // Null for a null value; Null or empty assigned make the value null.
  virtual Variant AsVariant() const;
  virtual void SetAsVariant(const Variant& value);
  Variant Value() const { return AsVariant(); }
  void SetValue(const Variant& value) { SetAsVariant(value); }
  std::string Text() const { return AsString(); }

  // Events: OnValidate runs before a new value is stored (reads inside it see the new value);
  // OnChange after it was stored.
  TFieldNotifyEvent OnValidate;
  TFieldNotifyEvent OnChange;
  void Validate(const void* buffer);
  void Change();

  // Releases what the field holds for the record being edited (a modified BLOB); called by the
  // dataset after Post and Cancel.
  virtual void FreeBuffers() {}

 protected:
  [[noreturn]] void AccessError(const char* typeName) const;

 private:
  friend class TDataSet;
  friend class TFields;

  TFieldType dataType_;
  TFieldKind fieldKind_ = fkData;
  std::string fieldName_;
  int size_;
  int fieldNo_ = 0;
  int offset_ = 0;
  TDataSet* dataSet_ = nullptr;
  bool readOnly_ = false;
  bool required_ = false;
  bool transliterate_ = false;
  // While OnValidate runs, reads see the value being stored.
  mutable const void* validatingBuffer_ = nullptr;
  bool validating_ = false;
};

// The dataset's list of fields, in order; owns them.
class TFields {
 public:
  explicit TFields(TDataSet* dataSet) : dataSet_(dataSet) {}
  int Count() const { return static_cast<int>(fields_.size()); }
  TField* operator[](int index) const { return fields_.at(static_cast<size_t>(index)).get(); }
  TField* FindField(const std::string& name) const;    // case-insensitive; nullptr when none
  TField* FieldByName(const std::string& name) const;  // EDatabaseError "Field '%s' not found"
  TField* FieldByNumber(int fieldNo) const;            // nullptr when none
  int IndexOf(const TField* field) const;

  TField* Add(std::unique_ptr<TField> field);  // EDatabaseError on a duplicate name
  void Remove(TField* field);
  void Clear();
  auto begin() const { return fields_.begin(); }
  auto end() const { return fields_.end(); }

 private:
  TDataSet* dataSet_;
  std::vector<std::unique_ptr<TField>> fields_;
};

}  // namespace db
