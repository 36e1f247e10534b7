/*
 * Decodes the stored forms described in px_values.h into C++ values. The integer and double
 * decoders load big-endian bytes, treat an all-zero load as blank and undo the sign flip. The
 * three BCD decoders share BcdDigits, which unpacks the sign and the 32 digits. DecodeBcdText
 * builds exact decimal text from those digits. DecodeBcdScaled builds a count of 1/10000 with
 * overflow checks and half-to-even rounding, and DecodeBcdDouble parses the text with
 * std::from_chars.
 */
#include "platform/bde/px_values.h"

#include <bit>
#include <charconv>

#include "platform/bde/px_format.h"

namespace bde::px {
namespace {

// Sixteen digit bytes after the sign byte, two digits each, so BcdDigits reads p[1] through p[16].
constexpr int kBcdDigits = 32;

// The 32 digits of a BCD value, most significant first; digits after a non-decimal nibble are 0.
// False for a blank value.
bool BcdDigits(const uint8_t* p, uint8_t digits[kBcdDigits], bool& negative) {
  // Only the sign byte decides blankness: a zero sign byte is blank whatever the digit bytes hold,
  // while a set sign byte with all-zero digits decodes as zero.
  if (p[0] == 0) return false;
  negative = (p[0] & 0x80) == 0;
  bool stopped = false;
  for (int i = 0; i < kBcdDigits; ++i) {
    uint8_t byte = p[1 + i / 2];
    // Complementing restores negative digits, so 0xFE becomes 0x01 and a 0xFF filler becomes two
    // zeros.
    if (negative) byte = static_cast<uint8_t>(~byte);
    const uint8_t nibble = (i % 2 == 0) ? byte >> 4 : byte & 0x0F;
    // Once set, stopped stays set, so a later nibble that is decimal again still reads as 0.
    if (nibble > 9) stopped = true;
    digits[i] = stopped ? 0 : nibble;
  }
  return true;
}

}  // namespace

// Example: 0x80 0x01 loads as 0x8001 and the flip gives 1; 0x7F 0xFF gives 0xFFFF, which is -1 as
// int16_t; 0x80 0x00 is a present zero.
bool DecodeShort(const uint8_t* p, int16_t& value) {
  const uint16_t raw = LoadBE16(p);
  if (raw == 0) return false;
  value = static_cast<int16_t>(raw ^ 0x8000u);
  return true;
}

bool DecodeLong(const uint8_t* p, int32_t& value) {
  const uint32_t raw = LoadBE32(p);
  if (raw == 0) return false;
  value = static_cast<int32_t>(raw ^ 0x80000000u);
  return true;
}

// Complementing every bit of a negative value also turns its sign bit back to 1. For example, 0x80
// followed by zeros clears to +0.0, which is a present value.
bool DecodeDouble(const uint8_t* p, double& value) {
  uint64_t raw = LoadBE64(p);
  if (raw == 0) return false;
  constexpr uint64_t kTop = uint64_t{1} << 63;
  raw = (raw & kTop) != 0 ? raw & ~kTop : ~raw;
  value = std::bit_cast<double>(raw);
  return true;
}

// value and valid are written even for a blank byte, where valid is true and the result is false.
bool DecodeLogical(uint8_t byte, bool& value, bool& valid) {
  valid = byte == 0 || byte == 0x80 || byte == 0x81;
  value = byte == 0x81;
  return byte != 0;
}

// A size of 0 or less finds no nonzero byte and yields true.
bool IsBlank(const uint8_t* p, int size) {
  for (int i = 0; i < size; ++i)
    if (p[i] != 0) return false;
  return true;
}

// With 2 decimals, integerDigits is 30. Leading zeros are skipped, but the last integer digit is
// kept, so a zero value reads "0.00". With 32 decimals no integer digit exists and a lone '0' goes
// before the point. The text is cleared only for a value that is not blank.
bool DecodeBcdText(const uint8_t* p, int decimals, std::string& text) {
  uint8_t digits[kBcdDigits];
  bool negative;
  if (!BcdDigits(p, digits, negative)) return false;
  const int integerDigits = kBcdDigits - decimals;
  int first = 0;
  while (first < integerDigits - 1 && digits[first] == 0) ++first;
  text.clear();
  bool zero = true;
  for (int d : digits) zero = zero && d == 0;
  // A negative value whose digits are all zero prints without a minus sign.
  if (negative && !zero) text += '-';
  for (int i = first; i < integerDigits; ++i) text += static_cast<char>('0' + digits[i]);
  if (integerDigits == 0) text += '0';
  if (decimals > 0) {
    text += '.';
    for (int i = integerDigits; i < kBcdDigits; ++i) text += static_cast<char>('0' + digits[i]);
  }
  return true;
}

bool DecodeBcdScaled(const uint8_t* p, int decimals, int64_t& scaled, bool& fits) {
  uint8_t digits[kBcdDigits];
  bool negative;
  if (!BcdDigits(p, digits, negative)) return false;
  // Digits down to 1/10000, then the rest decide the rounding.
  const int integerDigits = kBcdDigits - decimals;
  // With 6 decimals, kept is 30 and digits 30 and 31 decide the rounding. With 2 decimals, kept is
  // 34 and the two missing positions count as 0, so 1.23 becomes 12300.
  const int kept = integerDigits + 4;
  fits = true;
  uint64_t magnitude = 0;
  for (int i = 0; i < kept; ++i) {
    const int digit = i < kBcdDigits ? digits[i] : 0;
    // The test runs before the multiplication, so magnitude * 10 + digit never exceeds INT64_MAX.
    // On overflow, scaled stays unwritten, but the call still returns true because the value is
    // not blank.
    if (magnitude > (static_cast<uint64_t>(INT64_MAX) - digit) / 10) {
      fits = false;
      return true;
    }
    magnitude = magnitude * 10 + digit;
  }
  if (kept < kBcdDigits) {
    const int next = digits[kept];
    bool beyond = false;
    for (int i = kept + 1; i < kBcdDigits; ++i) beyond = beyond || digits[i] != 0;
    // For 1.234550 the kept value 12345 is odd and the next digit is 5 with only zeros beyond, so
    // it rounds to 12346. For 1.234650 the kept value 12346 is even and stays.
    if (next > 5 || (next == 5 && (beyond || magnitude % 2 == 1))) {
      if (magnitude == static_cast<uint64_t>(INT64_MAX)) {
        fits = false;
        return true;
      }
      ++magnitude;
    }
  }
  // magnitude is at most INT64_MAX here, so the negation cannot overflow.
  scaled = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

bool DecodeBcdDouble(const uint8_t* p, int decimals, double& value) {
  std::string text;
  if (!DecodeBcdText(p, decimals, text)) return false;
  value = 0;
  // If from_chars reports an error, value keeps the 0 set above.
  std::from_chars(text.data(), text.data() + text.size(), value);
  return true;
}

}  // namespace bde::px
