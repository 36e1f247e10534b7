/*
 * Converts between the text stored in dBASE records and numbers and dates. Field text is first
 * trimmed of blanks and control characters. Floats parse through an exact short path, with
 * from_chars for the rest, and are formatted rounded to a precision, then laid out with fixed
 * decimals. Dates map to day numbers where 1 January of year 1 is day 1 and 0 means no valid date.
 * Eight-digit text is read as year, month and day, and other forms take the current year's century
 * for short years.
 */
#include "dbf/field_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/kernel/exception.h"

namespace dbf {
namespace {

// Space and every byte below it count as padding.
bool IsBlankOrControl(unsigned char c) { return c <= ' '; }

// Days from 1 March of year 0 in the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years start in March, so January and February belong to the year before and a leap day falls
  // at the end of its year.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // For m = 3 this gives (0 + 2) / 5 = 0. For m = 1 it gives (153 * 10 + 2) / 5 = 306, so 1
  // January is day 306 of its March-based year.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe;
}

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// With this offset, DayNumber(1, 1, 1) = 1.
const int64_t kDayOneOffset = DaysFromCivil(1, 1, 1) - 1;

int PieceOrOne(std::string_view text, size_t from, size_t count) {
  // A missing, unreadable or zero piece gives 1, so an incomplete date falls on the first month or
  // the first day.
  if (from >= text.size()) return 1;
  const std::string_view piece = TrimFieldText(text.substr(from, count));
  std::optional<int64_t> value = ParseDbfInteger(piece);
  if (!value || *value == 0) return 1;
  return static_cast<int>(*value);  // two characters at most: always in int range
}

}  // namespace

std::string_view TrimFieldText(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlankOrControl(static_cast<unsigned char>(text[begin]))) ++begin;
  // Text fields are mostly padding: the blanks at the end go eight at a time.
  static constexpr char kBlanks[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  while (end - begin >= 8 && std::memcmp(text.data() + end - 8, kBlanks, 8) == 0) end -= 8;
  while (end > begin && IsBlankOrControl(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

namespace {

// Digits, with a decimal point between two of them at most, and no more digits than a double
// holds exactly: the number is then the integer of the digits divided by a power of ten, both
// exact, and one division rounds as a full conversion would.
bool ShortDecimal(std::string_view text, double& value) {
  // Powers up to 10^15 cover every decimal count the 15-digit limit allows.
  static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  int64_t digits = 0;
  int count = 0;
  int decimals = -1;  // digits after the point; -1 while there is none
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      // Fifteen digits stay below 10^15, under 2^53, so the integer converts to a double exactly.
      if (++count > 15) return false;
      digits = digits * 10 + (c - '0');
      if (decimals >= 0) ++decimals;
    } else if (c == '.' && decimals < 0 && i > 0 && i + 1 < text.size()) {
      decimals = 0;
    } else {
      return false;
    }
  }
  if (count == 0) return false;
  // For example, "12.34" gives 1234 / 100 = 12.34.
  value = static_cast<double>(digits) / kPowersOfTen[decimals < 0 ? 0 : decimals];
  if (negative) value = -value;
  return true;
}

}  // namespace

double DbfTextToFloat(std::string_view text) {
  std::string_view view = TrimFieldText(text);
  // from_chars does not take a leading plus, so it is dropped here. A lone sign then reads as 0.
  if (!view.empty() && view.front() == '+') view.remove_prefix(1);
  if (view.empty()) return 0;
  double value = 0;
  if (ShortDecimal(view, value)) return value;
  auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), value);
  // Text that is not wholly a finite number, such as "12abc" or the overflowing "1e999", reads as
  // 0.
  if (ec != std::errc() || end != view.data() + view.size() || !std::isfinite(value)) return 0;
  return value;
}

