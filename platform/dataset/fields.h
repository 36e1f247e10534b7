// The concrete field kinds. CreateField makes the right one for a field type.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/dataset/field.h"
#include "platform/kernel/stream.h"

namespace db {

// A field of the given type and size (the size counts for strings, bytes, var-bytes and BLOBs).
// EDatabaseError for a type without a field class (ftUnknown, ftCursor, ftWideString) or a size the
// type cannot have.
std::unique_ptr<TField> CreateField(TFieldType type, int size, const std::string& name);

class TStringField : public TField {
 public:
  explicit TStringField(int size = 20, TFieldType type = ftString);
  int DataSize() const override { return Size() + 1; }
  // The text as stored, translated from the dataset's form when the field transliterates.
  std::optional<std::string> GetValue() const;
  std::string AsString() const override;
  // Text longer than Size bytes keeps its first Size bytes.
  void SetAsString(const std::string& value) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override;
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t value) override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override;
  TDateTime AsDateTime() const override;
  void SetAsDateTime(TDateTime value) override;
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& value) override;
  bool FixedChar() const { return DataType() == ftFixedChar; }
};

// Integer kinds: smallint, integer, word, autoinc and largeint, with their value ranges.
class TIntegerKindField : public TField {
 public:
  TIntegerKindField(TFieldType type, int64_t minValue, int64_t maxValue, int dataSize);
  int DataSize() const override { return dataSize_; }
  std::optional<int64_t> GetValue() const;
  void SetValue64(int64_t value);  // EDatabaseError outside MinValue..MaxValue
  int64_t MinValue() const { return minValue_; }
  int64_t MaxValue() const { return maxValue_; }

  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override;
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t value) override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  Currency AsCurrency() const override;
  void SetAsCurrency(Currency value) override;
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& value) override;

 private:
  int64_t minValue_;
  int64_t maxValue_;
  int dataSize_;
};

class TSmallintField : public TIntegerKindField {
 public:
  TSmallintField();
};
class TIntegerField : public TIntegerKindField {
 public:
  TIntegerField();

 protected:
  TIntegerField(TFieldType type);
};
class TWordField : public TIntegerKindField {
 public:
  TWordField();
};
class TAutoIncField : public TIntegerField {
 public:
  TAutoIncField();
};
class TLargeintField : public TIntegerKindField {
 public:
  TLargeintField();
};

// Float and currency (native double); BCD (native int64 count of 1/10000).
class TFloatField : public TField {
 public:
  TFloatField();
  int DataSize() const override { return 8; }
  std::optional<double> GetValue() const;
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override;
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t value) override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  Currency AsCurrency() const override;
  void SetAsCurrency(Currency value) override;
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& value) override;

 protected:
  explicit TFloatField(TFieldType type);
};
class TCurrencyField : public TFloatField {
 public:
  TCurrencyField();
};
class TBCDField : public TField {
 public:
  explicit TBCDField(int size = 4);
  int DataSize() const override { return 8; }
  std::optional<Currency> GetValue() const;
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  Currency AsCurrency() const override;
  void SetAsCurrency(Currency value) override;
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& value) override;
};

class TBooleanField : public TField {
 public:
  TBooleanField();
  int DataSize() const override { return 2; }
  std::optional<bool> GetValue() const;
  std::string AsString() const override;                // "True" / "False", "" when null
  void SetAsString(const std::string& value) override;  // "True"/"False"/"T"/"F"/"Y"/"N", any case
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override;
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& value) override;
};

// Date, time and date-time fields, each with its own native form (see field.h).
class TDateTimeField : public TField {
 public:
  TDateTimeField();
  int DataSize() const override;
  std::optional<TDateTime> GetValue() const;
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  TDateTime AsDateTime() const override;
  void SetAsDateTime(TDateTime value) override;
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& value) override;

 protected:
  explicit TDateTimeField(TFieldType type);
};
class TDateField : public TDateTimeField {
 public:
  TDateField();
};
class TTimeField : public TDateTimeField {
 public:
  TTimeField();
};

// Fixed-size bytes and var-bytes; their string form is the bytes themselves, their variant form an
// array of byte variants.
class TBinaryField : public TField {
 public:
  TBinaryField(TFieldType type, int size);
  int DataSize() const override;
  std::optional<std::string> GetValue() const;  // the bytes
  void SetBytes(const std::string& bytes);  // fixed size: padded with zeros; longer: EDatabaseError
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& value) override;
};
class TBytesField : public TBinaryField {
 public:
  explicit TBytesField(int size = 16);
};
class TVarBytesField : public TBinaryField {
 public:
  explicit TVarBytesField(int size = 16);
};

// BLOB kinds: the value lives behind the dataset's BLOB stream.
class TBlobField : public TField {
 public:
  explicit TBlobField(int size = 0, TFieldType type = ftBlob);
  int DataSize() const override { return 0; }
  bool IsBlob() const override { return true; }
  TFieldType BlobType() const { return DataType(); }

  // Set by a stream that wrote the BLOB of the record being edited; FreeBuffers closes the BLOB
  // through the dataset (CloseBlob) once and clears the mark.
  bool Modified() const { return modified_; }
  void SetModified(bool value) { modified_ = value; }
  void FreeBuffers() override;

  int64_t BlobSize() const;
  void LoadFromStream(rtl::TStream& source);  // replaces the BLOB with the source's whole content
  void SaveToStream(rtl::TStream& destination) const;
  void Clear() override;  // an empty BLOB
  bool IsNull() const override;

  std::string AsString() const override;  // the BLOB's bytes
  void SetAsString(const std::string& value) override;
  Variant AsVariant() const override;  // Null or the bytes as a string
  void SetAsVariant(const Variant& value) override;

 private:
  bool modified_ = false;
};
class TMemoField : public TBlobField {
 public:
  explicit TMemoField(int size = 0);
};
class TGraphicField : public TBlobField {
 public:
  explicit TGraphicField(int size = 0);
};

}  // namespace db
