// Value conversion between stored ZovadEzare fields and BDE values.
#include "zeclient/engine/value_conversion.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/kernel/codepage.h"
#include "zeclient/base/dates.h"
#include "zeclient/base/le_bytes.h"
#include "zeclient/engine/extended_float.h"

namespace ze {
namespace {

// Both switches start on, so text passes through unchanged. They are atomics, so they can be read
// and set from any thread.
std::atomic<bool> gKeepAnsiOnStore{true};
std::atomic<bool> gKeepAnsiOnRead{true};

constexpr size_t kShortStringMax = 255;
// 2^63 as a double: the first value past the int64 range.
constexpr double kTwoTo63 = 9223372036854775808.0;

// Text of the BDE value: up to its first zero, never more than `limit` characters or the buffer.
std::string TextOf(std::span<const uint8_t> value, size_t limit) {
  // The scan stops at the limit or the end of the buffer, whichever comes first, so a value with
  // no zero byte is never read past its span.
  const size_t scan = std::min(limit, value.size());
  const auto* start = reinterpret_cast<const char*>(value.data());
  std::string text(start, strnlen(start, scan));
  if (!KeepAnsiOnStore()) text = win::AnsiToOem(text);
  return text;
}

// Applied after a field's text is taken out and before it is written into the caller's buffer.
std::string ForReading(std::string text) {
  if (!KeepAnsiOnRead()) text = win::OemToAnsi(text);
  return text;
}

// Writes the text and a terminator into the BDE buffer, cut to `limit` characters and to what the
// buffer holds. False for a buffer with no room even for the terminator.
bool PutText(std::span<uint8_t> out, std::string_view text, size_t limit) {
  if (out.empty()) return false;
  // Keeps one byte for the terminator. For example, a 5-byte buffer with a limit of 10 gets 4
  // characters followed by a zero.
  const size_t n = std::min({text.size(), limit, out.size() - 1});
  std::memcpy(out.data(), text.data(), n);
  out[n] = 0;
  return true;
}

bool Copy(std::span<const uint8_t> from, std::span<uint8_t> to, size_t n) {
  // Fails without writing anything when either side is shorter than n, so a short buffer leaves
  // the target untouched.
  if (from.size() < n || to.size() < n) return false;
  std::memcpy(to.data(), from.data(), n);
  return true;
}

// A zero or negative stored length counts as 0, so every length-driven case below refuses it.
size_t FieldSize(int32_t fieldLength) { return fieldLength > 0 ? static_cast<size_t>(fieldLength) : 0; }

std::u16string WideOf(std::span<const uint8_t> field, size_t maxUnits) {
  std::u16string wide;
  // Reads little-endian 16-bit units up to the first zero unit, maxUnits, or the last whole pair
  // of bytes, whichever comes first.
  for (size_t i = 0; i < maxUnits && 2 * i + 1 < field.size(); ++i) {
    const char16_t unit = static_cast<char16_t>(LoadU16(field.data() + 2 * i));
    if (unit == 0) break;
    wide.push_back(unit);
  }
  return wide;
}

// Dispatches on the masked type, checking both buffer sizes before writing.
bool StoreFromBde(uint8_t t, int32_t fieldLength, std::span<const uint8_t> v,
                  std::span<uint8_t> f) {
  const size_t length = FieldSize(fieldLength);
  switch (t) {
    case 0:
      if (v.size() < 2 || f.empty()) return false;
      // Any nonzero 16-bit value is stored as the byte 1.
      f[0] = LoadU16(v.data()) != 0 ? 1 : 0;
      return true;
    case 1: case 3: case 6:
      return Copy(v, f, 1);
    case 2: {
      if (f.size() < 2) return false;
      // Only the first ANSI character is kept. It is stored as its UTF-16 unit, or 0 when the text
      // is empty.
      const std::string text = TextOf(v, 1);
      const std::u16string wide = win::AnsiToWide(text);
      StoreU16(f.data(), wide.empty() ? 0 : static_cast<uint16_t>(wide[0]));
      return true;
    }
    case 4: case 7:
      return Copy(v, f, 2);
    case 5: case 8: case 9: case 18: case 19: case 20: case 21: case 22: case 23: case 24:
      return Copy(v, f, 4);
    case 10: {
      if (v.size() < 8 || f.size() < 4) return false;
      const double d = LoadDouble(v.data());
      // A finite double beyond the float range is refused. Infinities and NaN still pass into the
      // float.
      if (std::isfinite(d) && std::fabs(d) > FLT_MAX) return false;
      StoreFloat(f.data(), static_cast<float>(d));
      return true;
    }
    case 11:
      return Copy(v, f, 8);
    case 12:
      if (v.size() < 8 || f.size() < kExtendedSize) return false;
      DoubleToExtended(LoadDouble(v.data()), f.first<kExtendedSize>());
      return true;
    case 13: case 14: {
      if (v.size() < 8 || f.size() < 8) return false;
      // Scales before rounding: 1.23456 becomes 12345.6, which RoundToInt64 turns into 12346.
      const double d = LoadDouble(v.data()) * (t == 14 ? 10000.0 : 1.0);
      int64_t whole = 0;
      if (!RoundToInt64(d, whole)) return false;
      StoreI64(f.data(), whole);
      return true;
    }
    case 15: {
      if (v.size() < 4 || f.size() < 4) return false;
      const int32_t bdeDays = LoadI32(v.data());
      const int32_t dayNumber =
          DateTimeToDayNumber(static_cast<double>(int64_t{bdeDays} - kBdeDateDelta));
      // A day count with no day number stores 0 and reports failure, so the field never holds the
      // kNoDate marker.
      StoreI32(f.data(), dayNumber == kNoDate ? 0 : dayNumber);
      return dayNumber != kNoDate;
    }
    case 16: {
      if (v.size() < 4 || f.size() < 4) return false;
      // A time of day: a day or more (or a negative time) would be stored and then fail every
      // read of it.
      const uint32_t milliseconds = LoadU32(v.data());
      if (milliseconds >= static_cast<uint32_t>(kMillisecondsPerDay)) return false;
      // Whole seconds only: 3723500 ms is stored as 3723. The half second is dropped.
      StoreI32(f.data(), static_cast<int32_t>(milliseconds / 1000));
      return true;
    }
    case 17:
      if (v.size() < 8 || f.size() < 8) return false;
      // A millisecond count becomes fractional days. For example, 43200000 becomes 0.5.
      StoreDouble(f.data(), LoadDouble(v.data()) / kMillisecondsPerDay);
      return true;
    case 45:
      return Copy(v, f, length);
    case 46: case 47: {
      // A length byte and the characters: never more than the field's units.
      if (length < 1 || f.size() < length) return false;
      // The length byte can say at most 255, and one byte of the field holds it. So a 21-byte
      // field keeps at most 20 characters, and a 300-byte field keeps at most 255.
      const std::string text = TextOf(v, std::min(kShortStringMax, length - 1));
      // Clears the whole field first, so the bytes past the text are zero in the stored record.
      std::fill_n(f.begin(), length, uint8_t{0});
      f[0] = static_cast<uint8_t>(text.size());
      std::memcpy(f.data() + 1, text.data(), text.size());
      return true;
    }
    case 48: case 49: {
      if (length < 1 || f.size() < length) return false;
      const std::string text = TextOf(v, length - 1);
      std::fill_n(f.begin(), length, uint8_t{0});
      std::memcpy(f.data(), text.data(), text.size());
      return true;
    }
    case 50: {
      if (length < 2 || f.size() < length) return false;
      // One unit is reserved for a terminating zero. For example, a 10-byte field holds at most 4
      // characters.
      const size_t maxUnits = length / 2 - 1;
      const std::u16string wide = win::AnsiToWide(TextOf(v, v.size()));
      const size_t n = std::min(wide.size(), maxUnits);
      std::fill_n(f.begin(), length, uint8_t{0});
      for (size_t i = 0; i < n; ++i) StoreU16(f.data() + 2 * i, static_cast<uint16_t>(wide[i]));
      return true;
    }
    default:
      return false;
  }
}

// Mirrors StoreFromBde type by type, checking sizes first. Text cases are cut to fieldLength - 1
// characters and to the caller's buffer.
bool ReadToBde(uint8_t t, int32_t fieldLength, std::span<const uint8_t> f, std::span<uint8_t> v) {
  const size_t length = FieldSize(fieldLength);
  switch (t) {
    case 0:
      if (f.empty() || v.size() < 2) return false;
      StoreU16(v.data(), f[0] != 0 ? 0xFFFF : 0);
      return true;
    case 1:
      if (f.empty() || v.size() < 2) return false;
      v[0] = f[0];
      // Clears the high byte of the 16-bit buffer, leaving the stored byte in the low one.
      v[1] = 0;
      return true;
    case 2: {
      if (f.size() < 2 || length < 1) return false;
      const std::u16string wide = WideOf(f, 1);
      return PutText(v, ForReading(win::WideToAnsi(wide)), length - 1);
    }
    case 3:
      if (f.empty() || v.size() < 2) return false;
      StoreU16(v.data(), f[0]);
      return true;
    case 4: case 7:
      return Copy(f, v, 2);
    case 6:
      if (f.empty() || v.size() < 2) return false;
      // The stored byte is sign-extended, so 0xFF is read as -1.
      StoreI16(v.data(), static_cast<int8_t>(f[0]));
      return true;
    case 5: case 8: case 9: case 18: case 19: case 20: case 21: case 22: case 23: case 24:
      return Copy(f, v, 4);
    case 10:
      if (f.size() < 4 || v.size() < 8) return false;
      StoreDouble(v.data(), LoadFloat(f.data()));
      return true;
    case 11:
      return Copy(f, v, 8);
    case 12: {
      if (f.size() < kExtendedSize || v.size() < 8) return false;
      const double d = ExtendedToDouble(f.first<kExtendedSize>());
      // A finite extended value beyond the double range has no BDE form.
      const bool extendedIsInfinite = (LoadU16(f.data() + 8) & 0x7FFF) == 0x7FFF;
      if (std::isinf(d) && !extendedIsInfinite) return false;
      StoreDouble(v.data(), d);
      return true;
    }
    case 13:
      if (f.size() < 8 || v.size() < 8) return false;
      StoreDouble(v.data(), static_cast<double>(LoadI64(f.data())));
      return true;
    case 14:
      if (f.size() < 8 || v.size() < 8) return false;
      StoreDouble(v.data(), static_cast<double>(LoadI64(f.data())) / 10000.0);
      return true;
    case 15: {
      if (f.size() < 4 || v.size() < 4) return false;
      const int32_t dayNumber = LoadI32(f.data());
      // No date, or a day number no date has: nothing a BDE date can say.
      if (dayNumber < 0 || dayNumber > kMaxDayNumber) return false;
      // Drops any time part before shifting by kBdeDateDelta.
      const double date = std::trunc(DayNumberToDateTime(dayNumber));
      StoreI32(v.data(), static_cast<int32_t>(date) + kBdeDateDelta);
      return true;
    }
    case 16: {
      if (f.size() < 4 || v.size() < 4) return false;
      const int32_t seconds = LoadI32(f.data());
      if (seconds < 0 || seconds >= kSecondsPerDay) return false;
      // Seconds are limited to below one day, so the largest result, 86399000, fits in 32 bits.
      StoreU32(v.data(), static_cast<uint32_t>(seconds) * 1000);
      return true;
    }
    case 17:
      if (f.size() < 8 || v.size() < 8) return false;
      StoreDouble(v.data(), LoadDouble(f.data()) * kMillisecondsPerDay);
      return true;
    case 45:
      return Copy(f, v, length);
    case 46: case 47: {
      if (length < 1 || f.size() < length) return false;
      // Trusts the length byte only up to the field's room. A byte of 200 in a 21-byte field
      // yields 20 characters.
      const size_t n = std::min<size_t>(f[0], length - 1);
      return PutText(v, ForReading(std::string(reinterpret_cast<const char*>(f.data() + 1), n)),
                     length - 1);
    }
    case 48: case 49: {
      if (length < 1 || f.size() < length) return false;
      const auto* start = reinterpret_cast<const char*>(f.data());
      // Text stops at the first zero or at the field's length, whichever comes first.
      return PutText(v, ForReading(std::string(start, strnlen(start, length))), length - 1);
    }
    case 50: {
      if (length < 1 || f.size() < length) return false;
      // Units are read only from the field's own bytes. For example, a 9-byte field gives at most
      // 4 units.
      const std::u16string wide = WideOf(f.first(length), length / 2);
      return PutText(v, ForReading(win::WideToAnsi(wide)), length - 1);
    }
    default:
      return false;
  }
}

}  // namespace

bool RoundToInt64(double value, int64_t& result) {
  if (std::isnan(value)) return false;
  // Halves are fixed on the next line. For every other value the nearest whole number does not
  // depend on the tie rule.
  double whole = std::round(value);  // halves away from zero
  // An exact half is taken to the even neighbour through halving. 2.5 gives round(1.25) × 2 = 2,
  // and -3.5 gives round(-1.75) × 2 = -4.
  if (std::fabs(value - std::trunc(value)) == 0.5) whole = 2.0 * std::round(value / 2.0);
  // -2^63 is still an int64 and 2^63 is not. Infinities land outside this range as well.
  if (whole < -kTwoTo63 || whole >= kTwoTo63) return false;
  result = static_cast<int64_t>(whole);
  return true;
}

bool ConvertValueFromBde(uint8_t zeType, int32_t fieldLength, std::span<const uint8_t> bdeValue,
                         std::span<uint8_t> field) {
  // Only the low 7 bits select the conversion, so types differing only in the top bit convert
  // alike.
  return StoreFromBde(zeType & 0x7F, fieldLength, bdeValue, field);
}

bool ConvertValueToBde(uint8_t zeType, int32_t fieldLength, std::span<const uint8_t> field,
                       std::span<uint8_t> bdeValue) {
  return ReadToBde(zeType & 0x7F, fieldLength, field, bdeValue);
}

// The switches are read on every text conversion, so changing one affects the next conversion made
// on any thread.
bool KeepAnsiOnStore() { return gKeepAnsiOnStore.load(); }
bool KeepAnsiOnRead() { return gKeepAnsiOnRead.load(); }
void SetKeepAnsiOnStore(bool value) { gKeepAnsiOnStore.store(value); }
void SetKeepAnsiOnRead(bool value) { gKeepAnsiOnRead.store(value); }

}  // namespace ze