std::string FloatToDbfText(double value, int precision, int decimals) {
  if (!std::isfinite(value)) throw rtl::EConvertError("Invalid floating point value");
  // Decimals are held to 0..60, so the fixed-point output stays far inside the 400-byte buffer.
  if (decimals < 0) decimals = 0;
  if (decimals > 60) decimals = 60;
  // Digits beyond what a double carries, or beyond the field's precision, are noise: round to
  // the significant digits first, then lay the number out in fixed point.
  const int significant = precision < 1 ? 1 : (precision > 15 ? 15 : precision);
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.*e", significant - 1, value);
  const char* e = std::strchr(buffer, 'e');
  const int exponent = e != nullptr ? std::atoi(e + 1) : 0;
  std::string text;
  // Example: 3.14159 with precision 5 and decimals 2 gives "3.1416e+00". Since 2 <= 4 this branch
  // runs and prints "3.14". In contrast, 123456789 with precision 4 and decimals 2 gives
  // "1.235e+08". Since 2 > 3 - 8, the else branch builds "123500000.00".
  if (decimals <= significant - 1 - exponent) {
    // Rounding to the decimals drops digits beyond the significant ones anyway.
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, std::strtod(buffer, nullptr));
    text = buffer;
  } else {
    // More decimals than significant digits: lay the digits out and fill with zeros.
    std::string digits;
    for (const char* p = buffer; p != e && *p != '\0'; ++p) {
      if (*p >= '0' && *p <= '9') digits += *p;
    }
    if (buffer[0] == '-') text = "-";
    std::string whole;
    std::string fraction;
    if (exponent >= 0) {
      whole = digits.substr(0, std::min<size_t>(digits.size(), static_cast<size_t>(exponent) + 1));
      whole.resize(static_cast<size_t>(exponent) + 1, '0');
      if (digits.size() > whole.size()) fraction = digits.substr(whole.size());
    } else {
      whole = "0";
      // With a negative exponent the fraction starts with zeros: 1.23e-03 gives "00" + "123",
      // which reads as 0.00123.
      fraction = std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    }
    fraction.resize(static_cast<size_t>(decimals), '0');
    text += whole;
    if (decimals > 0) text += "." + fraction;
  }
  // A negative value that rounds to all zeros loses its sign: -0.001 with 2 decimals prints
  // "-0.00" and becomes "0.00".
  if (text == "-0" || text.rfind("-0.", 0) == 0) {
    bool allZero = text.find_first_not_of("-0.") == std::string::npos;
    if (allZero) text.erase(0, 1);
  }
  return text;
}

void CopyPadded(std::string_view text, char* area, size_t width) {
  size_t n = 0;
  // Copying stops at the width, at the end of the text or at a zero byte. The rest of the area is
  // filled with blanks.
  while (n < width && n < text.size() && text[n] != '\0') {
    area[n] = text[n];
    ++n;
  }
  if (n < width) std::memset(area + n, ' ', width - n);
}

std::optional<int64_t> ParseDbfInteger(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // Empty text or a lone plus gives no value.
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A partial parse such as "12a", or a number outside the int64 range, gives no value.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

int32_t DayNumber(int year, int month, int day) {
  // Years outside 1..9999, months outside 1..12 and days past the month's length give 0.
  if (year < 1 || year > 9999 || month < 1 || month > 12) return 0;
  if (day < 1 || day > DaysInMonth(year, month)) return 0;
  return static_cast<int32_t>(DaysFromCivil(year, month, day) - kDayOneOffset);
}

bool DecodeDayNumber(int32_t dayNumber, int& year, int& month, int& day) {
  if (dayNumber < 1 || dayNumber > DayNumber(9999, 12, 31)) return false;
  // Inverse of DaysFromCivil.
  int64_t z = dayNumber + kDayOneOffset;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the civil year after the March-based one.
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
  return true;
}

int32_t DbfTextToDayNumber(std::string_view trimmedText, int currentYear) {
  // The form dBASE writes: eight digits.
  if (trimmedText.size() == 8) {
    int value[8];
    int i = 0;
    for (; i < 8 && trimmedText[i] >= '0' && trimmedText[i] <= '9'; ++i) {
      value[i] = trimmedText[i] - '0';
    }
    if (i == 8) {
      const int month = value[4] * 10 + value[5];
      const int day = value[6] * 10 + value[7];
      // A zero month or day counts as 1, so "20240000" reads as 1 January 2024.
      return DayNumber(value[0] * 1000 + value[1] * 100 + value[2] * 10 + value[3],
                       month == 0 ? 1 : month, day == 0 ? 1 : day);
    }
  }
  // Any other form takes the first four characters, trimmed, as the year.
  const std::string_view yearText = TrimFieldText(trimmedText.substr(0, 4));
  int year = static_cast<int>(ParseDbfInteger(yearText).value_or(0));
  if (year < 0 || year > 9999) year = 0;
  // A one- or two-digit year takes the century of currentYear: "24" with 2026 gives 2024.
  if (year < 100 && (yearText.size() == 1 || yearText.size() == 2)) {
    year += currentYear / 100 * 100;
  }
  int month = PieceOrOne(trimmedText, 4, 2);
  int day = PieceOrOne(trimmedText, 6, 2);
  return DayNumber(year, month, day);
}

std::string DayNumberToDbfText(int32_t dayNumber) {
  int year = 0, month = 0, day = 0;
  // A day number outside 1..9999-12-31 is written as eight zeros.
  if (!DecodeDayNumber(dayNumber, year, month, day)) return "00000000";
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", year, month, day);
  return buffer;
}

void LocalToday(int& year, int& month, int& day) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills the caller's struct instead of a shared static one.
  localtime_r(&now, &local);
  year = local.tm_year + 1900;
  month = local.tm_mon + 1;
  day = local.tm_mday;
}

}  // namespace dbf
