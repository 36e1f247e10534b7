// Forms: border and position, showing, modal showing, closing and focus.
#include "platform/forms/form.h"

#include <string>

#include "platform/forms/application.h"
#include "platform/forms/forms_face.h"
#include "platform/forms/std_controls.h"

namespace forms {
namespace {

constexpr const char* kCannotFocus = "Cannot focus a disabled or invisible window";
constexpr const char* kCannotShowModal = "Cannot make a visible window modal";

// The first control, in the order the controls were put in, that satisfies `match`.
template <class Match>
TControl* FindControl(const TWinControl& parent, const Match& match) {
  // The search is depth first: a control is tested before its children, and its children before
  // the controls that come after it.
  for (int i = 0; i < parent.ControlCount(); ++i) {
    TControl* control = parent.Controls(i);
    if (match(*control)) return control;
    // Only windowed controls are searched inside.
    if (auto* container = dynamic_cast<TWinControl*>(control)) {
      if (TControl* found = FindControl(*container, match)) return found;
    }
  }
  return nullptr;
}

bool IsInside(const TControl* control, const TControl& container) {
  // This walks up the parents. It is true when `control` is the container itself or anywhere
  // inside it, and false when `control` is null.
  for (; control != nullptr; control = control->Parent()) {
    if (control == &container) return true;
  }
  return false;
}

}  // namespace

TCustomForm::TCustomForm(classes::TComponent* owner) : TWinControl(owner) {
  // A form is shown by Show or ShowModal, never at birth.
  TControl::SetVisible(false);
}

TCustomForm::~TCustomForm() {
  // activeControl_ is cleared before the controls are destroyed, so it never points at a control
  // that is gone.
  Destroying();
  Application().FormGoing(*this);
  activeControl_ = nullptr;
  // The controls go while the form is still whole: they tell it they are going.
  DestroyComponents();
}

void TCustomForm::AfterConstruction() {
  if (!OnCreate) return;
  try {
    OnCreate(*this);
  } catch (...) {
    Application().HandleException();
  }
}

void TCustomForm::SetName(const std::string& name) {
  // A form with no owner takes the name as given.
  const classes::TComponent* other = Owner() != nullptr ? Owner()->FindComponent(name) : nullptr;
  if (other == nullptr || other == this) return TWinControl::SetName(name);
  // The suffixes are tried in order. For example, an owner holding "Form1" and "Form1_1" gives
  // "Form1_2".
  for (int suffix = 1;; ++suffix) {
    const std::string unique = name + "_" + std::to_string(suffix);
    if (Owner()->FindComponent(unique) == nullptr) return TWinControl::SetName(unique);
  }
}

void TCustomForm::SetBorderStyle(TFormBorderStyle value) { SetProperty(borderStyle_, value); }

void TCustomForm::SetBorderIcons(TBorderIcons value) { SetProperty(borderIcons_, value); }

void TCustomForm::SetPosition(TPosition value) { SetProperty(position_, value); }

void TCustomForm::SetFormStyle(TFormStyle value) { SetProperty(formStyle_, value); }

void TCustomForm::SetVisible(bool value) {
  // The early return stops the face being told twice about the same change.
  if (value == Visible()) return;
  TControl::SetVisible(value);
  if (!value) {
    FormsFace().FormHidden(*this);
    return;
  }
  // The window appears even when OnShow fails; the exception then goes on to the caller.
  struct Appear {
    TCustomForm& form;
    // FormShown runs in the destructor, so the face is told even when OnShow or the focus search
    // throws, and it is told after them.
    ~Appear() { FormsFace().FormShown(form); }
  } appear{*this};
  if (OnShow) OnShow(*this);
  // A focused control that can still take the focus keeps it. Otherwise the first tab stop that
  // can take the focus gets it, or none does.
  if (activeControl_ == nullptr || !activeControl_->CanFocus()) FocusFirst();
}

TModalResult TCustomForm::ShowModal() {
  if (Visible() || modal_) throw EInvalidOperation(kCannotShowModal);
  modal_ = true;
  // Clearing the old result stops a result left from an earlier showing from ending this one.
  modalResult_ = mrNone;
  Application().ModalStarted(*this);
  struct EndModal {
    TCustomForm& form;
    // This runs on return and when an exception is thrown. modal_ is cleared before Hide, so the
    // hide goes through the ordinary SetVisible path.
    ~EndModal() {
      form.modal_ = false;
      Application().ModalEnded(form);
      form.Hide();
    }
  } endModal{*this};
  Show();
  for (;;) {
    const bool canWait = FormsFace().WaitForModalResult(*this);
    // A wait that ends without a result counts as a cancel.
    if (modalResult_ == mrNone) modalResult_ = mrCancel;
    // When OnClose answers caNone, CloseModal resets the result to mrNone and the loop waits
    // again, unless the face cannot wait any more.
    if (CloseModal() || !canWait) break;
  }
  // After a refused close that could not wait again, the result is mrNone, which becomes mrCancel
  // here.
  if (modalResult_ == mrNone) modalResult_ = mrCancel;
  return modalResult_;
}

bool TCustomForm::CloseModal() {
  TCloseAction action = caHide;
  if (OnClose) OnClose(*this, action);
  if (action == caNone) {
    modalResult_ = mrNone;
    return false;
  }
  // Hiding is left to EndModal. caFree only adds a Release.
  if (action == caFree) Release();
  return true;
}

void TCustomForm::SetModalResult(TModalResult value) {
  modalResult_ = value;
  // Only a form shown modally wakes the face, so its waiting loop can see the new result.
  if (modal_) FormsFace().StateChanged();
}

void TCustomForm::Close() {
  if (modal_) {
    // On a modal form, OnClose runs later, in CloseModal, rather than here.
    SetModalResult(mrCancel);
    return;
  }
  TCloseAction action = caHide;
  if (OnClose) OnClose(*this, action);
  if (action == caNone) return;
  TApplication& application = Application();
  // Any action except caNone on the main form ends the application. On any other form, caMinimize
  // does nothing here.
  if (application.MainForm() == this) {
    application.Terminate();
    return;
  }
  if (action == caHide) Hide();
  if (action == caFree) Release();
}

void TCustomForm::Release() { Application().PostRelease(*this); }

void TCustomForm::SetActiveControl(TWinControl* control) {
  if (control == activeControl_) return;
  if (control != nullptr) {
    // While the form is loading, the check that the control can take the focus is skipped.
    const bool loading = (ComponentState() & classes::csLoading) != 0;
    if (control == this || control->ParentForm() != this || (!loading && !control->CanFocus())) {
      throw EInvalidOperation(kCannotFocus);
    }
  }
  activeControl_ = control;
  Changed();
}

void TCustomForm::FocusFirst() {
  TControl* first = FindControl(*this, [](TControl& control) {
    auto* windowed = dynamic_cast<TWinControl*>(&control);
    return windowed != nullptr && windowed->TabStop() && windowed->CanFocus();
  });
  // The match accepts only TWinControl, so the cast holds the found control or null.
  activeControl_ = static_cast<TWinControl*>(first);
}

void TCustomForm::ControlGoing(TControl& control) {
  // The focus is dropped when the going control is the focused one or contains it.
  if (IsInside(activeControl_, control)) activeControl_ = nullptr;
}

bool TCustomForm::UserClose() {
  return RunUserInput([this] { Close(); });
}

bool TCustomForm::UserPressEnter() {
  if (!AcceptsInput()) return false;
  // A focused button takes the Enter even when another button is the default.
  if (auto* focused = dynamic_cast<TButton*>(activeControl_)) return focused->UserClick();
  TButton* button = DefaultButton();
  return button != nullptr && button->UserClick();
}

bool TCustomForm::UserPressEscape() {
  if (!AcceptsInput()) return false;
  TButton* button = CancelButton();
  return button != nullptr && button->UserClick();
}

bool TCustomForm::UserClickAt(int x, int y) {
  TControl* target = ControlAtPos(x, y);
  // When no control is at the point, the click goes to the form itself.
  return target != nullptr ? target->UserClick() : UserClick();
}

TButton* TCustomForm::DefaultButton() const {
  // The first match in FindControl's order wins, so with two default buttons the one found first
  // is clicked.
  return static_cast<TButton*>(FindControl(*this, [](TControl& control) {
    auto* button = dynamic_cast<TButton*>(&control);
    return button != nullptr && button->Default() && button->CanFocus();
  }));
}

TButton* TCustomForm::CancelButton() const {
  return static_cast<TButton*>(FindControl(*this, [](TControl& control) {
    auto* button = dynamic_cast<TButton*>(&control);
    return button != nullptr && button->Cancel() && button->CanFocus();
  }));
}

}  // namespace forms
