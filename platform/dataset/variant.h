// Variants: the value type of field values, key values and lookups. A variant is empty (never
// assigned), Null, a boolean, an integer kind, a double, a currency, a date-time, a string
// (Windows-1252 bytes) or an array of variants.
//
// Conversions follow one fixed convention, independent of the machine's locale: "." as decimal
// separator, no thousands separator, dates "dd/mm/yyyy", times "hh:nn:ss", booleans "True" and
// "False"; a boolean converts to the integer -1 (true) or 0, a double to an integer by rounding
// half to even. Null converts to nothing (EVariantError); empty converts to 0, "" and False.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace db {

using TDateTime = double;  // days since 30 December 1899, the fraction the time of day

enum TVarType : uint16_t {
  varEmpty = 0x0000,
  varNull = 0x0001,
  varSmallint = 0x0002,
  varInteger = 0x0003,
  varDouble = 0x0005,
  varCurrency = 0x0006,
  varDate = 0x0007,
  varBoolean = 0x000B,
  varByte = 0x0011,
  varWord = 0x0012,
  varLongWord = 0x0013,
  varInt64 = 0x0014,
  varString = 0x0100,
  varArray = 0x2000,
};

// A fixed-point amount with four decimals, held as an integer count of 1/10000.
struct Currency {
  int64_t scaled = 0;

  static Currency FromDouble(double value);  // rounds half to even; EVariantError when too large
  static Currency FromScaled(int64_t scaled) { return Currency{scaled}; }
  double ToDouble() const { return static_cast<double>(scaled) / 10000.0; }
  bool operator==(const Currency&) const = default;
};

class Variant {
 public:
  Variant() = default;  // empty
  Variant(bool v) : type_(varBoolean), int_(v ? 1 : 0) {}
  Variant(int32_t v) : type_(varInteger), int_(v) {}
  Variant(uint32_t v) : type_(varLongWord), int_(v) {}
  Variant(int64_t v) : type_(varInt64), int_(v) {}
  Variant(long long v) : type_(varInt64), int_(static_cast<int64_t>(v)) {}
  Variant(double v) : type_(varDouble), double_(v) {}
  Variant(Currency v) : type_(varCurrency), int_(v.scaled) {}
  Variant(const char* v) : type_(varString), string_(v ? v : "") {}
  Variant(std::string v) : type_(varString), string_(std::move(v)) {}

  static Variant Null();
  static Variant Smallint(int16_t v);
  static Variant Byte(uint8_t v);
  static Variant Word(uint16_t v);
  static Variant FromDateTime(TDateTime v);
  static Variant ArrayOf(std::vector<Variant> elements);

  TVarType VarType() const { return type_; }
  bool IsEmpty() const { return type_ == varEmpty; }
  bool IsNull() const { return type_ == varNull; }
  bool IsArray() const { return type_ == varArray; }
  bool IsNumeric() const;  // an integer kind, double or currency
  bool IsOrdinal() const;  // an integer kind

  std::string AsString() const;
  int32_t AsInteger() const;
  int64_t AsInt64() const;
  double AsDouble() const;
  Currency AsCurrency() const;
  bool AsBoolean() const;
  TDateTime AsDateTime() const;

  // Array access: bounds 0 .. ArrayHighBound(); EVariantError outside them or on a non-array.
  int ArrayHighBound() const;
  const Variant& operator[](int index) const;
  Variant& operator[](int index);
  const std::vector<Variant>& Elements() const { return array_; }

  // Equality of value: Null equals only Null, empty only empty; numbers compare numerically,
  // strings byte for byte, arrays element by element; other mixes compare after conversion to
  // the left operand's type, and unequal when that fails.
  bool operator==(const Variant& other) const;

  // Printable name of a variant type ("Null", "Integer", "String", ...).
  static const char* TypeName(TVarType type);

 private:
  [[noreturn]] void ConvertError(TVarType to) const;

  TVarType type_ = varEmpty;
  int64_t int_ = 0;    // integer kinds, boolean, currency (scaled)
  double double_ = 0;  // double, date
  std::string string_;
  std::vector<Variant> array_;
};

inline Variant Null() { return Variant::Null(); }
inline Variant Unassigned() { return Variant(); }
Variant VarArrayOf(std::initializer_list<Variant> elements);

}  // namespace db
