// Whole numbers as the MS-DOS codes hold them: the number a text stands for, and a number written
// with leading zeros to a fixed count of digits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gralen {

// The whole number of a text: optional blanks, an optional sign, decimal digits, optional blanks.
// nullopt for anything else, including a number beyond 64 bits.
std::optional<int64_t> ParseWholeNumber(std::string_view text);
// The same with 0 for a text that is not a whole number.
int64_t WholeNumberOf(std::string_view text);

// number with at least `digits` digits, padded with leading zeros ("%3.3d": 7 -> "007"); a minus
// sign stays in front of the zeros (-7 -> "-007") and a longer number is not cut.
std::string ZeroPadded(int64_t number, int digits);

}  // namespace gralen
