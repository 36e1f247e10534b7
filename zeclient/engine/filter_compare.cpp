// Ordering two filter operands.
#include "zeclient/engine/filter_compare.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/kernel/text.h"
#include "zeclient/base/compare.h"
#include "zeclient/base/dates.h"
#include "zeclient/base/le_bytes.h"
#include "zeclient/engine/bde_records.h"
#include "zeclient/engine/extended_float.h"
#include "zeclient/engine/value_conversion.h"

namespace ze {
namespace {

// The kind picks how a value is read and compared: as int64, as double, as a day count, as a
// Boolean, as text, or as raw bytes.
enum class Kind { Whole, Float, Days, Boolean, Text, Bytes };

// A constant carries a BDE type and a field carries a ZovadEzare code. Only a field's code is
// masked to its low 7 bits, so 0x87 is read as 7.
Kind KindOf(const TFilterOperand& op) {
  if (op.constant) {
    switch (op.type) {
      case fldINT16: case fldINT32: case fldUINT16: case fldUINT32: return Kind::Whole;
      case fldFLOAT: case fldFLOATIEEE: return Kind::Float;
      case fldDATE: case fldTIME: case fldTIMESTAMP: return Kind::Days;
      case fldBOOL: return Kind::Boolean;
      case fldZSTRING: return Kind::Text;
      default: return Kind::Bytes;
    }
  }
  switch (op.type & 0x7F) {
    case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 13: return Kind::Whole;
    case 10: case 11: case 12: case 14: return Kind::Float;
    case 15: case 16: case 17: return Kind::Days;
    case 0: return Kind::Boolean;
    case 1: case 46: case 47: case 48: case 49: return Kind::Text;
    default: return Kind::Bytes;
  }
}

// The value's bytes when it holds at least n of them.
const uint8_t* Bytes(const TFilterOperand& op, size_t n) {
  // A null result makes each reader below return zero, so a value too short for its type reads as
  // 0 and never past its length.
  return op.value != nullptr && op.length >= n ? op.value : nullptr;
}

// The field codes split by sign: 3 is an unsigned byte and 6 a signed one, so the byte 0xFF reads
// as 255 or as -1. Code 13 is a 64-bit integer.
int64_t WholeOf(const TFilterOperand& op) {
  const uint32_t type = op.constant ? op.type : (op.type & 0x7Fu);
  const uint8_t* p;
  if (op.constant) {
    switch (type) {
      case fldINT16: return (p = Bytes(op, 2)) ? LoadI16(p) : 0;
      case fldINT32: return (p = Bytes(op, 4)) ? LoadI32(p) : 0;
      case fldUINT16: return (p = Bytes(op, 2)) ? LoadU16(p) : 0;
      case fldUINT32: return (p = Bytes(op, 4)) ? LoadU32(p) : 0;
      default: return 0;
    }
  }
  switch (type) {
    case 3: return (p = Bytes(op, 1)) ? p[0] : 0;
    case 4: return (p = Bytes(op, 2)) ? LoadU16(p) : 0;
    case 5: return (p = Bytes(op, 4)) ? LoadU32(p) : 0;
    case 6: return (p = Bytes(op, 1)) ? static_cast<int8_t>(p[0]) : 0;
    case 7: return (p = Bytes(op, 2)) ? LoadI16(p) : 0;
    case 8: case 9: return (p = Bytes(op, 4)) ? LoadI32(p) : 0;
    case 13: return (p = Bytes(op, 8)) ? LoadI64(p) : 0;
    default: return 0;
  }
}

double FloatOf(const TFilterOperand& op) {
  const uint8_t* p;
  if (op.constant) {
    switch (op.type) {
      case fldFLOAT: return (p = Bytes(op, 8)) ? LoadDouble(p) : 0.0;
      case fldFLOATIEEE:
        return (p = Bytes(op, kExtendedSize))
                   ? ExtendedToDouble(std::span<const uint8_t, kExtendedSize>(p, kExtendedSize))
                   : 0.0;
      default: return 0.0;
    }
  }
  switch (op.type & 0x7F) {
    case 10: return (p = Bytes(op, 4)) ? LoadFloat(p) : 0.0;
    case 11: return (p = Bytes(op, 8)) ? LoadDouble(p) : 0.0;
    case 12:
      return (p = Bytes(op, kExtendedSize))
                 ? ExtendedToDouble(std::span<const uint8_t, kExtendedSize>(p, kExtendedSize))
                 : 0.0;
    // Currency is a 64-bit integer scaled by 10000, so 123456 reads as 12.3456.
    case 14: return (p = Bytes(op, 8)) ? static_cast<double>(LoadI64(p)) / 10000.0 : 0.0;
    default: return 0.0;
  }
}

// Constants are BDE day counts, or milliseconds divided into days. A date field is converted
// through DayNumberToDateTime and then shifted by kBdeDateDelta onto the BDE count, so field
// 146097 equals constant 730120 in the tests. A time field is read as seconds.
double DaysOf(const TFilterOperand& op) {
  const uint8_t* p;
  if (op.constant) {
    switch (op.type) {
      case fldDATE: return (p = Bytes(op, 4)) ? LoadI32(p) : 0.0;
      case fldTIME: return (p = Bytes(op, 4)) ? LoadU32(p) / kMillisecondsPerDay : 0.0;
      case fldTIMESTAMP: return (p = Bytes(op, 8)) ? LoadDouble(p) / kMillisecondsPerDay : 0.0;
      default: return 0.0;
    }
  }
  switch (op.type & 0x7F) {
    case 15: return (p = Bytes(op, 4)) ? DayNumberToDateTime(LoadI32(p)) + kBdeDateDelta : 0.0;
    case 16: return (p = Bytes(op, 4)) ? SecondsToDateTime(LoadI32(p)) : 0.0;
    case 17: return (p = Bytes(op, 8)) ? LoadDouble(p) : 0.0;
    default: return 0.0;
  }
}

bool BooleanOf(const TFilterOperand& op) {
  const uint8_t* p;
  // A BOOL constant is 2 bytes and a boolean field 1 byte; any nonzero value is true, including
  // -1.
  if (op.constant) return op.type == fldBOOL && (p = Bytes(op, 2)) && LoadU16(p) != 0;
  return (op.type & 0x7F) == 0 && (p = Bytes(op, 1)) && p[0] != 0;
}

std::string TextOf(const TFilterOperand& op) {
  if (op.value == nullptr) return {};
  const auto* chars = reinterpret_cast<const char*>(op.value);
  // A ZSTRING constant is sent down the same path as field type 48. Any other constant becomes 0
  // and so reads as empty text.
  const uint32_t type = op.constant ? (op.type == fldZSTRING ? 48u : 0u) : (op.type & 0x7Fu);
  switch (type) {
    case 1: case 48: case 49:
      // strnlen stops at the terminator or at the end of the value, whichever comes first.
      // Character fields (type 1) read at most one byte.
      return std::string(chars, strnlen(chars, type == 1 ? std::min<size_t>(op.length, 1) : op.length));
    case 46: case 47: {
      if (op.length == 0) return {};
      // The leading byte is the text length, clipped to the bytes after it. A length byte of 0xFF
      // over 3 bytes therefore yields 2 characters.
      const size_t n = std::min<size_t>(op.value[0], op.length - 1u);
      return std::string(chars + 1, n);
    }
    default:
      return {};
  }
}

// Any operand as a number of the kind asked for.
double NumberOf(const TFilterOperand& op) {
  // Text and byte operands count as 0 here.
  switch (KindOf(op)) {
    case Kind::Whole: return static_cast<double>(WholeOf(op));
    case Kind::Float: return FloatOf(op);
    case Kind::Days: return DaysOf(op);
    case Kind::Boolean: return BooleanOf(op) ? 1.0 : 0.0;
    default: return 0.0;
  }
}

// The fraction is cut toward zero, so 2.9 becomes 2. NaN gives 0, and values beyond the int64
// range saturate.
int64_t AsWhole(const TFilterOperand& op) {
  if (KindOf(op) == Kind::Whole) return WholeOf(op);
  const double d = std::trunc(NumberOf(op));
  if (std::isnan(d)) return 0;
  // The literal rounds to 2^63, so >= catches every double too large to convert.
  if (d >= 9223372036854775807.0) return INT64_MAX;
  if (d <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(d);
}

template <class T>
int Sign(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// The strings are taken by value so they can be cut to partialLength; a partialLength of 0
// compares them whole.
int CompareText(std::string a, std::string b, uint16_t partialLength, bool caseInsensitive) {
  if (partialLength != 0) {
    if (a.size() > partialLength) a.resize(partialLength);
    if (b.size() > partialLength) b.resize(partialLength);
  }
  const int c = caseInsensitive ? rtl::AnsiCompareText(a, b) : a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

// Only the first operand's kind decides; the second is read into that kind. The Whole case
// compares int64 against int64, so values past double precision still order exactly.
int CompareFilterValues(const TFilterOperand& first, const TFilterOperand& second,
                        uint16_t partialLength, bool caseInsensitive) {
  switch (KindOf(first)) {
    case Kind::Whole:
      return Sign(WholeOf(first), AsWhole(second));
    case Kind::Float:
      return Sign(FloatOf(first), NumberOf(second));
    case Kind::Days:
      return Sign(DaysOf(first), NumberOf(second));
    case Kind::Boolean: {
      const bool b = KindOf(second) == Kind::Boolean ? BooleanOf(second) : NumberOf(second) != 0;
      return Sign(BooleanOf(first), b);
    }
    case Kind::Text:
      return CompareText(TextOf(first), TextOf(second), partialLength, caseInsensitive);
    case Kind::Bytes:
      break;
  }
  // A missing value on either side makes the pair equal.
  if (first.value == nullptr || second.value == nullptr) return 0;
  // Only the shorter length is compared, so bytes 01 02 03 equal 01 02.
  return CompareBytes(first.value, second.value, std::min(first.length, second.length));
}

}  // namespace ze
