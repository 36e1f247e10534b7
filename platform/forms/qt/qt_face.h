// The Qt 6 Widgets face: forms as windows, controls as widgets, boxes as QMessageBox, beeps as the
// desktop's beep. A program's main makes one on its GUI thread before any form:
//
//   int main(int argc, char** argv) {
//     forms::qt::TQtFace face(argc, argv);
//     ... Application().Initialize(); Application().CreateForm(...); Application().Run(); ...
//   }
//
// One loop serves Qt and the platform's messages: while Qt waits, the thread's message queue (its
// wake descriptor and its next timer) is watched, so keep-alive timers, socket notices and messages
// from other threads and processes run while a window waits for the user. While the thread waits
// inside the platform (a transport waiting for its reply inside a click), Qt's pending work other
// than user input runs at each pass, so the windows stay painted; a wait that goes on for more
// than a moment shows the hourglass until the program is back in its loop. Nothing polls while
// idle.
//
// Boxes and Qt's own dialogs speak the desktop's language through Qt's translations (their
// standard buttons: "Sim" and "Não" on a Portuguese desktop).
#pragma once

#include <QAbstractNativeEventFilter>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>
#include <QTranslator>
#include <memory>
#include <vector>

#include "platform/forms/forms_face.h"
#include "platform/forms/message_boxes.h"
#include "platform/forms/qt/qt_widgets.h"

class QApplication;
class QEventLoop;

namespace forms::qt {

class TQtFace final : public TFormsFace, public TMessageBoxService {
 public:
  // Makes the QApplication when there is none (it keeps a reference to argc). Installs itself as
  // the forms' face and the box service until it is destroyed.
  TQtFace(int& argc, char** argv);
  ~TQtFace() override;
  TQtFace(const TQtFace&) = delete;
  TQtFace& operator=(const TQtFace&) = delete;

  // The widget showing a control: its window for a form; none before its form was first shown.
  QWidget* WidgetOf(const TControl& control) const { return mirror_.WidgetOf(control); }
  // A form's pixels on this desktop: design pixels scaled to the desktop's font.
  int ScaleX(int x) { return mirror_.ScaleX(x); }
  int ScaleY(int y) { return mirror_.ScaleY(y); }

  // ----- TFormsFace
  void FormShown(TCustomForm& form) override;
  void FormHidden(TCustomForm& form) override;
  void ControlChanged(TControl& control) override { mirror_.Changed(control); }
  void ControlGone(TControl& control) override { mirror_.Gone(control); }
  void RepaintControl(TControl& control) override;
  bool WaitForModalResult(TCustomForm& form) override;
  void RunLoop(TApplication& application) override;
  void ProcessMessages() override;
  void StateChanged() override;
  void ScreenCursorChanged(int cursor) override;

  // ----- TMessageBoxService
  TModalResult ShowBox(const TMsgBox& box) override;
  void Beep(uint32_t type) override;

 private:
  struct Loop {
    QEventLoop* loop;
    TCustomForm* form;  // the modal form it waits for; none for the application's loop
  };

  // Tells the widgets of the window system's request to close a window that a modal window
  // covers (Qt drops those): the form closes once it can.
  class TCloseRequests : public QAbstractNativeEventFilter {
   public:
    explicit TCloseRequests(TWidgetMirror& mirror);
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override;

   private:
    TWidgetMirror& mirror_;
    uint32_t protocols_ = 0;
    uint32_t deleteWindow_ = 0;
  };

  // Serves the platform's queue and sets the timer for its next due timer.
  void DispatchPlatform();
  // The hourglass of a long platform wait, and of the screen's cursor; shown while either wants it.
  void ShowWaitCursor();
  void ArmPlatformTimer();
  // Called at each pass of a platform wait on this thread.
  static void PumpDuringWait();
  TModalResult ShowBoxHere(const TMsgBox& box);

  std::unique_ptr<QApplication> ownApplication_;
  QTranslator translator_;
  TWidgetMirror mirror_;
  std::unique_ptr<TCloseRequests> closeRequests_;
  std::unique_ptr<QSocketNotifier> wakeNotifier_;
  QTimer platformTimer_;
  QTimer idleTimer_;
  std::vector<Loop> loops_;
  bool pumping_ = false;
  bool screenWait_ = false;    // the screen's cursor is the hourglass
  bool platformWait_ = false;  // a platform wait has gone on long enough for the hourglass
  bool overrideCursor_ = false;  // the hourglass is shown over the application's windows
  QElapsedTimer waitStarted_;  // since the first pass of the current wait
  QTimer waitEnded_;           // runs out once no wait has passed for a while
  TFormsFace* previousFace_ = nullptr;
  TMessageBoxService* previousBoxes_ = nullptr;
};

}  // namespace forms::qt
