// Conversions between the text a dBASE field stores and the values the dataset works with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dbf {

// The field text without blanks and control characters at either end (a view into the text).
std::string_view TrimFieldText(std::string_view text);

// A number of a numeric field: "." is the decimal point whatever the locale; a text that does not
// convert as a whole gives 0.
double DbfTextToFloat(std::string_view text);

// Fixed-point text with `decimals` decimals and at most `precision` significant digits, "." as
// the decimal point. Non-finite numbers have no dBASE text: they raise EConvertError.
std::string FloatToDbfText(double value, int precision, int decimals);

// Copies text into area up to its terminating zero or width bytes, blanks filling the rest.
void CopyPadded(std::string_view text, char* area, size_t width);

// The integer of a text, or nullopt when it is not one (an optional sign, then digits only).
std::optional<int64_t> ParseDbfInteger(std::string_view text);

// Day numbers count days so that 1 January of year 1 is day 1.
// 0 when the date cannot be formed (year outside 1..9999, month or day out of range).
int32_t DayNumber(int year, int month, int day);
bool DecodeDayNumber(int32_t dayNumber, int& year, int& month, int& day);

// The date of a trimmed date field text "yyyymmdd": a missing, unreadable or zero month or day
// is 1; a year of one or two characters gains the current century. 0 when no date results.
int32_t DbfTextToDayNumber(std::string_view trimmedText, int currentYear);

// "yyyymmdd" of a day number; "00000000" for a day number that is no date.
std::string DayNumberToDbfText(int32_t dayNumber);

// Today's local date.
void LocalToday(int& year, int& month, int& day);

}  // namespace dbf
