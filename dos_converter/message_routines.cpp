/*
 * Implements the three message routines, each a beep followed by a modal box, with AskConfirmation
 * returning true only for Yes. It also provides the check that sorts errors into a server out of
 * reach or anything else.
 */
#include "dos_converter/message_routines.h"

#include "platform/forms/message_boxes.h"
#include "zeclient/base/result_codes.h"
#include "zeclient/components/database_error.h"

namespace gralen {

void ShowWarning(std::string_view text) {
  forms::MessageBeep(forms::kBeepExclamation);
  forms::MessageBox(text, kInformationCaption, forms::TMsgBoxKind::mbkInformation,
                    forms::TMsgBoxButtons::mbbOk);
}

bool AskConfirmation(std::string_view text) {
  forms::MessageBeep(forms::kBeepQuestion);
  return forms::MessageBox(text, kConfirmationCaption, forms::TMsgBoxKind::mbkConfirmation,
                           forms::TMsgBoxButtons::mbbYesNo) == forms::mrYes;
}

void ShowError(std::string_view text) {
  forms::MessageBeep(forms::kBeepAsterisk);
  forms::MessageBox(text, kErrorCaption, forms::TMsgBoxKind::mbkError,
                    forms::TMsgBoxButtons::mbbOk);
}

bool IsServerUnreachable(const std::exception& error) {
  constexpr ze::TzeResult kCommunicationLost = 0x2C0B;
  // Only errors from the database layer carry a code; any other exception counts as not
  // unreachable.
  const auto* coded = dynamic_cast<const ze::EzeDatabaseError*>(&error);
  if (coded == nullptr) return false;
  // The code is narrowed to TzeResult, so only its low part is compared: 0x12C0C counts as 0x2C0C.
  const auto code = static_cast<ze::TzeResult>(coded->ErrorCode());
  return code == kCommunicationLost || code == ze::kResultConnectionLost ||
         code == ze::kResultServerNotFound;
}

}  // namespace gralen
