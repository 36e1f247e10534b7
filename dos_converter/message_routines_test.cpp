/*
 * Checks the three message routines against a headless box service that records beeps and boxes in
 * order and answers with scripted replies. It also checks which raised errors count as a server
 * out of reach.
 */
#include "dos_converter/message_routines.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/forms/headless_message_boxes.h"
#include "platform/kernel/exception.h"
#include "zeclient/base/result_codes.h"
#include "zeclient/components/database_error.h"

namespace gralen {
namespace {

using forms::TMsgBox;
using forms::TMsgBoxButtons;
using forms::TMsgBoxKind;

TEST(MessageRoutinesTest, EachRoutineBeepsThenShowsItsBox) {
  // For the test's scope, boxes and beeps go to the recorder, so nothing waits for a user. With no
  // scripted answer, the confirmation here comes back Yes.
  forms::TScopedHeadlessMessageBoxes boxes;
  // Windows-1252 bytes reach the box as they are: "Não" with 0xE3.
  const std::string warning = "O Servidor N\xE3o Foi encontrado ! ";
  ShowWarning(warning);
  ShowError("Servidor N\xE3o Foi encontrado ! ");
  EXPECT_TRUE(AskConfirmation("Continuar?"));

  const auto events = boxes.Events();
  // Each call makes two events, a beep and then a box, in the order the calls were made.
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
  // The answers are used in order: the first box gets No and the second gets Yes.
  boxes.ScriptAnswers({forms::mrNo, forms::mrYes});
  EXPECT_FALSE(AskConfirmation("q"));
  EXPECT_TRUE(AskConfirmation("q"));
}

TEST(MessageRoutinesTest, OnlyAServerGoneOrOutOfReachIsToldInGralensWords) {
  // Each case names itself, raises one error, and states whether it must count as unreachable.
  const struct {
    const char* what;
    std::function<void()> raise;
    bool unreachable;
  } cases[] = {
      {"the connection lost", [] { ze::RaiseResultError(ze::kResultConnectionLost); }, true},
      {"no server to connect to", [] { ze::RaiseResultError(ze::kResultServerNotFound); }, true},
      {"the communication lost", [] { ze::RaiseResultError(0x2C0B); }, true},
      {"the lost connection's code beyond 16 bits", [] { ze::RaiseResultError(0x12C0C); }, true},
      {"another network code", [] { ze::RaiseResultError(ze::kResultUnknownNetworkError); },
       false},
      {"a refused login", [] { ze::RaiseResultError(ze::kResultInvalidUserPassword); }, false},
      {"a server code", [] { ze::RaiseResultError(0x3C54); }, false},
      {"a message without a code", [] { ze::RaiseTextError(""); }, false},
      {"another exception", [] { throw rtl::Exception(""); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.raise();
      // A case whose raise returns normally fails here instead of passing silently.
      ADD_FAILURE() << "nothing raised";
    } catch (const std::exception& e) {
      // The error's text is printed when a case fails.
      EXPECT_EQ(IsServerUnreachable(e), c.unreachable) << e.what();
    }
  }
}

}  // namespace
}  // namespace gralen
