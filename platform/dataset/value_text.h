// The fixed conversions of the dataset model between values, their native field forms and text:
// "." decimal separator, dates "dd/mm/yyyy", times "hh:nn:ss" (see variant.h). Independent of the
// process locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dataset/variant.h"

namespace db {

constexpr int32_t kDateDelta = 693594;     // day count of 30 December 1899 (TDateTime 0)
constexpr int32_t kMaxDayCount = 3652059;  // 31 December 9999
constexpr int32_t kMSecsPerDay = 86400000;

// Day counts: 1 January of year 1 is day 1 (proleptic Gregorian calendar).
int32_t DateToDayCount(int year, int month, int day);  // no range check
void DayCountToDate(int32_t dayCount, int& year, int& month, int& day);
bool ValidDate(int year, int month, int day);

// A date-time split into its day count and milliseconds of the day. False when the value lies
// outside 1 January 1 .. 31 December 9999 or is not a number.
struct TTimeStamp {
  int32_t date = 0;
  int32_t time = 0;
};
bool DateTimeToTimeStamp(TDateTime value, TTimeStamp& result);
bool ValidTimeStamp(const TTimeStamp& value);
TDateTime TimeStampToDateTime(const TTimeStamp& value);

// Rounds half to even, as the conversions of values do; false when the result leaves int64 or
// the value is not a number.
bool RoundHalfEvenToInt64(double value, int64_t& result);

// Text forms.
std::string IntToText(int64_t value);
bool TextToInt64(std::string_view text, int64_t& value);  // decimal, blanks around allowed
std::string FloatToText(double value);  // 15 significant digits, exponent as "E-7"
bool TextToFloat(std::string_view text, double& value);
std::string CurrencyToText(Currency value);
bool TextToCurrency(std::string_view text, Currency& value);
// Date only when the time is midnight, time only when the date is 30/12/1899, else both.
std::string DateTimeToText(TDateTime value);
std::string DateToText(TDateTime value);  // "dd/mm/yyyy"
std::string TimeToText(TDateTime value);  // "hh:nn:ss"
// "dd/mm/yyyy", "hh:nn[:ss[.zzz]]" or both separated by blanks.
bool TextToDateTime(std::string_view text, TDateTime& value);

}  // namespace db
