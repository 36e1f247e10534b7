/*
 * Implements the variant value: a type tag plus one storage field in use (int_ for integer kinds,
 * booleans and scaled currency, double_ for doubles and dates, string_, array_). Factories build
 * through a constructor and then retag. The As accessors switch on the tag and convert through the
 * value_text helpers, throwing EVariantError when no conversion exists; equality reuses them.
 */
#include "platform/dataset/variant.h"

#include <cmath>
#include <limits>

#include "platform/dataset/db_errors.h"
#include "platform/dataset/value_text.h"

namespace db {
namespace {

// The tags whose value sits in int_ as a plain integer; boolean and currency also use int_ but
// need their own handling.
bool IsIntegerKind(TVarType type) {
  switch (type) {
    case varSmallint:
    case varInteger:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Scales to 1/10000 units and rounds, e.g. 1.23456 gives 12345.6, stored as 12346; NaN, infinity
// or an int64 overflow throws.
Currency Currency::FromDouble(double value) {
  int64_t scaled;
  if (!RoundHalfEvenToInt64(value * 10000.0, scaled))
    throw EVariantError(FormatText(msg::kVarOverflow, {"Double", "Currency"}));
  return Currency{scaled};
}

Variant Variant::Null() {
  Variant v;
  v.type_ = varNull;
  return v;
}

// Stored through the int32 constructor, then retagged so TypeName and equality see a Smallint;
// Byte and Word below do the same.
Variant Variant::Smallint(int16_t value) {
  Variant v(static_cast<int32_t>(value));
  v.type_ = varSmallint;
  return v;
}

Variant Variant::Byte(uint8_t value) {
  Variant v(static_cast<int32_t>(value));
  v.type_ = varByte;
  return v;
}

Variant Variant::Word(uint16_t value) {
  Variant v(static_cast<int32_t>(value));
  v.type_ = varWord;
  return v;
}

Variant Variant::FromDateTime(TDateTime value) {
  Variant v(value);
  v.type_ = varDate;
  return v;
}

Variant Variant::ArrayOf(std::vector<Variant> elements) {
  Variant v;
  v.type_ = varArray;
  v.array_ = std::move(elements);
  return v;
}

Variant VarArrayOf(std::initializer_list<Variant> elements) {
  return Variant::ArrayOf(std::vector<Variant>(elements));
}

bool Variant::IsNumeric() const {
  return IsIntegerKind(type_) || type_ == varDouble || type_ == varCurrency;
}

bool Variant::IsOrdinal() const { return IsIntegerKind(type_); }

const char* Variant::TypeName(TVarType type) {
  switch (type) {
    case varEmpty:
      return "Empty";
    case varNull:
      return "Null";
    case varSmallint:
      return "Smallint";
    case varInteger:
      return "Integer";
    case varDouble:
      return "Double";
    case varCurrency:
      return "Currency";
    case varDate:
      return "Date";
    case varBoolean:
      return "Boolean";
    case varByte:
      return "Byte";
    case varWord:
      return "Word";
    case varLongWord:
      return "LongWord";
    case varInt64:
      return "Int64";
    case varString:
      return "String";
    case varArray:
      return "Array";
  }
  return "Unknown";
}

// Declared noreturn, so switches calling it in their default need no return after it.
void Variant::ConvertError(TVarType to) const {
  throw EVariantError(FormatText(msg::kVarConvert, {TypeName(type_), TypeName(to)}));
}

// Null and Array reach the default and throw; a boolean gives "True" or "False", not its -1 or 0.
std::string Variant::AsString() const {
  if (IsIntegerKind(type_)) return IntToText(int_);
  switch (type_) {
    case varEmpty:
      return "";
    case varBoolean:
      return int_ ? "True" : "False";
    case varDouble:
      return FloatToText(double_);
    case varCurrency:
      return CurrencyToText(Currency{int_});
    case varDate:
      return DateTimeToText(double_);
    case varString:
      return string_;
    default:
      ConvertError(varString);
  }
}

// Booleans give -1 or 0; currency rounds half to even, so scaled 25000 (2.5) gives 2. Double and
// date failures throw an overflow error.
int64_t Variant::AsInt64() const {
  if (IsIntegerKind(type_)) return int_;
  int64_t result = 0;
  switch (type_) {
    case varEmpty:
      return 0;
    case varBoolean:
      return int_ ? -1 : 0;
    case varCurrency:
      if (!RoundHalfEvenToInt64(static_cast<double>(int_) / 10000.0, result)) break;
      return result;
    case varDouble:
    case varDate:
      if (!RoundHalfEvenToInt64(double_, result))
        throw EVariantError(FormatText(msg::kVarOverflow, {TypeName(type_), "Int64"}));
      return result;
    // Exact integer text first, then any finite float text rounded, so "2.5" gives 2 and "1e3"
    // gives 1000.
    case varString: {
      if (TextToInt64(string_, result)) return result;
      double d;
      if (TextToFloat(string_, d) && RoundHalfEvenToInt64(d, result)) return result;
      break;
    }
    default:
      break;
  }
  ConvertError(varInt64);
}

int32_t Variant::AsInteger() const {
  int64_t value = AsInt64();
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    throw EVariantError(FormatText(msg::kVarOverflow, {TypeName(type_), "Integer"}));
  return static_cast<int32_t>(value);
}

// Currency divides its scaled count by 10000; string text must parse completely and be finite,
// else a conversion error.
double Variant::AsDouble() const {
  if (IsIntegerKind(type_)) return static_cast<double>(int_);
  switch (type_) {
    case varEmpty:
      return 0;
    case varBoolean:
      return int_ ? -1 : 0;
    case varCurrency:
      return static_cast<double>(int_) / 10000.0;
    case varDouble:
    case varDate:
      return double_;
    case varString: {
      double d;
      if (TextToFloat(string_, d)) return d;
      break;
    }
    default:
      break;
  }
  ConvertError(varDouble);
}

// Strings are parsed straight to four decimals, keeping "0.1" exact; every other tag goes through
// AsDouble and FromDouble, so Null throws from AsDouble.
Currency Variant::AsCurrency() const {
  if (type_ == varCurrency) return Currency{int_};
  if (type_ == varString) {
    Currency c;
    if (TextToCurrency(string_, c)) return c;
    ConvertError(varCurrency);
  }
  return Currency::FromDouble(AsDouble());
}

// Nonzero is true; strings accept "true" or "false" in any letter case, otherwise numeric text, so
// "0.0" is false.
bool Variant::AsBoolean() const {
  if (IsIntegerKind(type_) || type_ == varBoolean || type_ == varCurrency) return int_ != 0;
  switch (type_) {
    case varEmpty:
      return false;
    case varDouble:
    case varDate:
      return double_ != 0;
    case varString: {
      if (string_.size() == 4 || string_.size() == 5) {
        std::string lower;
        for (char c : string_) lower.push_back(c >= 'A' && c <= 'Z' ? c + 32 : c);
        if (lower == "true") return true;
        if (lower == "false") return false;
      }
      double d;
      if (TextToFloat(string_, d)) return d != 0;
      break;
    }
    default:
      break;
  }
  ConvertError(varBoolean);
}

// Strings try date and time text, then a plain day number; other tags but Null and Array go
// through AsDouble, so Integer 1 gives 31 December 1899.
TDateTime Variant::AsDateTime() const {
  switch (type_) {
    case varDate:
      return double_;
    case varString: {
      TDateTime value;
      if (TextToDateTime(string_, value)) return value;
      double d;
      if (TextToFloat(string_, d)) return d;
      ConvertError(varDate);
    }
    case varNull:
    case varArray:
      ConvertError(varDate);
    default:
      return AsDouble();
  }
}

int Variant::ArrayHighBound() const {
  if (type_ != varArray) throw EVariantError(msg::kVarNotArray);
  return static_cast<int>(array_.size()) - 1;
}

const Variant& Variant::operator[](int index) const {
  if (type_ != varArray) throw EVariantError(msg::kVarNotArray);
  if (index < 0 || index >= static_cast<int>(array_.size()))
    throw EVariantError(msg::kVarArrayBounds);
  return array_[static_cast<size_t>(index)];
}

// Reuses the const overload's tag and bounds checks, then casts its result back to mutable.
Variant& Variant::operator[](int index) {
  return const_cast<Variant&>(static_cast<const Variant&>(*this)[index]);
}

// Null is tested before empty, so Null compared with empty is unequal.
bool Variant::operator==(const Variant& other) const {
  if (type_ == varNull || other.type_ == varNull) return type_ == other.type_;
  if (type_ == varEmpty || other.type_ == varEmpty) return type_ == other.type_;
  if (type_ == varArray || other.type_ == varArray) {
    if (type_ != other.type_ || array_.size() != other.array_.size()) return false;
    for (size_t i = 0; i < array_.size(); ++i)
      if (!(array_[i] == other.array_[i])) return false;
    return true;
  }
  // Mixed tags convert the right operand to the left's kind, so true == 2 holds; a conversion that
  // throws makes them unequal.
  try {
    if (IsIntegerKind(type_) && IsIntegerKind(other.type_)) return int_ == other.int_;
    if (type_ == varCurrency && other.type_ == varCurrency) return int_ == other.int_;
    if (type_ == varString && other.type_ == varString) return string_ == other.string_;
    if (type_ == varBoolean) return AsBoolean() == other.AsBoolean();
    if (type_ == varString) return string_ == other.AsString();
    // Remaining mixes, such as Currency 2.5 against Double 2.5, compare as doubles.
    return AsDouble() == other.AsDouble();
  } catch (const EVariantError&) {
    return false;
  }
}

}  // namespace db
