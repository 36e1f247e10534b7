// MS-DOS values from outside through every value rule and key definition: any text must give a
// value or the rule's own error, never a crash. The first byte picks the rule and the level
// counters' state; the rest is the value.
#include <cstdint>
#include <string>

#include "dos_converter/account_codes.h"
#include "dos_converter/conversion_rules.h"
#include "dos_converter/whole_numbers.h"
#include "platform/dataset/db_errors.h"
#include "platform/forms/message_boxes.h"

namespace {

// Answers every box at once and keeps nothing.
class TQuietBoxes : public forms::TMessageBoxService {
 public:
  forms::TModalResult ShowBox(const forms::TMsgBox& box) override {
    return forms::DefaultButton(box.buttons);
  }
  void Beep(uint32_t) override {}
};

constexpr const char* kRules[] = {
    "99",     "999",     "9999",      "99999",    "999999",    "Zero",    "CCBEM",
    "CODORD", "CODORDA", "INCREMENT", "INC3",     "INC6",      "INC5",    "LUCRO",
    "MICRO",  "DATEX",   "PROCE",     "PARDEPRE", "TIPOCONTA", "BOOLEAN", ""};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TQuietBoxes* quiet = [] {
    auto* boxes = new TQuietBoxes;
    forms::SetMessageBoxService(boxes);
    return boxes;
  }();
  (void)quiet;
  if (size == 0) return 0;
  const uint8_t pick = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const char* rule = kRules[pick % std::size(kRules)];

  gralen::TAccountLevels levels;
  for (int bump = 0; bump < pick / 32; ++bump) levels.BumpAccountLevel(1 + bump % 5);
  try {
    const db::Variant made =
        gralen::ApplyConversionRule(rule, db::Variant(text), db::Variant(text), pick / 8.0, levels);
    (void)made;
  } catch (const gralen::EAccountCodeError&) {
  }
  if (const auto number = gralen::ParseWholeNumber(text)) {
    // Padding never changes the number a code stands for.
    if (gralen::ParseWholeNumber(gralen::ZeroPadded(*number, 6)) != number) __builtin_trap();
  }
  return 0;
}
