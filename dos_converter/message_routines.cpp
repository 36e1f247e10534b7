#include "dos_converter/message_routines.h"

#include "platform/forms/message_boxes.h"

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

}  // namespace gralen
