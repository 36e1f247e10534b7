// The headless face: scripts in place of a user.
#include "platform/forms/headless_forms.h"

#include "platform/forms/application.h"
#include "platform/messages/messages.h"

namespace forms {

void THeadlessForms::FormShown(TCustomForm& form) {
  shown_.push_back(Shown{form.Name(), form.Caption(), form.Modal()});
}

bool THeadlessForms::WaitForModalResult(TCustomForm& form) {
  if (onShowModal_) {
    // A copy: the script may install another one for the forms it opens.
    TFormScript script = onShowModal_;
    script(form);
  }
  return false;
}

void THeadlessForms::RunLoop(TApplication& application) {
  ProcessMessages();
  TCustomForm* mainForm = application.MainForm();
  if (onRun_ && mainForm != nullptr) {
    TFormScript script = onRun_;
    script(*mainForm);
  }
  mainForm = application.MainForm();
  if (!application.Terminated() && mainForm != nullptr && !mainForm->UserClose()) {
    mainForm->Close();
  }
  if (!application.Terminated()) application.Terminate();
}

void THeadlessForms::ProcessMessages() {
  win::DispatchPendingMessages();
  Application().DoPendingReleases();
}

TScopedHeadlessForms::TScopedHeadlessForms() : previous_(SetFormsFace(this)) {}

TScopedHeadlessForms::~TScopedHeadlessForms() {
  Application().Reset();
  SetFormsFace(previous_);
}

}  // namespace forms
