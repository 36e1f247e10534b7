// TZEPickServerDlg: asks which of several servers that answered the search to log in to.
#pragma once

#include <string>
#include <vector>

#include "platform/forms/buttons.h"
#include "platform/forms/form.h"
#include "platform/forms/std_controls.h"

namespace ze {

class TZEPickServerDlg : public forms::TForm {
 public:
  explicit TZEPickServerDlg(classes::TComponent* owner);

  forms::TComboBox* CBNames;
  forms::TBitBtn* OKBtn;
};

// Shows the pick-server dialog (owned by the application) with the names, the first selected.
// True when it closed with OK; the combo's text is then the chosen name. The dialog is freed in
// every case.
bool RunPickServerDialog(const std::vector<std::string>& serverNames, std::string& serverName);

}  // namespace ze
