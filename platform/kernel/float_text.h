// Decimal text of floating-point values, shared by Format, FloatToStr and FormatFloat. The value is
// first written with 18 significant digits (the run-time library's working precision) and then
// rounded on those decimal digits, half away from zero, so 0.125 to two places gives 0.13.
#pragma once

#include <string>

namespace rtl::float_text {

// value = 0.<digits> x 10^exponent; zero has no digits.
struct Decimal {
  bool negative = false;
  std::string digits;
  int exponent = 0;
  bool nan = false;
  bool infinite = false;
};

Decimal ToDecimal(double value);
void RoundToFraction(Decimal& d, int fractionDigits);
void RoundToSignificant(Decimal& d, int significantDigits);

// "NAN", "INF" or "-INF" when the value is one of those, else empty.
std::string SpecialText(const Decimal& d);

// Fixed notation with exactly `decimals` places, optionally with "," between thousands.
std::string FixedText(double value, int decimals, bool thousands);
// "-d.dddE+xxx": `precision` significant digits, exponent with sign and at least `expDigits`.
std::string ExponentText(double value, int precision, int expDigits);
// The shortest of fixed and scientific notation with at most `precision` significant digits.
std::string GeneralText(double value, int precision);

}  // namespace rtl::float_text
