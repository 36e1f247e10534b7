// The headless face of the forms: no windows, never a wait. Tests act as the user through the
// controls' User* operations and script what happens while a form is shown modally or while the
// application runs.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/forms/forms_face.h"

namespace forms {

class THeadlessForms : public TFormsFace {
 public:
  using TFormScript = std::function<void(TCustomForm& form)>;

  // Called each time a form is shown modally, while it is shown: it may type, choose items, click
  // and close, as a user would. When it returns and the form has no modal result, the form is
  // closed as from its frame (the modal show gives mrCancel). With no script, a modal show gives
  // mrCancel at once.
  void OnShowModal(TFormScript script) { onShowModal_ = std::move(script); }
  // Called by TApplication::Run with the main form shown. When it returns and the application
  // still runs, the main form is closed as by the user.
  void OnRun(TFormScript script) { onRun_ = std::move(script); }

  struct Shown {
    std::string name;  // the form's component name
    std::string caption;
    bool modal = false;
  };
  // Every form shown so far, in order.
  const std::vector<Shown>& ShownForms() const { return shown_; }

  void FormShown(TCustomForm& form) override;
  void FormHidden(TCustomForm& form) override {}
  void ControlChanged(TControl& control) override {}
  void ControlGone(TControl& control) override {}
  void RepaintControl(TControl& control) override {}
  bool WaitForModalResult(TCustomForm& form) override;
  void RunLoop(TApplication& application) override;
  void ProcessMessages() override;
  void StateChanged() override {}

 private:
  TFormScript onShowModal_;
  TFormScript onRun_;
  std::vector<Shown> shown_;
};

// Installs a headless face for the life of the object. When it ends, the application's forms are
// freed and the application starts afresh (TApplication::Reset); then the face it replaced is put
// back.
class TScopedHeadlessForms : public THeadlessForms {
 public:
  TScopedHeadlessForms();
  ~TScopedHeadlessForms() override;
  TScopedHeadlessForms(const TScopedHeadlessForms&) = delete;
  TScopedHeadlessForms& operator=(const TScopedHeadlessForms&) = delete;

 private:
  TFormsFace* previous_;
};

}  // namespace forms
