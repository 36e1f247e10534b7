// TZELoginDialog: its controls, and its run for a session's login.
#include "zeclient/engine/login_dialog.h"

#include <memory>

#include "platform/forms/application.h"

namespace ze {
namespace {

// RunLoginDialog copies back at most this many characters of each edit; a 40-character user name
// comes back as its first 31 characters, and the rest is dropped without notice.
constexpr size_t kLoginTextMax = 31;

// Puts a fixed caption in the left column (x 16, width 80) at the given top, created on the form;
// the value controls of the same row start at x 104.
forms::TLabel& NewLabel(forms::TForm& form, const char* caption, int top) {
  auto& label = forms::NewControl<forms::TLabel>(form, form);
  label.SetCaption(caption);
  label.SetBounds(16, top, 80, 13);
  return label;
}

}  // namespace

TZELoginDialog::TZELoginDialog(classes::TComponent* owner) : forms::TForm(owner) {
  SetName("ZELoginDialog");
  SetCaption("ZovadEzare Server Login");
  SetBorderStyle(forms::bsDialog);
  SetFormStyle(forms::fsStayOnTop);
  SetPosition(forms::poScreenCenter);
  SetClientWidth(290);
  SetClientHeight(136);
  NewLabel(*this, "Server Name: ", 16);
  NewLabel(*this, "User Name: ", 44);
  NewLabel(*this, "Password: ", 72);
  ServerLbl = &forms::NewControl<forms::TLabel>(*this, *this, "ServerLbl");
  ServerLbl->SetBounds(104, 16, 170, 13);
  UserNameEdt = &forms::NewControl<forms::TEdit>(*this, *this, "UserNameEdt");
  UserNameEdt->SetBounds(104, 40, 170, 21);
  UserNameEdt->SetTabStop(true);
  PasswordEdt = &forms::NewControl<forms::TEdit>(*this, *this, "PasswordEdt");
  PasswordEdt->SetBounds(104, 68, 170, 21);
  PasswordEdt->SetPasswordChar('*');
  PasswordEdt->SetTabStop(true);
  BitBtn1 = &forms::NewControl<forms::TBitBtn>(*this, *this, "BitBtn1");
  BitBtn1->SetCaption("OK");
  BitBtn1->SetDefault(true);
  BitBtn1->SetBounds(56, 100, 80, 27);
  BitBtn1->SetTabStop(true);
  // The OK button does not close the dialog by itself: BitBtn1Click sets the modal result only
  // when both edits hold text. Being the default button, it also answers Enter.
  BitBtn1->OnClick = [this](classes::TComponent&) { BitBtn1Click(); };
  BitBtn2 = &forms::NewControl<forms::TBitBtn>(*this, *this, "BitBtn2");
  BitBtn2->SetKind(forms::bkCancel);
  BitBtn2->SetBounds(152, 100, 80, 27);
  BitBtn2->SetTabStop(true);
}

// The user name is checked before the password, so with both empty the focus goes to the user name
// and the password is not looked at.
void TZELoginDialog::BitBtn1Click() {
  if (UserNameEdt->Text().empty()) {
    UserNameEdt->SetFocus();
    forms::MessageBeep(forms::kBeepDefault);
  } else if (PasswordEdt->Text().empty()) {
    PasswordEdt->SetFocus();
    forms::MessageBeep(forms::kBeepDefault);
  } else {
    SetModalResult(forms::mrOk);
  }
}

bool RunLoginDialog(const std::string& serverName, std::string& userName, std::string& password) {
  // The unique_ptr frees the dialog on both returns, after cancel and after OK.
  std::unique_ptr<TZELoginDialog> dialog(
      forms::NewForm<TZELoginDialog>(&forms::Application()));
  dialog->ServerLbl->SetCaption(serverName);
  dialog->UserNameEdt->SetText(userName);
  dialog->PasswordEdt->SetText(password);
  // Any modal result other than mrOk, the Cancel button's included, leaves userName and password
  // as they came in.
  if (dialog->ShowModal() != forms::mrOk) return false;
  userName = dialog->UserNameEdt->Text().substr(0, kLoginTextMax);
  password = dialog->PasswordEdt->Text().substr(0, kLoginTextMax);
  return true;
}

}  // namespace ze
