// Values as a Paradox record stores them. Numbers are big-endian with the sign bit turned over,
// so that the bytes sort like the values and all zero bytes mean "blank" (Paradox's null):
//   integers (short, long, auto-increment, date, time): flip the top bit, then two's complement;
//   doubles (number, currency, timestamp): a set top bit marks a value >= 0 and is cleared, a
//     clear one marks a negative value whose 64 bits are all complemented;
//   BCD: byte 0 = sign (bit 7, 1 = positive), bit 6, decimals (bits 0-5); bytes 1-16 = 32 packed
//     digits, complemented for negative values.
// Every decoder returns false for a blank value.
#pragma once

#include <cstdint>
#include <string>

namespace bde::px {

bool DecodeShort(const uint8_t* p, int16_t& value);
bool DecodeLong(const uint8_t* p, int32_t& value);
bool DecodeDouble(const uint8_t* p, double& value);
// 0x80 false, 0x81 true, 0 blank; any other byte is no logical value (`valid` false).
bool DecodeLogical(uint8_t byte, bool& value, bool& valid);
// A field of `size` bytes that are all zero.
bool IsBlank(const uint8_t* p, int size);

// BCD with `decimals` fraction digits. Digits stop at the first nibble above 9 (the rest count as
// zeros). The decimal text ("-12.50"; no exponent), exact.
bool DecodeBcdText(const uint8_t* p, int decimals, std::string& text);
// As a count of 1/10000 (the dataset's BCD form), rounded half to even; false in `fits` when it
// is out of the range of that form.
bool DecodeBcdScaled(const uint8_t* p, int decimals, int64_t& scaled, bool& fits);
// As the nearest double.
bool DecodeBcdDouble(const uint8_t* p, int decimals, double& value);

}  // namespace bde::px
