/*
 * Tests TAccountLevels the way the chart pass uses it. Number bumps each account's level and then
 * builds its code from the level text. The tests cover valid and invalid levels, how the counters
 * restart, and the overflow and blank-level errors. Each error test records its boxes and beeps
 * through TScopedHeadlessMessageBoxes. Those tests check that the box text arrives ANSI-encoded,
 * that one asterisk beep goes with each box, and that EAccountCodeError carries no text of its
 * own.
 */
#include "dos_converter/account_codes.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/forms/headless_message_boxes.h"

namespace gralen {
namespace {

using forms::TMsgBox;
using forms::TMsgBoxButtons;
using forms::TMsgBoxKind;

// Numbers accounts of the given levels in order, as the chart pass does: bump, then build from
// the level as read.
std::vector<std::string> Number(TAccountLevels& levels, const std::vector<int>& accountLevels,
                                bool full = false) {
  std::vector<std::string> codes;
  for (int level : accountLevels) {
    levels.BumpAccountLevel(level);
    // The code starts as the level text, so levels outside 1 to 5 come back unchanged.
    std::string code = std::to_string(level);
    levels.BuildAccountCode(level, full, code);
    codes.push_back(code);
  }
  return codes;
}

TEST(AccountCodesTest, CodesAcrossTheFiveLevels) {
  TAccountLevels levels;
  EXPECT_EQ(Number(levels, {1, 2, 2, 3, 1, 2}),
            (std::vector<std::string>{"1", "102", "104", "10403", "2", "202"}));

  levels.Reset();
  // Without `full`, level 5 yields level 4's code, so the last two codes are the same.
  EXPECT_EQ(Number(levels, {1, 2, 3, 4, 5}),
            (std::vector<std::string>{"1", "102", "10203", "1020304", "1020304"}));
  std::string code = "5";
  levels.BuildAccountCode(5, true, code);
  // The full code appends counter 5, which is 5 after one bump, padded to 00005.
  EXPECT_EQ(code, "102030400005");

  // A deeper level restarts below itself only: a new level 3 clears levels 4 and 5.
  EXPECT_EQ(Number(levels, {5, 3, 4}, true),
            (std::vector<std::string>{"102030400010", "10206", "1020604"}));
  EXPECT_EQ(levels.Counter(1), 1);
  EXPECT_EQ(levels.Counter(5), 0);
}

TEST(AccountCodesTest, OtherLevelsKeepTheCodeAndTheCounters) {
  TAccountLevels levels;
  Number(levels, {1, 2});
  for (int level : {0, -1, 6, 7}) {
    levels.BumpAccountLevel(level);
    std::string code = "GR" + std::to_string(level);
    levels.BuildAccountCode(level, true, code);
    EXPECT_EQ(code, "GR" + std::to_string(level));
  }
  EXPECT_EQ(levels.Counter(1), 1);
  EXPECT_EQ(levels.Counter(2), 2);
}

TEST(AccountCodesTest, BlankLevelShowsItsBoxAndEndsTheRun) {
  for (const char* asRead : {"", "   "}) {
    // Headless boxes record what would have been shown and beeped instead of showing it.
    forms::TScopedHeadlessMessageBoxes boxes;
    TAccountLevels levels;
    std::string code = asRead;
    try {
      levels.BuildAccountCode(0, true, code);
      FAIL() << "a blank level must end the run";
    } catch (const EAccountCodeError& error) {
      // The text was already shown in the box, so the exception carries none.
      EXPECT_EQ(error.Message(), "");
    }
    EXPECT_EQ(boxes.Beeps(), (std::vector<uint32_t>{forms::kBeepAsterisk}));
    EXPECT_EQ(boxes.Boxes(),
              (std::vector<TMsgBox>{
                  {TMsgBoxKind::mbkError, TMsgBoxButtons::mbbOk,
                   "A Plano de Contas ORIGEM est\xE1 com o campo GRAU em branco !", "Error"}}));
  }
}

TEST(AccountCodesTest, ALevelOutgrowingItsDigitsShowsItsBoxAndEndsTheRun) {
  forms::TScopedHeadlessMessageBoxes boxes;
  TAccountLevels levels;
  // Level 2 counts in steps of 2: the 49th account is 98, the 50th would need three digits and
  // run into level 3's.
  std::vector<int> chart{1};
  chart.insert(chart.end(), 49, 2);
  // One level-1 account, then 49 level-2 accounts bring counter 2 to 49 * 2 = 98.
  EXPECT_EQ(Number(levels, chart).back(), "198");
  levels.BumpAccountLevel(2);
  std::string code = "2";
  // The 50th bump makes counter 2 equal 100, which is more than 99.
  EXPECT_THROW(levels.BuildAccountCode(2, false, code), EAccountCodeError);
  // A deeper account under the overflowing one fails just the same.
  levels.BumpAccountLevel(3);
  code = "3";
  // The level 3 code still reaches counter 2 first, so it shows the same box for level 2 again.
  EXPECT_THROW(levels.BuildAccountCode(3, false, code), EAccountCodeError);

  const auto shown = boxes.Boxes();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], (TMsgBox{TMsgBoxKind::mbkError, TMsgBoxButtons::mbbOk,
                               "O Plano de Contas ORIGEM tem contas demais no GRAU 2: o c\xF3"
                               "digo da conta n\xE3o as comporta !",
                               "Error"}));
  EXPECT_EQ(boxes.Beeps(), (std::vector<uint32_t>{forms::kBeepAsterisk, forms::kBeepAsterisk}));
}

TEST(AccountCodesTest, TheFifthLevelCountsOnlyInTheFullCode) {
  forms::TScopedHeadlessMessageBoxes boxes;
  TAccountLevels levels;
  Number(levels, {1, 2, 3, 4});
  // Counter 5 starts at 0, and 19999 bumps of 5 bring it to 99995, the largest multiple of 5 that
  // fits five digits.
  for (int i = 0; i < 19999; ++i) levels.BumpAccountLevel(5);
  std::string code = "5";
  levels.BuildAccountCode(5, true, code);
  EXPECT_EQ(code, "102030499995");
  levels.BumpAccountLevel(5);  // 100000: six digits
  code = "5";
  levels.BuildAccountCode(5, false, code);
  // Without `full`, counter 5 is not part of the code, so its overflow goes unnoticed.
  EXPECT_EQ(code, "1020304");
  code = "5";
  EXPECT_THROW(levels.BuildAccountCode(5, true, code), EAccountCodeError);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_NE(boxes.Boxes()[0].text.find("GRAU 5"), std::string::npos);
}

TEST(AccountCodesTest, TheFirstLevelHasNoLimit) {
  TAccountLevels levels;
  std::vector<int> chart(123, 1);
  chart.push_back(2);
  const auto codes = Number(levels, chart);
  // The tenth level-1 account has counter 10 and no padding.
  EXPECT_EQ(codes[9], "10");
  // After 123 level-1 accounts, a level-2 account gives 123 followed by 02.
  EXPECT_EQ(codes.back(), "12302");
}

}  // namespace
}  // namespace gralen
