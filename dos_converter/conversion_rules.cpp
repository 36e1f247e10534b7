#include "dos_converter/conversion_rules.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "dos_converter/whole_numbers.h"
#include "platform/kernel/text.h"

namespace gralen {
namespace {

// The text of a value, Null read as an empty text.
std::string TextOrEmpty(const db::Variant& value) {
  return value.IsNull() ? std::string() : value.AsString();
}

int64_t NumberOf(const db::Variant& value) { return WholeNumberOf(TextOrEmpty(value)); }

db::Variant IntegerVariant(int64_t number) {
  if (number >= INT32_MIN && number <= INT32_MAX) return db::Variant(static_cast<int32_t>(number));
  return db::Variant(number);
}

bool Is(const db::Variant& value, const char* text) { return value == db::Variant(text); }

// Digits of the padding rules, 0 for a name that is none of them.
int PaddedDigits(std::string_view rule) {
  struct Padding {
    std::string_view rule;
    int digits;
  };
  static constexpr Padding kPaddings[] = {
      {"99", 2},     {"999", 3},  {"9999", 4}, {"99999", 5},
      {"999999", 6}, {"INC3", 3}, {"INC6", 6}, {"INC5", 5},
  };
  for (const Padding& p : kPaddings) {
    if (p.rule == rule) return p.digits;
  }
  return 0;
}

db::Variant AccountCode(const db::Variant& value, const db::Variant& secondValue, bool full,
                        const TAccountLevels& levels) {
  std::string code = value.AsString();  // strict: a Null level cannot be read
  levels.BuildAccountCode(WholeNumberOf(code), full, code);
  const int64_t second = NumberOf(secondValue);
  if (second >= 1 && second <= 3) code.resize(1);
  return db::Variant(code);
}

db::Variant Lucro(const db::Variant& value) {
  static constexpr std::pair<const char*, const char*> kRegimes[] = {
      {"M", "02"}, {"P", "03"}, {"E", "07"}, {"R", "06"}};
  for (const auto& [letter, code] : kRegimes) {
    if (Is(value, letter)) return db::Variant(code);
  }
  return value;
}

// "mmyy" to "mmyyyy" for the years the MS-DOS editions wrote with two digits around 2000.
db::Variant Datex(const db::Variant& value) {
  static constexpr std::pair<std::string_view, std::string_view> kYears[] = {
      {"96", "1996"}, {"97", "1997"}, {"98", "1998"}, {"99", "1999"},
      {"00", "2000"}, {"01", "2001"}, {"02", "2002"}};
  // A blank date field reads as Null: there is no year to widen, and the field stays blank.
  if (value.IsNull()) return value;
  const std::string text = value.AsString();
  const std::string_view year = std::string_view(text).substr(std::min<size_t>(2, text.size()), 2);
  for (const auto& [shortYear, longYear] : kYears) {
    if (year == shortYear) return db::Variant(text.substr(0, 2) + std::string(longYear));
  }
  return value;
}

// Which share of depreciation an account takes: its name carries " C ", " I " or " S " as a word.
db::Variant ParDepre(const db::Variant& value, double number) {
  int32_t result = 0;
  if (number > 0.0) {
    const std::string text = rtl::UpperCase(TextOrEmpty(value) + " ");
    if (text.find(" C ") != std::string::npos) result = 1;
    if (text.find(" I ") != std::string::npos) result = 2;
    if (text.find(" S ") != std::string::npos) result = 3;
  }
  return db::Variant(result);
}

}  // namespace

db::Variant ApplyConversionRule(std::string_view rule, const db::Variant& value,
                                const db::Variant& secondValue, double number,
                                const TAccountLevels& levels) {
  if (const int digits = PaddedDigits(rule); digits > 0)
    return db::Variant(ZeroPadded(NumberOf(value), digits));
  if (rule == "Zero") return db::Variant(int32_t{0});
  if (rule == "CCBEM") return db::Variant("001");
  if (rule == "CODORD") return AccountCode(value, secondValue, true, levels);
  if (rule == "CODORDA") return AccountCode(value, secondValue, false, levels);
  if (rule == "INCREMENT") return IntegerVariant(NumberOf(value));
  if (rule == "LUCRO") return Lucro(value);
  if (rule == "MICRO") return db::Variant(Is(value, "S") ? "01" : "03");
  if (rule == "DATEX") return Datex(value);
  if (rule == "PROCE") return db::Variant(Is(value, "MATRIZ"));
  if (rule == "PARDEPRE") return ParDepre(value, number);
  if (rule == "TIPOCONTA") return db::Variant(int32_t{3});
  if (rule == "BOOLEAN") return db::Variant(Is(value, "S"));
  return value;
}

}  // namespace gralen
