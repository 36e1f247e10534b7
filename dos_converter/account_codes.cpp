/*
 * Builds the code of each account from five level counters. Each call can stop the run by showing
 * an error box and throwing EAccountCodeError when the resulting code would be blank or a counter
 * would overflow its digits.
 */
#include "dos_converter/account_codes.h"

#include "dos_converter/message_routines.h"
#include "dos_converter/text_routines.h"
#include "dos_converter/whole_numbers.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/format.h"

namespace gralen {
namespace {

// Digits of each level's part of a code; 0: as many as it takes.
constexpr int kLevelDigits[TAccountLevels::kLevelCount] = {0, 2, 2, 2, 5};

constexpr char kBlankLevelText[] = "A Plano de Contas ORIGEM está com o campo GRAU em branco !";
constexpr char kOverflowText[] =
    "O Plano de Contas ORIGEM tem contas demais no GRAU %d: o código da conta não as comporta !";

// 10^digits - 1: 2 digits give 99, 5 give 99999.
int64_t LargestFitting(int digits) {
  int64_t largest = 1;
  for (int i = 0; i < digits; ++i) largest *= 10;
  return largest - 1;
}

[[noreturn]] void StopRun(const std::string& utf8Text) {
  // The text is converted from UTF-8 to the ANSI code page before it is shown, so accented letters
  // reach the box as single bytes.
  ShowError(win::Utf8ToAnsi(utf8Text));
  throw EAccountCodeError();
}

}  // namespace

void TAccountLevels::BumpAccountLevel(int64_t level) {
  if (level < 1 || level > kLevelCount) return;
  const size_t n = static_cast<size_t>(level - 1);
  // The counter grows by the level, not by 1: level 2 counts 2, 4, 6 and so on.
  counters_[n] += level;
  for (size_t below = n + 1; below < counters_.size(); ++below) counters_[below] = 0;
}

void TAccountLevels::BuildAccountCode(int64_t level, bool full, std::string& code) const {
  if (level >= 1 && level <= kLevelCount) {
    const int parts = (level == kLevelCount && !full) ? kLevelCount - 1 : static_cast<int>(level);
    std::string built;
    for (int i = 0; i < parts; ++i) {
      const int digits = kLevelDigits[i];
      // Levels with 0 digits, that is level 1, are never checked. The other levels are checked
      // before their digits are appended.
      if (digits > 0 && counters_[static_cast<size_t>(i)] > LargestFitting(digits)) {
        StopRun(rtl::Format(kOverflowText, {i + 1}));
      }
      built += digits > 0 ? ZeroPadded(counters_[static_cast<size_t>(i)], digits)
                          : std::to_string(counters_[static_cast<size_t>(i)]);
    }
    // code is replaced only for levels 1 to 5.
    code = built;
  }
  // The blank check also covers an invalid level, where code still holds the level as it was read.
  if (IsBlank(code)) StopRun(kBlankLevelText);
}

}  // namespace gralen
