// TZEPickServerDlg: its controls, and its run for a session's server choice.
#include "zeclient/engine/pick_server_dialog.h"

#include <memory>

#include "platform/forms/application.h"

namespace ze {

// Builds every control in code, so the layout below is the whole dialog: a label, the combo and
// the OK button in a 260 by 96 client area.
TZEPickServerDlg::TZEPickServerDlg(classes::TComponent* owner) : forms::TForm(owner) {
  SetName("ZEPickServerDlg");
  SetCaption("ZovadEzare Server Selection");
  SetBorderStyle(forms::bsDialog);
  SetBorderIcons(0);
  SetFormStyle(forms::fsStayOnTop);
  SetPosition(forms::poScreenCenter);
  SetClientWidth(260);
  SetClientHeight(96);
  auto& label = forms::NewControl<forms::TLabel>(*this, *this);
  label.SetCaption("Login to:");
  label.SetBounds(16, 16, 60, 13);
  CBNames = &forms::NewControl<forms::TComboBox>(*this, *this, "CBNames");
  // A drop-down list admits only its items, so the text read after OK is one of the names added in
  // RunPickServerDialog.
  CBNames->SetStyle(forms::csDropDownList);
  CBNames->SetBounds(16, 34, 228, 21);
  CBNames->SetTabStop(true);
  OKBtn = &forms::NewControl<forms::TBitBtn>(*this, *this, "OKBtn");
  OKBtn->SetKind(forms::bkOK);
  OKBtn->SetBounds(90, 64, 80, 27);
  OKBtn->SetTabStop(true);
}

bool RunPickServerDialog(const std::vector<std::string>& serverNames, std::string& serverName) {
  std::unique_ptr<TZEPickServerDlg> dialog(
      forms::NewForm<TZEPickServerDlg>(&forms::Application()));
  for (const std::string& name : serverNames) dialog->CBNames->Items().Add(name);
  // Preselects the first name, so pressing OK at once chooses it.
  dialog->CBNames->SetItemIndex(0);
  // Any other modal result leaves serverName as it was; the unique_ptr frees the dialog on both
  // returns.
  if (dialog->ShowModal() != forms::mrOk) return false;
  serverName = dialog->CBNames->Text();
  return true;
}

}  // namespace ze
