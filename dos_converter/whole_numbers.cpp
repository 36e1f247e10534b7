/*
 * Strictly parses blank-padded signed decimals into 64 bits, with a wrapper that defaults to 0,
 * and writes zero-padded numbers through the platform's printf-style Format.
 */
#include "dos_converter/whole_numbers.h"

#include <limits>

#include "platform/kernel/format.h"

namespace gralen {

std::optional<int64_t> ParseWholeNumber(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(' ') - first + 1);
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Gathered as a negative number, whose range reaches one further than the positive one.
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // This stops before value * 10 - digit could pass kMin. Dividing a negative number truncates
    // toward zero, which rounds up, so the bound is exact.
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  // The digits 9223372036854775808 without a minus sign fit only as kMin, which has no positive
  // counterpart.
  if (value == kMin) return std::nullopt;
  return -value;
}

int64_t WholeNumberOf(std::string_view text) { return ParseWholeNumber(text).value_or(0); }

std::string ZeroPadded(int64_t number, int digits) {
  return rtl::Format("%*.*d", {digits, digits, static_cast<long long>(number)});
}

}  // namespace gralen
