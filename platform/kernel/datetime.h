// TDateTime: days since 30 December 1899 as a double, the fraction the time of day.
#pragma once

#include <cstdint>

namespace rtl {

using TDateTime = double;

bool TryEncodeDate(int year, int month, int day, TDateTime& result);
TDateTime EncodeDate(int year, int month, int day);              // EConvertError when invalid
TDateTime EncodeTime(int hour, int minute, int second, int ms);  // EConvertError when invalid
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& ms);
bool IsLeapYear(int year);
int DaysInAMonth(int year, int month);
TDateTime Now();
TDateTime Date();

}  // namespace rtl
