// Field values between their stored ZovadEzare form (in a record) and their BDE form (what the
// BDE-style call interface hands out and takes in).
//
// BDE forms: BOOL a 16-bit word (-1 true); INT16, UINT16 16-bit; INT32, UINT32 32-bit; FLOAT a
// double; DATE a 32-bit day count from 1 January of year 1 (that day is 1); TIME 32-bit
// milliseconds of the day; TIMESTAMP a double of milliseconds from the same origin; ZSTRING
// zero-terminated Windows-1252 text; BYTES raw bytes; BLOB a 4-byte BLOB number.
//
// Rounding: where a double becomes a whole number (comp, currency x 10 000) it is rounded to the
// nearest whole number, halves to the even neighbour (banker's rounding), whatever rounding mode
// the processor is in. A double outside the range of its target (64-bit integer, single) is
// refused rather than wrapped.
//
// Both conversions take the low 7 bits of the type, the field's stored length, and bounded
// buffers: a buffer too short for a fixed-width value makes the conversion fail; text is cut to
// what the field (storing) or the caller's buffer (reading) holds, terminator included. A failed
// conversion leaves the target as far as it was written (a failed date store leaves 0); the
// cursor turns it into 0x2723 "Translate Error. Value out of bounds.".
#pragma once

#include <cstdint>
#include <span>

namespace ze {

// Days between 1 January of year 1 and the date-time origin (30 December 1899).
inline constexpr int32_t kBdeDateDelta = 693594;
inline constexpr double kMillisecondsPerDay = 86400000.0;

// Storing: the BDE value into the field's bytes (at least `fieldLength` of them).
bool ConvertValueFromBde(uint8_t zeType, int32_t fieldLength, std::span<const uint8_t> bdeValue,
                         std::span<uint8_t> field);
// Reading: the field's bytes into the BDE value buffer.
bool ConvertValueToBde(uint8_t zeType, int32_t fieldLength, std::span<const uint8_t> field,
                       std::span<uint8_t> bdeValue);

// Text passes unchanged while a switch is on (both are, and nothing in the system changes them);
// while off, text is turned ANSI -> OEM when stored and OEM -> ANSI when read.
bool KeepAnsiOnStore();
bool KeepAnsiOnRead();
void SetKeepAnsiOnStore(bool value);
void SetKeepAnsiOnRead(bool value);

// Nearest whole number, halves to even. False for NaN and for results outside int64.
bool RoundToInt64(double value, int64_t& result);

}  // namespace ze
