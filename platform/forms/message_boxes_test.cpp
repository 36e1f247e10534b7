/*
 * Checks the box service through the headless face. Each test opens a TScopedHeadlessMessageBoxes,
 * which puts that face in force for its scope. The test then shows boxes and beeps through the
 * free functions MessageBox and MessageBeep and reads back what was recorded. Button sets are
 * checked against a table, scripted answers against the set they must belong to, and the
 * application's error box through the dataset model's handler, which
 * InstallApplicationExceptionHandler points at ShowException.
 */
#include "platform/forms/message_boxes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "platform/dataset/dataset.h"
#include "platform/forms/headless_message_boxes.h"
#include "platform/kernel/exception.h"

namespace forms {
namespace {

TEST(MessageBoxesTest, BoxesAndBeepsAreRecordedInOrderWithExactBytes) {
  TScopedHeadlessMessageBoxes boxes;
  // Windows-1252 bytes pass through untouched: "Concuído" with 0xED, eight trailing blanks.
  const std::string text = "Processo Concu\xED" "do!        ";
  MessageBeep(kBeepExclamation);
  EXPECT_EQ(MessageBox(text, "Gralen", TMsgBoxKind::mbkInformation), mrOk);
  MessageBeep(kBeepAsterisk);

  const auto events = boxes.Events();
  // Three events in call order: beep, box, beep. Beeps() keeps only the beep types, so it holds 48
  // (kBeepExclamation) then 64 (kBeepAsterisk).
  ASSERT_EQ(events.size(), 3u);
  EXPECT_TRUE(events[0].isBeep);
  EXPECT_EQ(events[0].beepType, 48u);
  EXPECT_FALSE(events[1].isBeep);
  // The recorded box must equal one built from the call's arguments field by field, so the high
  // byte and all eight trailing blanks must survive; the buttons come from MessageBox's default,
  // mbbOk.
  EXPECT_EQ(events[1].box, (TMsgBox{TMsgBoxKind::mbkInformation, TMsgBoxButtons::mbbOk, text,
                                    "Gralen"}));
  EXPECT_EQ(events[1].answer, mrOk);
  EXPECT_EQ(boxes.Beeps(), (std::vector<uint32_t>{48, 64}));
}

TEST(MessageBoxesTest, ScriptedAnswersAreGivenInOrderThenTheDefaultButton) {
  TScopedHeadlessMessageBoxes boxes;
  // The queued answers are taken one per box in order: q1 gets mrNo, q2 gets mrCancel, and none
  // are left afterwards.
  boxes.ScriptAnswers({mrNo, mrCancel});
  EXPECT_EQ(MessageBox("q1", "c", TMsgBoxKind::mbkConfirmation, TMsgBoxButtons::mbbYesNo), mrNo);
  EXPECT_EQ(MessageBox("q2", "c", TMsgBoxKind::mbkConfirmation, TMsgBoxButtons::mbbYesNoCancel),
            mrCancel);
  EXPECT_EQ(boxes.PendingAnswers(), 0);
  // Nothing scripted: the default button, never a wait.
  EXPECT_EQ(MessageBox("q3", "c", TMsgBoxKind::mbkConfirmation, TMsgBoxButtons::mbbYesNo), mrYes);
  // mbbOkCancel's first button is mrOk, so with nothing scripted q4 is answered OK.
  EXPECT_EQ(MessageBox("q4", "c", TMsgBoxKind::mbkWarning, TMsgBoxButtons::mbbOkCancel), mrOk);
}

TEST(MessageBoxesTest, AnAnswerThatIsNoButtonOfTheBoxIsAScriptError) {
  TScopedHeadlessMessageBoxes boxes;
  // mrYes is no button of mbbOk, so showing the box throws std::logic_error instead of returning
  // an answer no real box could give.
  boxes.ScriptAnswers({mrYes});
  EXPECT_THROW(MessageBox("t", "c", TMsgBoxKind::mbkError, TMsgBoxButtons::mbbOk),
               std::logic_error);
}

TEST(MessageBoxesTest, ButtonSets) {
  struct Case {
    TMsgBoxButtons buttons;
    TModalResult defaultButton;
    std::vector<TModalResult> members;
  };
  // Each row gives a set's default button and all its members. The loop asks IsButtonOf about
  // every result, including mrNone, which no set holds.
  const Case cases[] = {
      {TMsgBoxButtons::mbbOk, mrOk, {mrOk}},
      {TMsgBoxButtons::mbbOkCancel, mrOk, {mrOk, mrCancel}},
      {TMsgBoxButtons::mbbYesNo, mrYes, {mrYes, mrNo}},
      {TMsgBoxButtons::mbbYesNoCancel, mrYes, {mrYes, mrNo, mrCancel}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DefaultButton(c.buttons), c.defaultButton);
    for (TModalResult r : {mrNone, mrOk, mrCancel, mrYes, mrNo}) {
      const bool member = std::find(c.members.begin(), c.members.end(), r) != c.members.end();
      EXPECT_EQ(IsButtonOf(c.buttons, r), member) << static_cast<int>(c.buttons) << " " << r;
    }
  }
}

TEST(MessageBoxesTest, TheServiceIsPutBackWhenTheScopeEnds) {
  TScopedHeadlessMessageBoxes outer;
  {
    // The inner recorder is installed over the outer one and put back when its scope ends, so
    // outer sees only the box shown after the block.
    TScopedHeadlessMessageBoxes inner;
    MessageBox("inner", "c", TMsgBoxKind::mbkPlain);
    EXPECT_EQ(inner.Boxes().size(), 1u);
  }
  MessageBox("outer", "c", TMsgBoxKind::mbkPlain);
  ASSERT_EQ(outer.Boxes().size(), 1u);
  EXPECT_EQ(outer.Boxes()[0].text, "outer");
}

TEST(MessageBoxesTest, BoxesFromSeveralThreadsAreAllRecorded) {
  TScopedHeadlessMessageBoxes boxes;
  std::vector<std::thread> threads;
  // Four threads each show 50 boxes and 50 beeps with no locking of their own; 4 × 50 = 200 of
  // each must be recorded, none lost.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 50; ++i) {
        MessageBox("x", "c", TMsgBoxKind::mbkInformation);
        MessageBeep(0);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(boxes.Boxes().size(), 200u);
  EXPECT_EQ(boxes.Beeps().size(), 200u);
}

TEST(ApplicationExceptionTest, UncaughtExceptionsShowTheErrorBoxWithAFullStop) {
  TScopedHeadlessMessageBoxes boxes;
  SetApplicationTitle("Pradel");
  // The title is set before any box, and every error box below must carry it as its caption.
  InstallApplicationExceptionHandler();
  struct Case {
    std::string message;
    std::string shown;
  };
  // A full stop is added only when the last character sorts after '.'. 'd' and ']' do, so they get
  // one. '.', ' ' and '!' do not, so those messages are unchanged, and an empty message stays
  // empty.
  const Case cases[] = {
      {"Table not found", "Table not found."},
      {"Already ends.", "Already ends."},
      {"Ends in a bracket [$2C0E/11278]", "Ends in a bracket [$2C0E/11278]."},
      {"Ends in a blank ", "Ends in a blank "},  // a blank sorts before '.'
      {"Diret\xF3rio n\xE3o existe!", "Diret\xF3rio n\xE3o existe!"},  // '!' sorts before '.'
      {"", ""},
  };
  for (const Case& c : cases) {
    try {
      throw rtl::Exception(c.message);
    } catch (...) {
      // The handler is called inside the catch, so the current exception is the one just thrown.
      db::HandleApplicationException();
    }
  }
  // An abort ends an operation without a word.
  try {
    // An EAbort shows no box, so the number of recorded boxes must equal the number of cases.
    throw rtl::EAbort("quiet");
  } catch (...) {
    db::HandleApplicationException();
  }
  // Clears the handler this test installed.
  db::SetApplicationExceptionHandler(nullptr);

  const auto shown = boxes.Boxes();
  ASSERT_EQ(shown.size(), std::size(cases));
  for (size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i].text, cases[i].shown);
    EXPECT_EQ(shown[i].caption, "Pradel");
    EXPECT_EQ(shown[i].kind, TMsgBoxKind::mbkError);
    EXPECT_EQ(shown[i].buttons, TMsgBoxButtons::mbbOk);
  }
}

}  // namespace
}  // namespace forms
