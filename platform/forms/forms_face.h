// The face that shows forms and controls: Qt widgets for people (platform/forms/qt), or the
// headless face (headless_forms.h) that tests drive. One face serves the process; until one is
// installed, a headless face without scripts stands in, so nothing ever waits for a user nobody
// can see.
//
// The controls keep every state; a face only mirrors it and reports the user's input through the
// controls' User* operations. All calls come on the thread that runs the forms.
#pragma once

namespace forms {

class TApplication;
class TControl;
class TCustomForm;

class TFormsFace {
 public:
  virtual ~TFormsFace() = default;

  // A form has become visible (its OnShow has run) or has been hidden.
  virtual void FormShown(TCustomForm& form) = 0;
  virtual void FormHidden(TCustomForm& form) = 0;
  // Something a control shows has changed (also its parent or its place among its siblings).
  virtual void ControlChanged(TControl& control) = 0;
  // The control is being freed; the face lets go of it.
  virtual void ControlGone(TControl& control) = 0;
  // Draws the control now.
  virtual void RepaintControl(TControl& control) = 0;

  // For a form shown modally: lets the user work until the form has a modal result. Returns true
  // when the face can go on waiting should the form refuse to close; false when it cannot (the
  // application is ending, or a headless script has run its course).
  virtual bool WaitForModalResult(TCustomForm& form) = 0;
  // Runs the application's loop until the application is terminated.
  virtual void RunLoop(TApplication& application) = 0;
  // Handles what is waiting (window input, the platform's messages and timers) without waiting.
  virtual void ProcessMessages() = 0;
  // A modal result was set, the application was terminated, or work was posted for the loop:
  // loops look at their state again.
  virtual void StateChanged() = 0;
  // The screen's cursor has changed (screen.h); a face without a mouse ignores it.
  virtual void ScreenCursorChanged(int cursor) {}
};

TFormsFace& FormsFace();
// Installs a face the caller keeps alive while installed (null puts the stand-in back) and returns
// the one it replaces.
TFormsFace* SetFormsFace(TFormsFace* face);

}  // namespace forms
