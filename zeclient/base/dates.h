// Day numbers and times of day, the form in which date and time fields are stored.
//
// Day number: 0 is 1 January 1600; valid dates run from 1 January 1600 (0) to 31 December 3999
// (876581); -1 means no date. Time of day: seconds since midnight, 0..86399; -1 means no time.
// Two-digit years are placed by an epoch: the first year of a 100-year window.
#pragma once

#include <cstdint>

#include "platform/kernel/datetime.h"

namespace ze {

constexpr int32_t kNoDate = -1;
constexpr int32_t kNoTime = -1;
constexpr int32_t kMaxDayNumber = 876581;
constexpr int32_t kSecondsPerDay = 86400;

bool IsLeapYear(int32_t year);
// A year below 100 lands in the window that begins at epoch; other years are returned unchanged.
int32_t ResolveEpoch(int32_t year, int32_t epoch);
// 28..31, or 0 for a month outside 1..12 or a (resolved) year outside 1600..3999.
int32_t DaysInMonth(int32_t month, int32_t year, int32_t epoch);
bool ValidDate(int32_t day, int32_t month, int32_t year, int32_t epoch);

// -1 for an invalid date.
int32_t DMYToDayNumber(int32_t day, int32_t month, int32_t year, int32_t epoch);
// -1 and any number outside 0..876581 give 0, 0, 0.
void DayNumberToDMY(int32_t dayNumber, int32_t& day, int32_t& month, int32_t& year);
// -1 and any value outside 0..86399 give 0, 0, 0.
void SecondsToHMS(int32_t seconds, uint8_t& hours, uint8_t& minutes, uint8_t& secs);

// The date part as a day number; -1 for dates before 1600 or after 3999.
int32_t DateTimeToDayNumber(rtl::TDateTime value);
// Midnight of the day; -1 (or any number outside 0..876581) gives 0.
rtl::TDateTime DayNumberToDateTime(int32_t dayNumber);
// The time of day; -1 (or any value outside 0..86399) gives 0.
rtl::TDateTime SecondsToDateTime(int32_t seconds);

}  // namespace ze
