/*
 * Converts date, time and date-time field values between their stored native form and TDateTime,
 * text, floats and variants. GetValue is the read path that every As* accessor builds on: it
 * fetches the raw bytes through GetData, builds a TTimeStamp by DataType and validates it.
 * SetAsDateTime is the write path that SetAsFloat, SetAsString and SetAsVariant reach, and it
 * stores through SetData.
 */
#include <cmath>
#include <cstring>

#include "platform/dataset/db_errors.h"
#include "platform/dataset/fields.h"
#include "platform/dataset/value_text.h"

namespace db {

TDateTimeField::TDateTimeField() : TField(ftDateTime, 0) {}
TDateTimeField::TDateTimeField(TFieldType type) : TField(type, 0) {}
TDateField::TDateField() : TDateTimeField(ftDate) {}
TTimeField::TTimeField() : TDateTimeField(ftTime) {}

int TDateTimeField::DataSize() const { return DataType() == ftDateTime ? 8 : 4; }

std::optional<TDateTime> TDateTimeField::GetValue() const {
  uint8_t raw[8] = {};
  if (!GetData(raw)) return std::nullopt;
  TTimeStamp stamp;
  switch (DataType()) {
    case ftDate: {
      std::memcpy(&stamp.date, raw, 4);
      break;
    }
    case ftTime: {
      // A pure time gets the fixed date kDateDelta so the stamp still has a date part to convert.
      stamp.date = kDateDelta;
      std::memcpy(&stamp.time, raw, 4);
      break;
    }
    default: {
      double ms;
      std::memcpy(&ms, raw, 8);
      // Rejects NaN, infinities, negatives and any day count above kMaxDayCount before the value
      // is cast to int32 day and millisecond counts.
      if (!std::isfinite(ms) || ms < 0 || ms >= (kMaxDayCount + 1.0) * kMSecsPerDay) {
        DatabaseErrorFmt(msg::kInvalidStoredValue, {FieldName()});
      }
      double day = std::floor(ms / kMSecsPerDay);
      stamp.date = static_cast<int32_t>(day);
      // Rounding can carry into the next day: with 86 400 000 ms a day, 172 799 999.6 gives day 1
      // and a remainder that rounds to 86 400 000, so the time becomes 0 and the date 2.
      stamp.time = static_cast<int32_t>(std::llround(ms - day * kMSecsPerDay));
      if (stamp.time >= kMSecsPerDay) {
        stamp.time -= kMSecsPerDay;
        ++stamp.date;
      }
      break;
    }
  }
  // A stored value outside the calendar is an error, never a silently wrong date.
  if (!ValidTimeStamp(stamp)) DatabaseErrorFmt(msg::kInvalidStoredValue, {FieldName()});
  return TimeStampToDateTime(stamp);
}

// A date field keeps only the stamp's day and a time field only its milliseconds; the other part
// is dropped.
void TDateTimeField::SetAsDateTime(TDateTime value) {
  TTimeStamp stamp;
  if (!DateTimeToTimeStamp(value, stamp))
    DatabaseErrorFmt(msg::kInvalidDateValue, {FloatToText(value), FieldName()});
  uint8_t raw[8] = {};
  switch (DataType()) {
    case ftDate:
      std::memcpy(raw, &stamp.date, 4);
      break;
    case ftTime:
      std::memcpy(raw, &stamp.time, 4);
      break;
    default: {
      double ms = static_cast<double>(stamp.date) * kMSecsPerDay + stamp.time;
      std::memcpy(raw, &ms, 8);
      break;
    }
  }
  SetData(raw);
}

std::string TDateTimeField::AsString() const {
  auto value = GetValue();
  if (!value) return "";
  switch (DataType()) {
    case ftDate:
      return DateToText(*value);
    case ftTime:
      return TimeToText(*value);
    default:
      return DateTimeToText(*value);
  }
}

void TDateTimeField::SetAsString(const std::string& value) {
  // Empty text, or text of only spaces and tabs, makes the value null instead of failing the
  // parse.
  if (value.find_first_not_of(" \t") == std::string::npos) {
    Clear();
    return;
  }
  TDateTime parsed;
  if (!TextToDateTime(value, parsed))
    DatabaseErrorFmt(msg::kInvalidDateValue, {value, FieldName()});
  SetAsDateTime(parsed);
}

double TDateTimeField::AsFloat() const { return GetValue().value_or(0); }
void TDateTimeField::SetAsFloat(double value) { SetAsDateTime(value); }
TDateTime TDateTimeField::AsDateTime() const { return GetValue().value_or(0); }

Variant TDateTimeField::AsVariant() const {
  auto value = GetValue();
  return value ? Variant::FromDateTime(*value) : Variant::Null();
}

void TDateTimeField::SetAsVariant(const Variant& value) {
  if (value.IsNull() || value.IsEmpty())
    Clear();
  else if (value.VarType() == varString)
    SetAsString(value.AsString());
  else
    SetAsDateTime(value.AsDateTime());
}

}  // namespace db
