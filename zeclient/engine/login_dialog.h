// TZELoginDialog: asks for a user name and password after the server refused a login. It shows
// the server's name, and closes with OK only once both a user name and a password are filled in.
#pragma once

#include <string>

#include "platform/forms/buttons.h"
#include "platform/forms/form.h"
#include "platform/forms/std_controls.h"

namespace ze {

class TZELoginDialog : public forms::TForm {
 public:
  explicit TZELoginDialog(classes::TComponent* owner);

  // OK: an empty user name, then an empty password, takes the focus with a beep; with both the
  // dialog closes with mrOk.
  void BitBtn1Click();

  forms::TLabel* ServerLbl;
  forms::TEdit* UserNameEdt;
  forms::TEdit* PasswordEdt;
  forms::TBitBtn* BitBtn1;
  forms::TBitBtn* BitBtn2;
};

// Shows the login dialog (owned by the application) for that server, with the user name and
// password given (what was typed before). True when it closed with OK; both edits are then copied
// back, 31 characters each. The dialog is freed in every case.
bool RunLoginDialog(const std::string& serverName, std::string& userName, std::string& password);

}  // namespace ze
