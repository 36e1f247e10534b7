// The widgets of the Qt face: one widget per control of every form that has been shown, kept up to
// date with its control. User input on a widget goes back to the control's User* operations, so
// the control decides what the input does, exactly as under the headless face.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <unordered_map>

namespace forms {
class TControl;
class TCustomForm;
class TWinControl;
}  // namespace forms

namespace forms::qt {

class TWidgetMirror {
 public:
  TWidgetMirror() = default;
  ~TWidgetMirror();
  TWidgetMirror(const TWidgetMirror&) = delete;
  TWidgetMirror& operator=(const TWidgetMirror&) = delete;

  // The widget showing a control; none until its form has been shown.
  QWidget* WidgetOf(const TControl& control) const;
  // The control a widget shows, or the control of the nearest widget around it that shows one.
  TControl* ControlOf(const QWidget* widget) const;

  // The form's window, made with the widgets of its controls on first use.
  QWidget& FormWindow(TCustomForm& form);
  // A control has changed: its widget is brought up to date (and made, once its form has a
  // window).
  void Changed(TControl& control);
  // A control is being freed: its widget goes.
  void Gone(TControl& control);
  // Puts the keyboard focus on the widget of the form's active control.
  void SyncFocus(TCustomForm& form);

  // Runs a user's input on a control's widget; afterwards the widget shows the control's state
  // again, whatever the input did. An exception goes to the application's error box.
  void Input(TControl& control, const std::function<void()>& action);

 private:
  QWidget* Make(TControl& control, QWidget* parent);
  void Connect(TControl& control, QWidget& widget);
  void Sync(TControl& control, QWidget& widget);
  void SyncForm(TCustomForm& form, QWidget& window);
  void Forget(const QWidget* widget);

  std::unordered_map<const TControl*, QPointer<QWidget>> widgets_;
  std::unordered_map<const QWidget*, TControl*> controls_;
  int inputDepth_ = 0;
};

}  // namespace forms::qt
