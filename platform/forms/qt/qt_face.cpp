// The Qt face: the loops, the windows' showing and the platform's messages inside Qt's loop.
#include "platform/forms/qt/qt_face.h"

#include <QApplication>
#include <QEventLoop>
#include <QScreen>
#include <QThread>
#include <algorithm>
#include <climits>

#include "platform/forms/application.h"
#include "platform/forms/form.h"
#include "platform/forms/screen.h"
#include "platform/messages/messages.h"

namespace forms::qt {
namespace {

// Longest a platform wait blocks between two runs of Qt's pending work: about a frame.
constexpr win::DWORD kPaintPassMs = 20;

TQtFace* g_face = nullptr;

}  // namespace

TQtFace::TQtFace(int& argc, char** argv) {
  if (QApplication::instance() == nullptr)
    ownApplication_ = std::make_unique<QApplication>(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  g_face = this;

  wakeNotifier_ = std::make_unique<QSocketNotifier>(win::QueueWakeFd(), QSocketNotifier::Read);
  QObject::connect(wakeNotifier_.get(), &QSocketNotifier::activated,
                   [this] { DispatchPlatform(); });
  platformTimer_.setSingleShot(true);
  QObject::connect(&platformTimer_, &QTimer::timeout, [this] { DispatchPlatform(); });
  idleTimer_.setSingleShot(true);
  QObject::connect(&idleTimer_, &QTimer::timeout, [] { Application().DoPendingReleases(); });
  QObject::connect(qApp, &QApplication::focusChanged, [this](QWidget*, QWidget* now) {
    auto* control = dynamic_cast<TWinControl*>(mirror_.ControlOf(now));
    if (control != nullptr && !control->Focused()) {
      mirror_.Input(*control, [control] { control->UserFocus(); });
    }
  });
  win::SetOuterLoopPump(&TQtFace::PumpDuringWait, kPaintPassMs);
  ArmPlatformTimer();

  previousFace_ = SetFormsFace(this);
  previousBoxes_ = SetMessageBoxService(this);
}

TQtFace::~TQtFace() {
  if (overrideCursor_) QApplication::restoreOverrideCursor();
  SetMessageBoxService(previousBoxes_);
  SetFormsFace(previousFace_);
  win::SetOuterLoopPump(nullptr, 0);
  wakeNotifier_.reset();
  g_face = nullptr;
  // Widgets left for the end of an event go now, before the application does.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TQtFace::FormShown(TCustomForm& form) {
  QWidget& window = mirror_.FormWindow(form);
  mirror_.Changed(form);
  window.setWindowModality(form.Modal() ? Qt::ApplicationModal : Qt::NonModal);
  QRect area = window.screen() != nullptr ? window.screen()->availableGeometry() : QRect();
  QWidget* mainWindow = Application().MainForm() != nullptr && Application().MainForm() != &form
                            ? mirror_.WidgetOf(*Application().MainForm())
                            : nullptr;
  switch (form.Position()) {
    case poDesigned:
      window.move(form.Left(), form.Top());
      break;
    case poMainFormCenter:
      if (mainWindow != nullptr && mainWindow->isVisible()) area = mainWindow->geometry();
      [[fallthrough]];
    case poScreenCenter:
    case poDesktopCenter:
      window.move(area.center() - QPoint(form.ClientWidth() / 2, form.ClientHeight() / 2));
      break;
  }
  window.show();
  window.activateWindow();
  mirror_.SyncFocus(form);
}

void TQtFace::FormHidden(TCustomForm& form) {
  if (QWidget* window = mirror_.WidgetOf(form)) window->hide();
}

void TQtFace::RepaintControl(TControl& control) {
  QWidget* widget = mirror_.WidgetOf(control);
  if (widget != nullptr && widget->isVisible()) widget->repaint();
}

bool TQtFace::WaitForModalResult(TCustomForm& form) {
  QEventLoop loop;
  loops_.push_back(Loop{&loop, &form});
  struct Pop {
    std::vector<Loop>& loops;
    ~Pop() { loops.pop_back(); }
  } pop{loops_};
  while (form.ModalResult() == mrNone && !Application().Terminated()) loop.exec();
  return !Application().Terminated();
}

void TQtFace::RunLoop(TApplication& application) {
  QEventLoop loop;
  loops_.push_back(Loop{&loop, nullptr});
  struct Pop {
    std::vector<Loop>& loops;
    ~Pop() { loops.pop_back(); }
  } pop{loops_};
  while (!application.Terminated()) loop.exec();
}

void TQtFace::ProcessMessages() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  DispatchPlatform();
}

void TQtFace::ScreenCursorChanged(int cursor) {
  if (QThread::currentThread() != qApp->thread()) return;
  const bool wait = cursor == crHourGlass;
  if (wait == overrideCursor_) return;
  if (wait) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
  overrideCursor_ = wait;
}

void TQtFace::StateChanged() {
  const bool terminated = Application().Terminated();
  for (const Loop& entry : loops_) {
    const bool done =
        entry.form == nullptr ? terminated : terminated || entry.form->ModalResult() != mrNone;
    if (done) entry.loop->quit();
  }
  idleTimer_.start(0);
}

void TQtFace::DispatchPlatform() {
  if (pumping_) return;
  win::DispatchPendingMessages();
  ArmPlatformTimer();
}

void TQtFace::ArmPlatformTimer() {
  const win::DWORD ms = win::QueueTimeoutMs();
  if (ms == win::INFINITE) {
    platformTimer_.stop();
  } else {
    platformTimer_.start(static_cast<int>(std::min<win::DWORD>(ms, INT_MAX)));
  }
}

void TQtFace::PumpDuringWait() {
  TQtFace* face = g_face;
  if (face == nullptr || QThread::currentThread() != qApp->thread()) return;
  // Only Qt's own work runs here: painting and the like. The platform's queue belongs to the wait
  // that called us, user input waits for the loop, and no form is freed under a running handler.
  face->pumping_ = true;
  face->wakeNotifier_->setEnabled(false);
  const bool idlePending = face->idleTimer_.isActive();
  face->idleTimer_.stop();
  face->platformTimer_.stop();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                  QEventLoop::ExcludeSocketNotifiers);
  face->wakeNotifier_->setEnabled(true);
  face->pumping_ = false;
  if (idlePending) face->idleTimer_.start(0);
  face->ArmPlatformTimer();
}

}  // namespace forms::qt
