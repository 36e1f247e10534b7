// FormatFloat: picture formats such as "0.00", "#,##0.00" and "0.00;(0.00);'zero'".
#include <string>
#include <vector>

#include "platform/kernel/float_text.h"
#include "platform/kernel/text.h"

namespace rtl {
namespace {

// Splits at ";" outside quotes: positive, negative and zero sections.
std::vector<std::string_view> Sections(std::string_view format) {
  std::vector<std::string_view> sections;
  size_t start = 0;
  char quote = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';' && sections.size() < 2) {
      sections.push_back(format.substr(start, i - start));
      start = i + 1;
    }
  }
  sections.push_back(format.substr(start));
  return sections;
}

struct Picture {
  int intPlaces = 0;    // "0" and "#" before the point
  int minInt = 0;       // digits forced by the first "0" before the point
  int minFraction = 0;  // up to the last "0" after the point
  int maxFraction = 0;  // "0" and "#" after the point
  bool thousands = false;
};

Picture Scan(std::string_view section) {
  Picture p;
  bool afterPoint = false;
  int firstZero = -1;
  char quote = 0;
  for (char c : section) {
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '.') {
      afterPoint = true;
    } else if (c == ',' && !afterPoint) {
      p.thousands = true;
    } else if (c == '0' || c == '#') {
      if (afterPoint) {
        ++p.maxFraction;
        if (c == '0') p.minFraction = p.maxFraction;
      } else {
        if (c == '0' && firstZero < 0) firstZero = p.intPlaces;
        ++p.intPlaces;
      }
    }
  }
  if (firstZero >= 0) p.minInt = p.intPlaces - firstZero;
  return p;
}

std::string Render(std::string_view section, double magnitude, bool minus) {
  Picture p = Scan(section);
  std::string fixed = float_text::FixedText(magnitude, p.maxFraction, false);
  if (fixed == "NAN" || fixed == "INF") return fixed;
  size_t point = fixed.find('.');
  std::string integer = fixed.substr(0, point);
  std::string fraction = point == std::string::npos ? "" : fixed.substr(point + 1);
  if (integer == "0") integer.clear();
  if (static_cast<int>(integer.size()) < p.minInt) {
    integer.insert(0, p.minInt - integer.size(), '0');
  }
  while (static_cast<int>(fraction.size()) > p.minFraction && fraction.back() == '0') {
    fraction.pop_back();
  }
  const int digits = static_cast<int>(integer.size());
  std::string out = minus ? "-" : "";
  auto emitInteger = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      out += integer[i];
      if (p.thousands && i < digits - 1 && (digits - 1 - i) % 3 == 0) out += ',';
    }
  };
  int intSeen = 0, fracSeen = 0;
  bool afterPoint = false;
  char quote = 0;
  for (char c : section) {
    if (quote) {
      if (c == quote) {
        quote = 0;
      } else {
        out += c;
      }
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '.' && !afterPoint) {
      afterPoint = true;
      if (p.intPlaces == 0) emitInteger(0, digits);  // ".00" still shows the whole part
      if (!fraction.empty()) out += '.';
    } else if (c == ',') {
      // the separators come from the digits themselves
    } else if ((c == '0' || c == '#') && !afterPoint) {
      // Digits beyond the places go with the first one; the others line up from the right.
      int index = digits - p.intPlaces + intSeen;
      if (intSeen == 0) {
        emitInteger(0, index + 1 > 0 ? index + 1 : 0);
      } else if (index >= 0) {
        emitInteger(index, index + 1);
      }
      ++intSeen;
    } else if (c == '0' || c == '#') {
      if (fracSeen < static_cast<int>(fraction.size())) out += fraction[fracSeen];
      ++fracSeen;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string FormatFloat(std::string_view format, double v) {
  if (format.empty()) return FloatToStr(v);
  std::vector<std::string_view> sections = Sections(format);
  double magnitude = v < 0 ? -v : v;
  // A value that shows as zero in the first section takes the zero section.
  Picture first = Scan(sections[0]);
  std::string shown = float_text::FixedText(magnitude, first.maxFraction, false);
  bool zero = shown.find_first_not_of("0.") == std::string::npos;
  if (zero && sections.size() >= 3 && !sections[2].empty()) {
    return Render(sections[2], magnitude, false);
  }
  if (v < 0 && !zero) {
    if (sections.size() >= 2 && !sections[1].empty()) return Render(sections[1], magnitude, false);
    return Render(sections[0], magnitude, true);
  }
  return Render(sections[0], magnitude, false);
}

}  // namespace rtl
