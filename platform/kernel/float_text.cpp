/*
 * Turns doubles into decimal text in fixed, exponent and general notation. ToDecimal prints the
 * magnitude with 18 significant digits and stores it as a digit string plus an exponent. RoundAt
 * then rounds those decimal digits on the magnitude, and each *Text function lays out the rounded
 * digits. NaN and infinity skip rounding and come back as the words from SpecialText.
 */
#include "platform/kernel/float_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace rtl::float_text {
namespace {

// Trailing zeros add nothing in 0.digits form. When no digits are left the value is zero, so the
// exponent and sign are reset and zero keeps a single form.
void StripTrailingZeros(Decimal& d) {
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  if (d.digits.empty()) {
    d.exponent = 0;
    d.negative = false;
  }
}

// Keeps the first `keep` digits, rounding on the next one.
void RoundAt(Decimal& d, int keep) {
  if (d.digits.empty() || keep >= static_cast<int>(d.digits.size())) return;
  // A negative keep puts the first kept place left of every digit, so the value rounds to zero;
  // keep 0 can still round up, e.g. 0.006 to two places (digits "6", exponent -2) becomes digits
  // "1", exponent -1, which is 0.01.
  if (keep < 0) {
    d.digits.clear();
    StripTrailingZeros(d);
    return;
  }
  // Only the first dropped digit decides, so ties go up on the magnitude, which is away from zero.
  bool up = d.digits[keep] >= '5';
  d.digits.resize(keep);
  if (up) {
    int i = keep - 1;
    while (i >= 0 && d.digits[i] == '9') d.digits[i--] = '0';
    if (i >= 0) {
      ++d.digits[i];
    } else {
      d.digits.insert(d.digits.begin(), '1');
      ++d.exponent;
    }
  }
  StripTrailingZeros(d);
}

// Puts a comma before each group of three digits counted from the right: "1234567" becomes
// "1,234,567".
std::string WithThousands(const std::string& integer) {
  std::string out;
  int n = static_cast<int>(integer.size());
  for (int i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out += ',';
    out += integer[i];
  }
  return out;
}

}  // namespace

Decimal ToDecimal(double value) {
  Decimal d;
  if (std::isnan(value)) {
    d.nan = true;
    return d;
  }
  // The sign is read before the special cases so that negative infinity keeps it; zero resets it
  // below, so -0.0 prints without a minus.
  d.negative = std::signbit(value);
  if (std::isinf(value)) {
    d.infinite = true;
    return d;
  }
  if (value == 0) {
    d.negative = false;
    return d;
  }
  char buf[64];
  // "%.17e" gives 18 significant digits: one before the point and 17 after.
  std::snprintf(buf, sizeof buf, "%.17e", std::fabs(value));
  // buf: "d.ddddddddddddddddde+xx"
  d.digits += buf[0];
  const char* p = buf + 2;
  while (*p >= '0' && *p <= '9') d.digits += *p++;
  // One is added because %e keeps one digit before the point while Decimal keeps them all after
  // it: 1.5e+02 becomes digits "15" with exponent 3.
  if (*p == 'e') d.exponent = std::atoi(p + 1) + 1;
  StripTrailingZeros(d);
  return d;
}

// Fraction places count from the point, which sits exponent digits in: 12.345 (exponent 2) to one
// place keeps 3 digits, giving 12.3.
void RoundToFraction(Decimal& d, int fractionDigits) { RoundAt(d, d.exponent + fractionDigits); }

void RoundToSignificant(Decimal& d, int significantDigits) { RoundAt(d, significantDigits); }

std::string SpecialText(const Decimal& d) {
  if (d.nan) return "NAN";
  if (d.infinite) return d.negative ? "-INF" : "INF";
  return {};
}

std::string FixedText(double value, int decimals, bool thousands) {
  Decimal d = ToDecimal(value);
  if (std::string special = SpecialText(d); !special.empty()) return special;
  RoundToFraction(d, decimals);
  // Positions outside the stored digits read as '0'. This covers the leading zeros of values below
  // 1 and the padding after the last digit.
  auto digitAt = [&](int i) {
    return i >= 0 && i < static_cast<int>(d.digits.size()) ? d.digits[i] : '0';
  };
  std::string integer;
  // An exponent of zero or less leaves the integer part empty, which becomes "0".
  for (int i = 0; i < d.exponent; ++i) integer += digitAt(i);
  if (integer.empty()) integer = "0";
  std::string out = d.negative ? "-" : "";
  out += thousands ? WithThousands(integer) : integer;
  if (decimals > 0) {
    out += '.';
    // For 0.05 (digits "5", exponent -1) with two decimals, positions -1 and 0 give "0" and "5",
    // so the output is "0.05".
    for (int i = 0; i < decimals; ++i) out += digitAt(d.exponent + i);
  }
  return out;
}

std::string ExponentText(double value, int precision, int expDigits) {
  Decimal d = ToDecimal(value);
  if (std::string special = SpecialText(d); !special.empty()) return special;
  if (precision < 1) precision = 1;
  RoundToSignificant(d, precision);
  std::string mantissa = d.digits;
  // Pads with zeros so the mantissa always has exactly precision digits.
  mantissa.resize(precision, '0');
  std::string out = d.negative ? "-" : "";
  out += mantissa[0];
  if (precision > 1) out += "." + mantissa.substr(1);
  // Zero has no digits and gets exponent 0, giving "0.00E+000" at precision 3.
  int exponent = d.digits.empty() ? 0 : d.exponent - 1;
  std::string e = std::to_string(std::abs(exponent));
  if (static_cast<int>(e.size()) < expDigits) e.insert(0, expDigits - e.size(), '0');
  out += exponent < 0 ? "E-" : "E+";
  return out + e;
}

std::string GeneralText(double value, int precision) {
  Decimal d = ToDecimal(value);
  if (std::string special = SpecialText(d); !special.empty()) return special;
  // A precision outside 1..18 falls back to 15.
  if (precision < 1 || precision > 18) precision = 15;
  RoundToSignificant(d, precision);
  if (d.digits.empty()) return "0";
  std::string out = d.negative ? "-" : "";
  int n = static_cast<int>(d.digits.size());
  // Scientific form is used when the integer part would need more than precision places or the
  // value is below 0.001: 123456 at precision 3 rounds to digits "123" with exponent 6 and prints
  // "1.23E5".
  if (d.exponent > precision || d.exponent < -3) {
    out += d.digits[0];
    if (n > 1) out += "." + d.digits.substr(1);
    out += "E" + std::to_string(d.exponent - 1);
    return out;
  }
  if (d.exponent <= 0) {
    // 0.00123 is digits "123" with exponent -2, which gives "0." + "00" + "123".
    out += "0." + std::string(-d.exponent, '0') + d.digits;
    return out;
  }
  // Whole numbers longer than their digits are padded with zeros: digits "12" with exponent 4
  // print as "1200".
  for (int i = 0; i < d.exponent; ++i) out += i < n ? d.digits[i] : '0';
  if (n > d.exponent) out += "." + d.digits.substr(d.exponent);
  return out;
}

}  // namespace rtl::float_text
