#include "dos_converter/message_routines.h"

#include <gtest/gtest.h>

#include "platform/forms/headless_message_boxes.h"

namespace gralen {
namespace {

using forms::TMsgBox;
using forms::TMsgBoxButtons;
using forms::TMsgBoxKind;

TEST(MessageRoutinesTest, EachRoutineBeepsThenShowsItsBox) {
  forms::TScopedHeadlessMessageBoxes boxes;
  // Windows-1252 bytes reach the box as they are: "Não" with 0xE3.
  const std::string warning = "O Servidor N\xE3o Foi encontrado ! ";
  ShowWarning(warning);
  ShowError("Servidor N\xE3o Foi encontrado ! ");
  EXPECT_TRUE(AskConfirmation("Continuar?"));

  const auto events = boxes.Events();
  ASSERT_EQ(events.size(), 6u);
  EXPECT_TRUE(events[0].isBeep);
  EXPECT_EQ(events[0].beepType, forms::kBeepExclamation);
  EXPECT_EQ(events[1].box,
            (TMsgBox{TMsgBoxKind::mbkInformation, TMsgBoxButtons::mbbOk, warning, "Information"}));
  EXPECT_TRUE(events[2].isBeep);
  EXPECT_EQ(events[2].beepType, forms::kBeepAsterisk);
  EXPECT_EQ(events[3].box, (TMsgBox{TMsgBoxKind::mbkError, TMsgBoxButtons::mbbOk,
                                    "Servidor N\xE3o Foi encontrado ! ", "Error"}));
  EXPECT_TRUE(events[4].isBeep);
  EXPECT_EQ(events[4].beepType, forms::kBeepQuestion);
  EXPECT_EQ(events[5].box, (TMsgBox{TMsgBoxKind::mbkConfirmation, TMsgBoxButtons::mbbYesNo,
                                    "Continuar?", "Confirm"}));
}

TEST(MessageRoutinesTest, OnlyYesConfirms) {
  forms::TScopedHeadlessMessageBoxes boxes;
  boxes.ScriptAnswers({forms::mrNo, forms::mrYes});
  EXPECT_FALSE(AskConfirmation("q"));
  EXPECT_TRUE(AskConfirmation("q"));
}

}  // namespace
}  // namespace gralen
