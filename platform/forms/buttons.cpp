// Buttons with a kind.
#include "platform/forms/buttons.h"

#include "platform/forms/form.h"

namespace forms {

// Each standard kind sets its caption and modal result. Then only bkOK becomes the default button
// and only bkCancel the cancel button. bkCustom returns early, leaving caption, modal result and
// roles as they were.
void TBitBtn::SetKind(TBitBtnKind value) {
  if (value == kind_) return;
  kind_ = value;
  switch (value) {
    case bkOK:
      SetCaption("OK");
      SetModalResult(mrOk);
      break;
    case bkCancel:
      SetCaption("Cancel");
      SetModalResult(mrCancel);
      break;
    case bkClose:
      SetCaption("&Close");
      SetModalResult(mrNone);
      break;
    case bkCustom:
      Changed();
      return;
  }
  SetDefault(value == bkOK);
  SetCancel(value == bkCancel);
  Changed();
}

// A bkClose button with no parent form falls back to an ordinary click.
void TBitBtn::Click() {
  if (kind_ == bkClose) {
    if (TCustomForm* form = ParentForm()) {
      form->Close();
      return;
    }
  }
  TButton::Click();
}

}  // namespace forms
