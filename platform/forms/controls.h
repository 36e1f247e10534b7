// TControl and TWinControl: what every control of a window has, whatever face shows it.
//
// A control is a component: its owner (usually the form) frees it. Its parent is the control it
// sits in and is placed relative to; the two are independent, as in the class library. Controls
// are made with `new` and an owner, or with NewControl below.
//
// State lives here, not in a widget: position, size, visibility, enabled state, caption, hint and
// each control's own values. A face (forms_face.h) shows the state and feeds the user's input back
// through the User* operations, which are also what tests call to act as a user. A User* operation
// only takes effect when a user could do it: the control is shown, enabled up to its form, and not
// on a form that a modal form covers. An exception from an event handler it runs goes to the
// application's error box, as it would from the message loop.
//
// Texts are Windows-1252 bytes; the face converts them where they meet the screen.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/classes/component.h"
#include "platform/kernel/exception.h"

namespace forms {

class TWinControl;
class TCustomForm;

// An operation the control's state does not allow (focusing a hidden control, showing a visible
// form modally).
class EInvalidOperation : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};

// Colours as 0x00BBGGRR.
using TColor = uint32_t;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clLime = 0x00FF00;

enum TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };

using TNotifyEvent = std::function<void(classes::TComponent& sender)>;

class TControl : public classes::TComponent {
 public:
  explicit TControl(classes::TComponent* owner);
  ~TControl() override;

  // ----- Place. Left and Top are relative to the parent's client area.
  TWinControl* Parent() const { return parent_; }
  void SetParent(TWinControl* parent);
  // The form the control is on (a form is its own); none while it has no parent form.
  TCustomForm* ParentForm() const;

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetLeft(int value) { SetBounds(value, top_, width_, height_); }
  void SetTop(int value) { SetBounds(left_, value, width_, height_); }
  void SetWidth(int value) { SetBounds(left_, top_, value, height_); }
  void SetHeight(int value) { SetBounds(left_, top_, width_, value); }
  virtual void SetBounds(int left, int top, int width, int height);
  bool ContainsPoint(int x, int y) const;  // a point of the parent's client area

  // ----- State
  bool Visible() const { return visible_; }
  virtual void SetVisible(bool value);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Visible here and in every parent, on a form that is shown.
  bool Showing() const;
  bool Enabled() const { return enabled_; }
  virtual void SetEnabled(bool value);
  // Enabled here and in every parent up to the form.
  bool EnabledUpToForm() const;

  // Caption and Text are one property, as in the class library.
  std::string Caption() const { return Text(); }
  void SetCaption(std::string_view value) { SetText(value); }
  virtual std::string Text() const { return text_; }
  virtual void SetText(std::string_view value);
  const std::string& Hint() const { return hint_; }
  void SetHint(std::string_view value);

  // Draws the control again at once, without waiting for the message loop.
  void Repaint();

  // Windowed controls take focus and sit above the graphic controls of the same parent.
  virtual bool IsWindowed() const { return false; }

  // ----- Events and input
  TNotifyEvent OnClick;
  // Fires OnClick; derived controls add what a click does to them first.
  virtual void Click();
  // The user clicks the control. Returns whether it took the click.
  bool UserClick();
  // True when a user could act on the control now (see the head of this file).
  bool AcceptsInput() const;

 protected:
  // Told when the control has been put into a parent, and when its parent's size changed.
  virtual void ParentBoundsChanged() {}
  // What a user's click does to the control; the base fires Click.
  virtual void UserClickAction() { Click(); }
  // Tells the face that something it shows has changed.
  void Changed();
  // Sets a field the face shows and tells it; false when the value was already there.
  template <class T, class V>
  bool SetProperty(T& field, const V& value) {
    if (field == value) return false;
    field = value;
    Changed();
    return true;
  }
  // Runs a user's action as the message loop would: only when AcceptsInput, with an exception
  // from a handler shown in the application's error box. Returns whether it ran.
  bool RunUserInput(const std::function<void()>& action);

  std::string text_;

 private:
  friend class TWinControl;
  TWinControl* parent_ = nullptr;
  int left_ = 0;
  int top_ = 0;
  int width_ = 0;
  int height_ = 0;
  bool visible_ = true;
  bool enabled_ = true;
  std::string hint_;
};

class TWinControl : public TControl {
 public:
  explicit TWinControl(classes::TComponent* owner) : TControl(owner) {}
  ~TWinControl() override;

  bool IsWindowed() const override { return true; }

  // Child controls in the order they were put here, the last on top.
  int ControlCount() const { return static_cast<int>(controls_.size()); }
  TControl* Controls(int index) const;
  // The visible control on top at a point of this control's client area, looked for down to the
  // innermost; none when the point hits no child.
  TControl* ControlAtPos(int x, int y) const;

  // ----- Focus
  bool TabStop() const { return tabStop_; }
  void SetTabStop(bool value) { tabStop_ = value; }
  // Visible and enabled in itself and every parent up to its form.
  bool CanFocus() const;
  // Makes this the form's active control (EInvalidOperation when it cannot have the focus).
  void SetFocus();
  bool Focused() const;
  // The user tabs or clicks into the control.
  bool UserFocus();

 private:
  friend class TControl;
  std::vector<TControl*> controls_;
  bool tabStop_ = false;
};

// Makes a control of class T owned by `owner` (which frees it), in `parent`, with a name.
template <class T>
T& NewControl(classes::TComponent& owner, TWinControl& parent, const std::string& name = "") {
  auto* control = new T(&owner);
  if (!name.empty()) control->SetName(name);
  control->SetParent(&parent);
  return *control;
}

}  // namespace forms
