// TCustomForm and TForm: a window of the program, with its border, position, modal showing and
// closing.
//
// A form's Width and Height are its client area; the frame around it belongs to the desktop.
//
// Life cycle: a form class builds its controls in its constructor; OnCreate runs once the
// constructor is done (NewForm and TApplication::CreateForm call AfterConstruction). Closing a
// form runs OnClose with the action caHide; the handler may change it: caNone keeps the form,
// caFree frees it once the current event is over (Release), and closing the main form ends the
// application whatever the action but caNone.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "platform/forms/controls.h"
#include "platform/forms/message_boxes.h"

namespace forms {

class TButton;

enum TFormBorderStyle : uint8_t {
  bsNone,
  bsSingle,
  bsSizeable,
  bsDialog,
  bsToolWindow,
  bsSizeToolWin
};

using TBorderIcons = uint8_t;
inline constexpr TBorderIcons biSystemMenu = 0x01;
inline constexpr TBorderIcons biMinimize = 0x02;
inline constexpr TBorderIcons biMaximize = 0x04;

enum TPosition : uint8_t { poDesigned, poScreenCenter, poDesktopCenter, poMainFormCenter };
enum TFormStyle : uint8_t { fsNormal, fsStayOnTop };
enum TCloseAction : uint8_t { caNone, caHide, caFree, caMinimize };

using TCloseEvent = std::function<void(classes::TComponent& sender, TCloseAction& action)>;

class TCustomForm : public TWinControl {
 public:
  explicit TCustomForm(classes::TComponent* owner);
  ~TCustomForm() override;

  // Runs OnCreate; an exception from it is shown in the application's error box and creation
  // goes on.
  virtual void AfterConstruction();

  // A second form of a class gets a name of its own: when its owner already has a component of
  // that name, the form is named Name_1 (or _2, ...), as forms read from their resources are.
  void SetName(const std::string& name) override;

  // ----- Window
  TFormBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TFormBorderStyle value);
  TBorderIcons BorderIcons() const { return borderIcons_; }
  void SetBorderIcons(TBorderIcons value);
  TPosition Position() const { return position_; }
  void SetPosition(TPosition value);
  TFormStyle FormStyle() const { return formStyle_; }
  void SetFormStyle(TFormStyle value);
  int ClientWidth() const { return Width(); }
  int ClientHeight() const { return Height(); }
  void SetClientWidth(int value) { SetWidth(value); }
  void SetClientHeight(int value) { SetHeight(value); }

  // ----- Showing and closing
  void SetVisible(bool value) override;
  // Shows the form and lets the user work with it until it has a modal result; returns that
  // result (mrCancel when the form was closed otherwise). EInvalidOperation when the form is
  // already visible.
  TModalResult ShowModal();
  bool Modal() const { return modal_; }
  TModalResult ModalResult() const { return modalResult_; }
  // On a form shown modally, a result other than mrNone ends the modal showing.
  void SetModalResult(TModalResult value);
  // Closes the form (see the head of this file); on a modal form it sets the result mrCancel.
  void Close();
  // Frees the form once the current event is over.
  void Release();

  // ----- Focus
  TWinControl* ActiveControl() const { return activeControl_; }
  // EInvalidOperation when the control is not on this form or cannot have the focus.
  void SetActiveControl(TWinControl* control);

  // ----- Events
  TNotifyEvent OnCreate;
  TNotifyEvent OnShow;
  TCloseEvent OnClose;

  // ----- What a user does
  // Closes the window from its frame.
  bool UserClose();
  // Enter: clicks the focused button, else the default button. Escape: clicks the cancel button.
  bool UserPressEnter();
  bool UserPressEscape();
  // Clicks whatever is on top at a point of the client area (the form itself when nothing is).
  bool UserClickAt(int x, int y);

  // The visible, enabled button marked default (cancel) on this form; none when there is none.
  TButton* DefaultButton() const;
  TButton* CancelButton() const;

  // For the application and the faces: a control of this form is going away.
  void ControlGoing(TControl& control);

 private:
  // Runs the closing of a modal form: OnClose, then hides it. False when OnClose kept it open.
  bool CloseModal();
  void FocusFirst();

  TFormBorderStyle borderStyle_ = bsSizeable;
  TBorderIcons borderIcons_ = biSystemMenu | biMinimize | biMaximize;
  TPosition position_ = poDesigned;
  TFormStyle formStyle_ = fsNormal;
  bool modal_ = false;
  TModalResult modalResult_ = mrNone;
  TWinControl* activeControl_ = nullptr;
};

class TForm : public TCustomForm {
 public:
  explicit TForm(classes::TComponent* owner) : TCustomForm(owner) {}
};

// Makes a form of class T (its constructor takes the owner first) and runs its OnCreate. With an
// owner, the owner frees it unless the caller frees it first; without, the caller frees it.
template <class T, class... Args>
T* NewForm(classes::TComponent* owner, Args&&... args) {
  auto* form = new T(owner, std::forward<Args>(args)...);
  form->AfterConstruction();
  return form;
}

}  // namespace forms
