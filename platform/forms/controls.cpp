// What every control has: place, visibility, enabled state, text, clicks and focus.
#include "platform/forms/controls.h"

#include <algorithm>

#include "platform/forms/application.h"
#include "platform/forms/form.h"
#include "platform/forms/forms_face.h"
#include "platform/kernel/format.h"

namespace forms {

// ----- TControl

TControl::TControl(classes::TComponent* owner) : classes::TComponent(owner) {}

// The form is told while the control still hangs under it, so ParentForm can find it. The form
// itself is skipped. The control is then unlinked from its parent's list, and the face is told
// last.
TControl::~TControl() {
  if (TCustomForm* form = ParentForm(); form != nullptr && form != this) form->ControlGoing(*this);
  if (parent_ != nullptr) {
    auto& siblings = parent_->controls_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    parent_ = nullptr;
  }
  FormsFace().ControlGone(*this);
}

// Walks up from the new parent and refuses it if it is this control or sits inside it. The old
// form is told before the control leaves its list. The control is appended so it lies on top, and
// ParentBoundsChanged then lets a control such as the status bar take its place.
void TControl::SetParent(TWinControl* parent) {
  if (parent == parent_) return;
  for (TWinControl* p = parent; p != nullptr; p = p->Parent()) {
    if (p == this) throw EInvalidOperation("A control cannot be its own parent");
  }
  if (parent_ != nullptr) {
    if (TCustomForm* form = ParentForm(); form != nullptr && form != this)
      form->ControlGoing(*this);
    auto& siblings = parent_->controls_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  parent_ = parent;
  if (parent_ != nullptr) parent_->controls_.push_back(this);
  Changed();
  if (parent_ != nullptr) ParentBoundsChanged();
}

// Climbs to the topmost parent. The result is nullptr unless that control is a TCustomForm, so a
// tree whose root is not a form has no form.
TCustomForm* TControl::ParentForm() const {
  const TControl* control = this;
  while (control->parent_ != nullptr) control = control->parent_;
  return const_cast<TCustomForm*>(dynamic_cast<const TCustomForm*>(control));
}

// Unchanged bounds return without a notice. Children hear ParentBoundsChanged only when the size
// changes, not on a move, since their places are relative to the parent.
void TControl::SetBounds(int left, int top, int width, int height) {
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  const bool resized = width != width_ || height != height_;
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  Changed();
  if (auto* container = dynamic_cast<TWinControl*>(this); container != nullptr && resized) {
    // A copy: a child may move itself among its siblings.
    const std::vector<TControl*> children = container->controls_;
    for (TControl* child : children) child->ParentBoundsChanged();
  }
}

// The ranges are half-open: a control at left 10 with width 5 holds x from 10 to 14.
bool TControl::ContainsPoint(int x, int y) const {
  // In 64 bits: a control sized by a picture may reach to the end of the int range.
  return x >= left_ && int64_t{x} < int64_t{left_} + width_ && y >= top_ &&
         int64_t{y} < int64_t{top_} + height_;
}

void TControl::SetVisible(bool value) { SetProperty(visible_, value); }

// Any hidden control on the way up makes the result false. Even when every control is visible, the
// result is true only when the root is a form.
bool TControl::Showing() const {
  for (const TControl* control = this; control != nullptr; control = control->parent_) {
    if (!control->visible_) return false;
    if (control->parent_ == nullptr) return dynamic_cast<const TCustomForm*>(control) != nullptr;
  }
  return false;
}

void TControl::SetEnabled(bool value) { SetProperty(enabled_, value); }

bool TControl::EnabledUpToForm() const {
  for (const TControl* control = this; control != nullptr; control = control->parent_) {
    if (!control->enabled_) return false;
  }
  return true;
}

void TControl::SetText(std::string_view value) { SetProperty(text_, value); }

void TControl::SetHint(std::string_view value) { SetProperty(hint_, value); }

void TControl::Repaint() { FormsFace().RepaintControl(*this); }

void TControl::Click() {
  if (OnClick) OnClick(*this);
}

bool TControl::UserClick() {
  return RunUserInput([this] { UserClickAction(); });
}

// Besides being shown and enabled, the control must be on the modal form on top (the last one
// started) whenever a modal form is up.
bool TControl::AcceptsInput() const {
  if (!Showing() || !EnabledUpToForm()) return false;
  const TCustomForm* modal = Application().ModalForm();
  return modal == nullptr || ParentForm() == modal;
}

void TControl::Changed() { FormsFace().ControlChanged(*this); }

// An exception from the action goes to the error box. The result is still true, because the action
// ran.
bool TControl::RunUserInput(const std::function<void()>& action) {
  if (!AcceptsInput()) return false;
  try {
    action();
  } catch (...) {
    Application().HandleException();
  }
  return true;
}

// ----- TWinControl

TWinControl::~TWinControl() {
  if (TCustomForm* form = ParentForm(); form != nullptr && form != this) form->ControlGoing(*this);
  // Children that outlive their parent (their owner frees them) are left without one.
  for (TControl* control : controls_) {
    control->parent_ = nullptr;
  }
  controls_.clear();
}

// An index outside 0..ControlCount-1 throws, with the index in the message.
TControl* TWinControl::Controls(int index) const {
  if (index < 0 || index >= ControlCount()) {
    throw EInvalidOperation(rtl::Format("Control index out of bounds (%d)", {index}));
  }
  return controls_[static_cast<size_t>(index)];
}

TControl* TWinControl::ControlAtPos(int x, int y) const {
  // Windowed controls cover the graphic ones; among each kind the last put here is on top.
  for (bool windowed : {true, false}) {
    for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
      TControl* control = *it;
      if (control->IsWindowed() != windowed || !control->Visible()) continue;
      if (!control->ContainsPoint(x, y)) continue;
      if (auto* container = dynamic_cast<TWinControl*>(control)) {
        // The point is moved into the child's client area by subtracting its Left and Top. A
        // container hit where no inner child lies is returned itself. Only visibility is checked
        // here, so disabled controls are found too.
        if (TControl* inner = container->ControlAtPos(x - control->Left(), y - control->Top())) {
          return inner;
        }
      }
      return control;
    }
  }
  return nullptr;
}

// The walk stops below the form, so the form's own visibility and enabled state are not checked; a
// form asked about itself gets true at once.
bool TWinControl::CanFocus() const {
  const TCustomForm* form = ParentForm();
  if (form == nullptr) return false;
  for (const TControl* control = this; control != form; control = control->Parent()) {
    if (!control->Visible() || !control->Enabled()) return false;
  }
  return true;
}

// Whether the control may become the active one is left to the form's SetActiveControl.
void TWinControl::SetFocus() {
  TCustomForm* form = ParentForm();
  if (form == nullptr) throw EInvalidOperation("Cannot focus a window that is on no form");
  form->SetActiveControl(this);
}

bool TWinControl::Focused() const {
  const TCustomForm* form = ParentForm();
  return form != nullptr && form->ActiveControl() == this;
}

// Returns false when CanFocus refuses, and also when RunUserInput finds that a user could not act
// on the control now.
bool TWinControl::UserFocus() {
  if (!CanFocus()) return false;
  return RunUserInput([this] { SetFocus(); });
}

}  // namespace forms
