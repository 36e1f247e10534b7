// The widgets of the Qt face: one widget per control of every form that has been shown, kept up to
// date with its control. User input on a widget goes back to the control's User* operations, so
// the control decides what the input does, exactly as under the headless face.
//
// The forms are laid out in the pixels of the font they were designed with; on the desktop every
// place and size is scaled by how much wider and taller the desktop's font is (its average letter
// and its line), so captions fit as they did at design. A label whose text still does not fit is
// shortened in its middle, which keeps both ends of a path: the drive and the file name.
//
// Tab moves through the controls that are tab stops in the order they are seen, top to bottom and
// left to right, into group boxes and panels as it meets them. A set of radio buttons (the radio
// buttons of one parent, or the items of a radio group) is one stop, its checked button; the
// arrow keys move and check within the set.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <unordered_map>
#include <vector>

namespace forms {
class TControl;
class TCustomForm;
class TWinControl;
}  // namespace forms

namespace forms::qt {

class TWidgetMirror {
 public:
  TWidgetMirror();
  ~TWidgetMirror();
  TWidgetMirror(const TWidgetMirror&) = delete;
  TWidgetMirror& operator=(const TWidgetMirror&) = delete;

  // The widget showing a control; none until its form has been shown.
  QWidget* WidgetOf(const TControl& control) const;
  // The control a widget shows, or the control of the nearest widget around it that shows one.
  TControl* ControlOf(const QWidget* widget) const;
  // The control of a form that the keyboard focus on `widget` stands for: the control whose widget
  // it is or lies in, within the same window. None for a form itself and for anything that is no
  // part of a control (a box, a dialog of Qt's, a list that drops down).
  TWinControl* FocusTarget(const QWidget* widget) const;

  // The form's window, made with the widgets of its controls on first use.
  QWidget& FormWindow(TCustomForm& form);
  // A control has changed: its widget is brought up to date (and made, once its form has a
  // window).
  void Changed(TControl& control);
  // A control is being freed: its widget goes.
  void Gone(TControl& control);
  // Puts the keyboard focus on the widget of the form's active control.
  void SyncFocus(TCustomForm& form);

  // The window system asks to close a form's window (its frame's close, Alt+F4). The form takes
  // it as a user's close when it can take input; while it cannot - a box or dialog over it, the
  // form disabled while a handler runs, the thread waiting in the platform - the close is kept
  // and carried out once it can, so no close is lost.
  void CloseAsked(QWidget& window);
  // While true, the thread waits in the platform: no user input runs.
  void SetWaiting(bool waiting) { waiting_ = waiting; }

  // Runs a user's input on a control's widget; afterwards the widget shows the control's state
  // again, whatever the input did. An exception goes to the application's error box. Input that
  // reaches a window under a box or another window's modal showing is not run: nothing done
  // while a box is up can open another box.
  void Input(TControl& control, const std::function<void()>& action);
  // Whether the control's window is covered by another window's modal showing (a box or dialog).
  bool UnderModal(const TControl& control) const;

  // Design pixels to the desktop's, across and down.
  int ScaleX(int x);
  int ScaleY(int y);

  // An arrow key on a radio button: the next (step 1) or previous (-1) button of its set is
  // focused and checked.
  void StepRadio(QWidget& from, int step);

 private:
  QWidget* Make(TControl& control, QWidget* parent);
  void Connect(TControl& control, QWidget& widget);
  void Sync(TControl& control, QWidget& widget);
  void SyncForm(TCustomForm& form, QWidget& window);
  void SyncLabel(TControl& label, QWidget& widget);
  void Forget(const QWidget* widget);
  void MeasureFont();
  bool CanTakeClose(TCustomForm& form, QWidget& window) const;
  void RetryCloses();
  // The tab order and the focus policy of every widget of the form.
  void OrderTabs(TCustomForm& form);

  std::unordered_map<const TControl*, QPointer<QWidget>> widgets_;
  std::unordered_map<const QWidget*, TControl*> controls_;
  int inputDepth_ = 0;
  bool waiting_ = false;
  std::vector<QPointer<QWidget>> pendingCloses_;
  QTimer closeRetry_;
  // How far a form's controls are moved right in a window widened for its caption.
  std::unordered_map<const TControl*, int> formShift_;
  bool measured_ = false;
  double scaleX_ = 1.0;
  double scaleY_ = 1.0;
};

}  // namespace forms::qt
