/*
 * Field types for integers, floats, currency amounts and booleans, each converting between the raw
 * bytes from GetData and SetData and the typed As accessors. The integer kinds share one class
 * that holds a value range and a byte width; every integer setter ends in SetValue64, which checks
 * the range and then writes 2, 4 or 8 bytes chosen by DataType. GetValue returns nullopt for a
 * null field, while the As getters read null as zero, false or empty text. Text of only blanks and
 * tabs, or a null or empty Variant, clears a field; the boolean field removes only spaces.
 */
#include <cmath>
#include <cstring>

#include "platform/dataset/db_errors.h"
#include "platform/dataset/fields.h"
#include "platform/dataset/value_text.h"

namespace db {

// ----- Integer kinds

TIntegerKindField::TIntegerKindField(TFieldType type, int64_t minValue, int64_t maxValue,
                                     int dataSize)
    : TField(type, 0), minValue_(minValue), maxValue_(maxValue), dataSize_(dataSize) {}

// ftWord takes 0..65535 in 2 unsigned bytes. ftAutoInc uses the same 4-byte int32 layout as
// ftInteger.
TSmallintField::TSmallintField() : TIntegerKindField(ftSmallint, INT16_MIN, INT16_MAX, 2) {}
TIntegerField::TIntegerField() : TIntegerKindField(ftInteger, INT32_MIN, INT32_MAX, 4) {}
TIntegerField::TIntegerField(TFieldType type) : TIntegerKindField(type, INT32_MIN, INT32_MAX, 4) {}
TWordField::TWordField() : TIntegerKindField(ftWord, 0, UINT16_MAX, 2) {}
TAutoIncField::TAutoIncField() : TIntegerField(ftAutoInc) {}
TLargeintField::TLargeintField() : TIntegerKindField(ftLargeint, INT64_MIN, INT64_MAX, 8) {}

// The raw buffer is zeroed and 8 bytes long, enough for the widest kind. ftInteger and ftAutoInc
// are decoded by the default int32 case.
std::optional<int64_t> TIntegerKindField::GetValue() const {
  uint8_t raw[8] = {};
  if (!GetData(raw)) return std::nullopt;
  switch (DataType()) {
    case ftSmallint: {
      int16_t v;
      std::memcpy(&v, raw, 2);
      return v;
    }
    case ftWord: {
      uint16_t v;
      std::memcpy(&v, raw, 2);
      return v;
    }
    case ftLargeint: {
      int64_t v;
      std::memcpy(&v, raw, 8);
      return v;
    }
    default: {
      int32_t v;
      std::memcpy(&v, raw, 4);
      return v;
    }
  }
}

void TIntegerKindField::SetValue64(int64_t value) {
  // The range is checked before any narrowing cast, so an out-of-range value raises an error
  // instead of wrapping. Example: 40000 in a Smallint fails.
  if (value < minValue_ || value > maxValue_)
    DatabaseErrorFmt(msg::kFieldRangeError,
                     {IntToText(value), FieldName(), IntToText(minValue_), IntToText(maxValue_)});
  uint8_t raw[8] = {};
  switch (DataType()) {
    case ftSmallint: {
      int16_t v = static_cast<int16_t>(value);
      std::memcpy(raw, &v, 2);
      break;
    }
    case ftWord: {
      uint16_t v = static_cast<uint16_t>(value);
      std::memcpy(raw, &v, 2);
      break;
    }
    case ftLargeint:
      std::memcpy(raw, &value, 8);
      break;
    default: {
      int32_t v = static_cast<int32_t>(value);
      std::memcpy(raw, &v, 4);
      break;
    }
  }
  SetData(raw);
}

std::string TIntegerKindField::AsString() const {
  auto value = GetValue();
  return value ? IntToText(*value) : "";
}

void TIntegerKindField::SetAsString(const std::string& value) {
  // Blank text clears the field; text that does not parse as an integer raises an error.
  if (value.find_first_not_of(" \t") == std::string::npos) {
    Clear();
    return;
  }
  int64_t number;
  if (!TextToInt64(value, number))
    DatabaseErrorFmt(msg::kInvalidIntegerValue, {value, FieldName()});
  SetValue64(number);
}

int32_t TIntegerKindField::AsInteger() const {
  int64_t value = GetValue().value_or(0);
  // Only ftLargeint can hold values outside int32, and reading one here raises an error. Null
  // reads as 0.
  if (value < INT32_MIN || value > INT32_MAX)
    DatabaseErrorFmt(msg::kFieldRangeError,
                     {IntToText(value), FieldName(), IntToText(INT32_MIN), IntToText(INT32_MAX)});
  return static_cast<int32_t>(value);
}

void TIntegerKindField::SetAsInteger(int32_t value) { SetValue64(value); }
int64_t TIntegerKindField::AsLargeInt() const { return GetValue().value_or(0); }
void TIntegerKindField::SetAsLargeInt(int64_t value) { SetValue64(value); }
double TIntegerKindField::AsFloat() const { return static_cast<double>(GetValue().value_or(0)); }

void TIntegerKindField::SetAsFloat(double value) {
  int64_t number;
  // Rounds half to even, so 2.5 gives 2 and 3.5 gives 4, then applies the range check in
  // SetValue64. If rounding fails, a range error is raised.
  if (!RoundHalfEvenToInt64(value, number))
    DatabaseErrorFmt(msg::kFieldRangeError,
                     {FloatToText(value), FieldName(), IntToText(minValue_), IntToText(maxValue_)});
  SetValue64(number);
}

Currency TIntegerKindField::AsCurrency() const {
  // The conversion goes through double.
  return Currency::FromDouble(static_cast<double>(GetValue().value_or(0)));
}

void TIntegerKindField::SetAsCurrency(Currency value) { SetAsFloat(value.ToDouble()); }

Variant TIntegerKindField::AsVariant() const {
  auto value = GetValue();
  if (!value) return Variant::Null();
  // ftWord falls to the int32 case; only ftSmallint gives a 16-bit Variant.
  switch (DataType()) {
    case ftSmallint:
      return Variant::Smallint(static_cast<int16_t>(*value));
    case ftLargeint:
      return Variant(*value);
    default:
      return Variant(static_cast<int32_t>(*value));
  }
}

void TIntegerKindField::SetAsVariant(const Variant& value) {
  if (value.IsNull() || value.IsEmpty()) {
    Clear();
    return;
  }
  // String Variants are parsed as text, so a blank string clears the field. Other Variants convert
  // through AsInt64.
  if (value.VarType() == varString) {
    SetAsString(value.AsString());
    return;
  }
  SetValue64(value.AsInt64());
}

// ----- Float and currency

TFloatField::TFloatField() : TField(ftFloat, 0) {}
TFloatField::TFloatField(TFieldType type) : TField(type, 0) {}
TCurrencyField::TCurrencyField() : TFloatField(ftCurrency) {}

std::optional<double> TFloatField::GetValue() const {
  double value;
  // The value is a native 8-byte double. TCurrencyField uses the same storage.
  if (!GetData(&value)) return std::nullopt;
  return value;
}

std::string TFloatField::AsString() const {
  auto value = GetValue();
  return value ? FloatToText(*value) : "";
}

void TFloatField::SetAsString(const std::string& value) {
  if (value.find_first_not_of(" \t") == std::string::npos) {
    Clear();
    return;
  }
  double number;
  if (!TextToFloat(value, number)) DatabaseErrorFmt(msg::kInvalidFloatValue, {value, FieldName()});
  SetAsFloat(number);
}

int32_t TFloatField::AsInteger() const {
  int64_t value;
  double d = GetValue().value_or(0);
  // Rounds half to even before the range check. Example: 2147483647.6 rounds to 2147483648 and
  // raises an error.
  if (!RoundHalfEvenToInt64(d, value) || value < INT32_MIN || value > INT32_MAX)
    DatabaseErrorFmt(msg::kFieldRangeError,
                     {FloatToText(d), FieldName(), IntToText(INT32_MIN), IntToText(INT32_MAX)});
  return static_cast<int32_t>(value);
}

void TFloatField::SetAsInteger(int32_t value) { SetAsFloat(value); }

int64_t TFloatField::AsLargeInt() const {
  int64_t value;
  double d = GetValue().value_or(0);
  if (!RoundHalfEvenToInt64(d, value))
    DatabaseErrorFmt(msg::kFieldRangeError,
                     {FloatToText(d), FieldName(), IntToText(INT64_MIN), IntToText(INT64_MAX)});
  return value;
}

void TFloatField::SetAsLargeInt(int64_t value) { SetAsFloat(static_cast<double>(value)); }
double TFloatField::AsFloat() const { return GetValue().value_or(0); }
// No range check is made; any double is stored as is.
void TFloatField::SetAsFloat(double value) { SetData(&value); }
Currency TFloatField::AsCurrency() const { return Currency::FromDouble(GetValue().value_or(0)); }
void TFloatField::SetAsCurrency(Currency value) { SetAsFloat(value.ToDouble()); }

Variant TFloatField::AsVariant() const {
  auto value = GetValue();
  return value ? Variant(*value) : Variant::Null();
}

void TFloatField::SetAsVariant(const Variant& value) {
  if (value.IsNull() || value.IsEmpty())
    Clear();
  else if (value.VarType() == varString)
    SetAsString(value.AsString());
  else
    SetAsFloat(value.AsDouble());
}

// ----- BCD: a currency amount

TBCDField::TBCDField(int size) : TField(ftBCD, size) {}

// A BCD value is stored as a scaled int64 and rebuilt with FromScaled.
std::optional<Currency> TBCDField::GetValue() const {
  int64_t scaled;
  if (!GetData(&scaled)) return std::nullopt;
  return Currency::FromScaled(scaled);
}

std::string TBCDField::AsString() const {
  auto value = GetValue();
  return value ? CurrencyToText(*value) : "";
}

void TBCDField::SetAsString(const std::string& value) {
  if (value.find_first_not_of(" \t") == std::string::npos) {
    Clear();
    return;
  }
  Currency amount;
  if (!TextToCurrency(value, amount))
    DatabaseErrorFmt(msg::kInvalidFloatValue, {value, FieldName()});
  SetAsCurrency(amount);
}

int32_t TBCDField::AsInteger() const {
  int64_t value;
  double d = GetValue().value_or(Currency{}).ToDouble();
  if (!RoundHalfEvenToInt64(d, value) || value < INT32_MIN || value > INT32_MAX)
    DatabaseErrorFmt(msg::kFieldRangeError,
                     {FloatToText(d), FieldName(), IntToText(INT32_MIN), IntToText(INT32_MAX)});
  return static_cast<int32_t>(value);
}

void TBCDField::SetAsInteger(int32_t value) {
  // The integer is scaled by 10000. Example: 12 is stored as 120000.
  SetAsCurrency(Currency::FromScaled(value * 10000LL));
}
double TBCDField::AsFloat() const { return GetValue().value_or(Currency{}).ToDouble(); }

void TBCDField::SetAsFloat(double value) {
  Currency amount;
  try {
    amount = Currency::FromDouble(value);
  } catch (const EVariantError&) {
    // A double that Currency cannot hold is reported as an invalid float value.
    DatabaseErrorFmt(msg::kInvalidFloatValue, {FloatToText(value), FieldName()});
  }
  SetAsCurrency(amount);
}

Currency TBCDField::AsCurrency() const { return GetValue().value_or(Currency{}); }
void TBCDField::SetAsCurrency(Currency value) { SetData(&value.scaled); }

Variant TBCDField::AsVariant() const {
  auto value = GetValue();
  return value ? Variant(*value) : Variant::Null();
}

void TBCDField::SetAsVariant(const Variant& value) {
  if (value.IsNull() || value.IsEmpty())
    Clear();
  else
    SetAsCurrency(value.AsCurrency());
}

// ----- Boolean

TBooleanField::TBooleanField() : TField(ftBoolean, 0) {}

std::optional<bool> TBooleanField::GetValue() const {
  uint16_t value;
  // Stored in 16 bits; any nonzero value reads as true.
  if (!GetData(&value)) return std::nullopt;
  return value != 0;
}

std::string TBooleanField::AsString() const {
  auto value = GetValue();
  return value ? (*value ? "True" : "False") : "";
}

void TBooleanField::SetAsString(const std::string& value) {
  std::string lower;
  // Spaces are removed, tabs are not, and ASCII capitals are lowered. Example: " Y es" becomes
  // "yes" and sets true. Text made only of spaces clears the field.
  for (char c : value)
    if (c != ' ') lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
  if (lower.empty())
    Clear();
  else if (lower == "true" || lower == "t" || lower == "yes" || lower == "y")
    SetAsBoolean(true);
  else if (lower == "false" || lower == "f" || lower == "no" || lower == "n")
    SetAsBoolean(false);
  else
    DatabaseErrorFmt(msg::kInvalidBoolValue, {value, FieldName()});
}

// A null field reads as false.
bool TBooleanField::AsBoolean() const { return GetValue().value_or(false); }

void TBooleanField::SetAsBoolean(bool value) {
  uint16_t native = value ? 1 : 0;
  SetData(&native);
}

Variant TBooleanField::AsVariant() const {
  auto value = GetValue();
  return value ? Variant(*value) : Variant::Null();
}

void TBooleanField::SetAsVariant(const Variant& value) {
  if (value.IsNull() || value.IsEmpty())
    Clear();
  else
    SetAsBoolean(value.AsBoolean());
}

}  // namespace db
